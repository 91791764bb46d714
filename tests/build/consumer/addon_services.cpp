// A program that links one add-on and names none of its symbols, linked
// with --as-needed: the add-on must still be loaded, and the services it
// registers when it loads must be in the process's configuration. The
// arguments are the names of those services.
#include "qel/Dynamic_Service_Base.h"
#include "qel/Service_Config.h"

#include <cstdio>

int main(int argc, char *argv[]) {
  int missing = 0;
  for (int i = 1; i < argc; ++i) {
    if (QEL_Dynamic_Service_Base::instance(QEL_Service_Config::global(),
                                           argv[i]) == nullptr) {
      std::fprintf(stderr, "service %s is missing: its library was dropped\n",
                   argv[i]);
      ++missing;
    }
  }
  return missing == 0 && argc > 1 ? 0 : 1;
}
