// The shared libraries' run-time link graph: each library names exactly the
// libraries it is specified to link against, and finds them (and add-ons
// loaded by bare name) through an $ORIGIN RUNPATH.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Test_Paths.h"

namespace {

// Filled by read_dynamic and compared by the tests. The set drops duplicates and link order, so
// only which libraries are named matters. The runpath stays empty when the file has no DT_RUNPATH
// entry, which then fails the $ORIGIN comparison.
struct Dynamic_Info {
  std::set<std::string> needed;
  std::string runpath;
};

// Reads DT_NEEDED and DT_RUNPATH of a 64-bit little-endian ELF file.
bool read_dynamic(const std::string &path, Dynamic_Info &info) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  if (image.size() < sizeof(Elf64_Ehdr))
    return false;
  Elf64_Ehdr eh;
  std::memcpy(&eh, image.data(), sizeof eh);
  // SELFMAG bytes are compared because e_ident is not a null-terminated string. The class check
  // matters since the Elf64 structs would misread a 32-bit layout.
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64)
    return false;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  // A file cut short before the end of its section header table is rejected here, before the copy
  // below reads that range.
  if (eh.e_shoff + sizeof(Elf64_Shdr) * eh.e_shnum > image.size())
    return false;
  std::memcpy(sections.data(), image.data() + eh.e_shoff,
              sizeof(Elf64_Shdr) * eh.e_shnum);
  for (const Elf64_Shdr &sh : sections) {
    if (sh.sh_type != SHT_DYNAMIC)
      continue;
    // For a dynamic section, sh_link is the index of the string table that its name offsets refer
    // to.
    const Elf64_Shdr &strtab = sections.at(sh.sh_link);
    const char *strings = image.data() + strtab.sh_offset;
    for (size_t off = 0; off + sizeof(Elf64_Dyn) <= sh.sh_size;
         off += sizeof(Elf64_Dyn)) {
      Elf64_Dyn dyn;
      // Entries are copied out because the char buffer promises no alignment for Elf64_Dyn.
      std::memcpy(&dyn, image.data() + sh.sh_offset + off, sizeof dyn);
      if (dyn.d_tag == DT_NEEDED)
        info.needed.insert(strings + dyn.d_un.d_val);
      else if (dyn.d_tag == DT_RUNPATH)
        info.runpath = strings + dyn.d_un.d_val;
      else if (dyn.d_tag == DT_NULL)
        break;
    }
    return true;
  }
  return false;
}

// The project's libraries among a library's DT_NEEDED entries, by bare name.
std::set<std::string> project_needed(const Dynamic_Info &info) {
  // Names missing from this set are dropped from the comparison, so a library added to
  // expected_graph must be added here too, or an unexpected link to it goes unnoticed.
  static const std::set<std::string> ours = {"QEL",
                                             "ZOT",
                                             "ZOT_AnyTypeCode",
                                             "ZOT_PortableServer",
                                             "ZOT_PI",
                                             "ZOT_CodecFactory",
                                             "ZOT_BiDirGIOP",
                                             "PrymUtil"};
  std::set<std::string> result;
  for (const std::string &soname : info.needed) {
    if (soname.rfind("lib", 0) != 0)
      continue;
    // For "libZOT_PI.so.3", ".so" is found at 9, so 6 characters from index 3 give "ZOT_PI". Any
    // version suffix is ignored.
    std::string bare = soname.substr(3, soname.find(".so") - 3);
    if (ours.count(bare))
      result.insert(bare);
  }
  return result;
}

// Each entry lists the indirect dependencies as well: ZOT_PI names QEL although ZOT already needs
// it. The sets are compared for equality, so an extra library fails just as a missing one does.
const std::map<std::string, std::set<std::string>> &expected_graph() {
  static const std::map<std::string, std::set<std::string>> graph = {
      {"QEL", {}},
      {"ZOT", {"QEL"}},
      {"ZOT_AnyTypeCode", {"ZOT", "QEL"}},
      {"ZOT_PortableServer", {"ZOT_AnyTypeCode", "ZOT", "QEL"}},
      {"ZOT_CodecFactory", {"ZOT_AnyTypeCode", "ZOT", "QEL"}},
      {"ZOT_PI", {"ZOT_CodecFactory", "ZOT_AnyTypeCode", "ZOT", "QEL"}},
      {"ZOT_BiDirGIOP",
       {"ZOT_PI", "ZOT_CodecFactory", "ZOT_AnyTypeCode", "ZOT", "QEL"}},
      {"PrymUtil", {}},
  };
  return graph;
}

std::string library_path(const std::string &bare) {
  return std::string(QEL_TEST_LIB_DIR) + "/lib" + bare + ".so";
}

TEST(Link_Graph, EachLibraryNeedsExactlyItsSpecifiedLibraries) {
  for (const auto &[name, deps] : expected_graph()) {
    // Declared inside the loop because read_dynamic adds to needed without clearing it.
    Dynamic_Info info;
    ASSERT_TRUE(read_dynamic(library_path(name), info)) << name;
    EXPECT_EQ(project_needed(info), deps) << name;
  }
}

// Only $ORIGIN: the loader reads an empty RUNPATH entry (a stray ':') as
// the current directory, from which a bare add-on name would then load.
TEST(Link_Graph, EachLibraryFindsItsNeighboursThroughOriginOnly) {
  for (const auto &entry : expected_graph()) {
    Dynamic_Info info;
    ASSERT_TRUE(read_dynamic(library_path(entry.first), info)) << entry.first;
    EXPECT_EQ(info.runpath, "$ORIGIN") << entry.first;
  }
}

TEST(Link_Graph, AddOnLoadsByFullPathAndPullsInItsDependencies) {
  // RTLD_NOW resolves function references during the call, so an undefined one fails here instead
  // of at its first use.
  void *handle =
      dlopen(library_path("ZOT_BiDirGIOP").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  dlclose(handle);
}

TEST(Link_Graph, PrymUtilExportsOneReferenceCount) {
  void *handle = dlopen(library_path("PrymUtil").c_str(), RTLD_NOW);
  ASSERT_NE(handle, nullptr) << dlerror();
  // The pointer refers to storage inside the loaded library, so it must be read before dlclose.
  auto *count = static_cast<int *>(dlsym(handle, "prym_util_ref_count"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(*count, 0);
  dlclose(handle);
}

} // namespace
