// A program built against an installed tree that links only the broker's
// core and loads an add-on by its bare name, as the broker does: the add-on
// must be found beside the installed framework, without LD_LIBRARY_PATH.
// argv[1] is the directory the add-on must come from.
#include "qel/DLL.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>

int main(int argc, char *argv[]) {
  if (argc != 2)
    return 2;
  QEL_DLL addon("ZOT_PI", RTLD_LAZY | RTLD_GLOBAL);
  if (addon.error() != nullptr) {
    std::fprintf(stderr, "cannot load ZOT_PI: %s\n", addon.error());
    return 1;
  }
  link_map *map = nullptr;
  char loaded[PATH_MAX], expected[PATH_MAX];
  if (::dlinfo(addon.get_handle(), RTLD_DI_LINKMAP, &map) != 0 ||
      ::realpath(map->l_name, loaded) == nullptr ||
      ::realpath(argv[1], expected) == nullptr) {
    std::fprintf(stderr, "cannot tell where ZOT_PI came from\n");
    return 1;
  }
  const std::string from(loaded);
  if (from.compare(0, std::strlen(expected), expected) != 0) {
    std::fprintf(stderr, "ZOT_PI came from %s, not %s\n", loaded, expected);
    return 1;
  }
  return 0;
}
