// The flat-file factory: the paths of the streams it makes, and the NFS
// test over synthetic mount tables.

#include <climits>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"
#include "zot/types/Debug.h"
#include "zot/persistence/Storable_FlatFileFactory.h"
#include "zot/persistence/Storable_FlatFileStream.h"

namespace {

using ZOT::Storable_FlatFileFactory;
using ZOT::Storable_FlatFileStream;
using Str = QEL_String_Base<char>;

// The path is always the directory, one slash and the name, with nothing normalised: "/var/db/"
// keeps its own slash and gives "/var/db//obj", and an empty directory gives "/obj" at the root.
TEST(Storable_Factory, StreamsLieInTheDirectory) {
  const struct {
    const char *directory;
    const char *path;
  } cases[] = {{"/var/db", "/var/db/obj"},
               {"", "/obj"},
               {"/var/db/", "/var/db//obj"},
               {"rel", "rel/obj"}};
  for (const auto &c : cases) {
    Storable_FlatFileFactory factory(Str(c.directory), true, true);
    EXPECT_STREQ(c.directory, factory.get_directory().c_str());
    std::unique_ptr<ZOT::Storable_Base> stream(
        factory.create_stream(Str("obj"), "rw"));
    // The factory returns the base type, so the cast both checks the concrete type and gives
    // access to path() and mode(). The stream stays owned by the unique_ptr.
    auto *flat = dynamic_cast<Storable_FlatFileStream *>(stream.get());
    ASSERT_NE(nullptr, flat);
    EXPECT_STREQ(c.path, flat->path().c_str());
    EXPECT_STREQ("rw", flat->mode().c_str());
    EXPECT_TRUE(flat->use_backup());
    EXPECT_TRUE(flat->retry_on_ebadf());
  }
}

// The expected value comes from is_nfs itself, so the test holds on a machine with any mounts.
TEST(Storable_Factory, TheTwoArgumentFormRetriesExactlyOnNFS) {
  for (const char *directory : {"/tmp", "/"}) {
    Storable_FlatFileFactory factory(Str(directory), false);
    EXPECT_FALSE(factory.use_backup());
    EXPECT_EQ(Storable_FlatFileFactory::is_nfs(Str(directory)),
              factory.retry_on_ebadf());
  }
}

class Storable_NFS : public ::testing::Test {
protected:
  // is_nfs of `directory` over a table of the given lines.
  bool is_nfs(const std::string &directory, const std::string &lines) {
    const std::string table = dir.file("mtab");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // table before is_nfs opens it. Truncation keeps an earlier case's lines out.
    std::ofstream(table, std::ios::trunc) << lines;
    return ZOT::Storable_Detail::is_nfs(Str(directory.c_str()), table.c_str());
  }
  qel_test::TempDir dir;
};

// For "/data/x", a mount on "/data" (5 characters) beats "/" (1) in either order of lines, and one
// on "/data/x" (7) beats both. The type matches "nfs" in any case, but "nfs4" does not count.
TEST_F(Storable_NFS, TheLongestPrefixMountDecides) {
  const struct {
    const char *directory;
    const char *table;
    bool nfs;
  } cases[] = {
      {"/data/x", "/dev/sda / ext4 rw 0 0\nsrv:/d /data nfs rw 0 0\n", true},
      {"/data/x", "srv:/d /data NFS rw 0 0\n", true},
      {"/data/x", "srv:/d /data nfs4 rw 0 0\n", false},
      {"/data/x", "srv:/d /data nfs rw 0 0\n/dev/sda / ext4 rw 0 0\n", true},
      {"/data/x", "srv:/d /data nfs rw 0 0\n/dev/b /data/x ext4 rw 0 0\n",
       false},
      // A plain text prefix counts, path components or not.
      {"/t/ab", "/dev/sda / ext4 rw 0 0\nsrv:/a /t/a nfs rw 0 0\n", true},
      // Of equal lengths the later wins, but the first exact match ends
      // the walk.
      {"/data/x", "a /data nfs rw 0 0\nb /data ext4 rw 0 0\n", false},
      {"/data", "a /data nfs rw 0 0\nb /data ext4 rw 0 0\n", true},
      {"/data", "", false},
      {"/d", "srv:/d /data nfs rw 0 0\n", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.nfs, is_nfs(c.directory, c.table)) << c.directory << " over\n"
                                                   << c.table;
}

TEST_F(Storable_NFS, ARelativeDirectoryIsMadeAbsolute) {
  char cwd[PATH_MAX];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  const std::string here(cwd);
  EXPECT_TRUE(is_nfs("objects", "srv:/o " + here + "/objects nfs rw 0 0\n"));
  EXPECT_FALSE(is_nfs("objects", "srv:/o /objects nfs rw 0 0\n"));
  // Too long a path with the current directory in front.
  ZOT_debug_level = 1;
  qel_test::Quiet_Log log;
  // With the joining slash the combined path is here.size() + 1 + (4096 - here.size() - 1) = 4096
  // characters, the shortest length refused.
  EXPECT_FALSE(
      is_nfs(std::string(4096 - here.size() - 1, 'x'), "srv:/ / nfs rw 0 0\n"));
  EXPECT_NE(std::string::npos,
            log.text().find("is_nfs combined root + supplied paths too long:" +
                            here + " + / + xxx"));
  // One character less makes 4095, which is accepted. The same table now yields true, so the
  // refusal above came from the length and not from the mount.
  EXPECT_TRUE(
      is_nfs(std::string(4096 - here.size() - 2, 'x'), "srv:/ / nfs rw 0 0\n"));
  // The fixture's helper would create the table, so the function is called directly here.
  EXPECT_FALSE(
      ZOT::Storable_Detail::is_nfs(Str("/x"), dir.file("missing").c_str()));
  EXPECT_NE(std::string::npos,
            log.text().find("Storable_FFFactory::is_nfs could not open " +
                            dir.file("missing") + ", setmntent"));
  // The level is global and would carry over into later tests. The checks since it was raised are
  // EXPECTs, which do not return early and skip this reset.
  ZOT_debug_level = 0;
}

} // namespace
