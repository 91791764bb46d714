// The flat-file stream: the record format byte for byte, reading numbers
// and strings (with the damaged files a reader meets), the sticky error
// state, backups and their restore, and the file left behind by a
// shorter rewrite.

#include <climits>
#include <fcntl.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/Broker_CDR.h"
#include "support/Storable_Files.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/persistence/Storable_FlatFileStream.h"

namespace {

using ZOT::Storable_Base;
using ZOT::Storable_FlatFileStream;
using Str = QEL_String_Base<char>;

using qel_test::locked_for_others;

std::string text(const Str &s) {
  return std::string(s.c_str(), s.length());
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class Storable_Stream : public ::testing::Test {
protected:
  std::string path(const char *name = "object") const { return dir.file(name); }
  // A stream on `name`, opened with `mode`.
  std::unique_ptr<Storable_FlatFileStream>
  opened(const char *mode, const char *name = "object", bool backup = false) {
    std::unique_ptr<Storable_FlatFileStream> s(new Storable_FlatFileStream(
        Str(path(name).c_str()), mode, backup, false));
    EXPECT_EQ(0, s->open());
    return s;
  }
  // The state of the read exception `read` throws.
  template <class F> Storable_Base::Storable_State read_error(F read) {
    try {
      read();
    } catch (const ZOT::Storable_Read_Exception &e) {
      EXPECT_STREQ(path().c_str(), e.get_file_name().c_str());
      return e.get_state();
    }
    ADD_FAILURE() << "no read exception";
    return Storable_Base::goodbit;
  }

  qel_test::TempDir dir;
};

TEST(Storable_State, NamesTheBitsInSevenCharacterPieces) {
  const struct {
    int state;
    const char *text;
  } cases[] = {{0, "goodbit"}, {1, "badbit "},
               {2, "eofbit "}, {3, "badbit eofbit "},
               {4, "failbit"}, {7, "badbit eofbit failbit"}};
  for (const auto &c : cases)
    EXPECT_EQ(c.text, text(Storable_Base::state_as_string(
                          static_cast<Storable_Base::Storable_State>(c.state))))
        << c.state;
  EXPECT_FALSE(Storable_Base::use_backup_default);
  EXPECT_FALSE(Storable_Base::retry_on_ebadf_default);
}

// The whole record set of the format, and its reading back: a number read
// right after a string, and a CDR stream of two blocks as its length line
// and raw bytes.
TEST_F(Storable_Stream, RecordsHaveTheirExactBytesAndReadBack) {
  char first[8];
  ZOT_OutputCDR cdr(first, sizeof first);
  for (QEL_CDR::ULong v = 1; v <= 6; ++v)
    ASSERT_TRUE(cdr.write_ulong(0x01020300u + v));
  ASSERT_NE(nullptr, cdr.begin()->cont()) << "the stream must span blocks";
  const qel_test::Bytes raw = qel_test::written(cdr);
  ASSERT_EQ(24u, raw.size());
  {
    auto s = opened("wc");
    *s << -7 << 4294967295u << Str("abc") << Str("") << 42 << cdr;
    EXPECT_FALSE(s->flush());
    EXPECT_EQ(0, s->close());
  }
  const std::string golden = "-7\n4294967295\n3\nabc\n0\n\n42\n24\n" +
                             std::string(raw.begin(), raw.end());
  EXPECT_EQ(golden, qel_test::file_bytes(path()));

  auto s = opened("r");
  int i = 0;
  unsigned int u = 0, length = 0;
  Str abc, empty("x");
  int after_string = 0;
  *s >> i >> u >> abc >> empty >> after_string >> length;
  EXPECT_EQ(-7, i);
  EXPECT_EQ(4294967295u, u);
  EXPECT_EQ("abc", text(abc));
  EXPECT_EQ(0u, empty.length());
  EXPECT_EQ(42, after_string);
  ASSERT_EQ(24u, length);
  char bytes[24];
  EXPECT_EQ(1, s->read(length, bytes));
  EXPECT_EQ(std::string(raw.begin(), raw.end()), std::string(bytes, 24));
  EXPECT_TRUE(s->good());
}

// Files of ordinary strings written before strings were written raw (the
// length, the text, a line feed) still read, a string directly after a
// number or a string.
TEST_F(Storable_Stream, OrdinaryStringFilesReadAsBefore) {
  qel_test::put_file(path(), "2\n3\none\n3\ntwo\n5\n");
  auto s = opened("r");
  int n = 0, last = 0;
  Str a, b;
  *s >> n >> a >> b >> last;
  EXPECT_EQ(2, n);
  EXPECT_EQ("one", text(a));
  EXPECT_EQ("two", text(b));
  EXPECT_EQ(5, last);
}

// Strings come back byte for byte. Written as "%d\n%s\n" and read up to a
// line feed after skipping blanks, a string with a line feed used to be cut
// after it (its rest read as the next records), one with a NUL came out
// shorter than its length line, and leading blanks were lost.
TEST_F(Storable_Stream, EveryStringComesBackUnchanged) {
  const std::string strings[] = {std::string("line\nfeed"),
                                 std::string("nul\0after", 9),
                                 std::string("  leading blanks"),
                                 std::string("trailing \n"),
                                 std::string("\n"),
                                 std::string(9000, 'x')};
  {
    auto s = opened("wc");
    for (const std::string &str : strings)
      *s << Str(str.data(), str.size()) << 7;
  }
  EXPECT_EQ("9\nline\nfeed\n7\n", qel_test::file_bytes(path()).substr(0, 14));
  auto s = opened("r");
  for (const std::string &str : strings) {
    Str back;
    int seven = 0;
    *s >> back >> seven;
    EXPECT_EQ(str, text(back));
    EXPECT_EQ(7, seven);
  }
}

TEST_F(Storable_Stream, NumberLinesThatAreNotNumbers) {
  const struct {
    const char *file;
    Storable_Base::Storable_State state;
  } cases[] = {{"   \n", Storable_Base::eofbit},
               {"abc\n", Storable_Base::badbit},
               {"", Storable_Base::eofbit},
               {"\n\n5\n", Storable_Base::eofbit}};
  for (const auto &c : cases) {
    qel_test::put_file(path(), c.file);
    auto s = opened("r");
    int v = 0;
    EXPECT_EQ(c.state, read_error([&] { *s >> v; })) << c.file;
    EXPECT_EQ(c.state, s->rdstate());
  }
  // Leading blanks and text after the number are allowed; one empty line
  // is skipped.
  qel_test::put_file(path(), "  12 apples\n\n-3\n");
  auto s = opened("r");
  int a = 0, b = 0;
  *s >> a >> b;
  EXPECT_EQ(12, a);
  EXPECT_EQ(-3, b);
  // Nothing more is checked: a last line cut short reads as a shorter
  // number, and a number beyond the type's range is not refused.
  qel_test::put_file(path(), "12345\n12");
  auto cut = opened("r");
  *cut >> a >> b;
  EXPECT_EQ(12345, a);
  EXPECT_EQ(12, b);
  qel_test::put_file(path(), "4294967297\n");
  auto wide = opened("r");
  EXPECT_NO_THROW(*wide >> a);
}

// After a failed read every read throws, even of good data, until the
// backup is restored.
TEST_F(Storable_Stream, ErrorsStickUntilTheBackupIsRestored) {
  qel_test::put_file(path(), "x\n5\n");
  qel_test::put_file(path() + ".bak", "6\n");
  auto s = opened("r", "object", true);
  int v = 0;
  EXPECT_EQ(Storable_Base::badbit, read_error([&] { *s >> v; }));
  EXPECT_EQ(Storable_Base::badbit, read_error([&] { *s >> v; }));
  ASSERT_EQ(0, s->restore_backup());
  EXPECT_EQ("rw", text(s->mode()));
  EXPECT_TRUE(s->good());
  s->rewind();
  *s >> v;
  EXPECT_EQ(6, v);
  EXPECT_EQ("6\n", qel_test::file_bytes(path()));
}

TEST_F(Storable_Stream, BadStringLengthsAreRefused) {
  const char *files[] = {"-1\nabc\n", "2147483647\nabc\n", "x\nabc\n",
                         // More than the file holds: refused before any
                         // allocation of that size.
                         "2000000000\nabc\n", "4\nabc\n", "3\nabcd\n"};
  for (const char *file : files) {
    qel_test::put_file(path(), file);
    auto s = opened("r");
    Str str;
    const auto state = read_error([&] { *s >> str; });
    EXPECT_NE(Storable_Base::goodbit, state) << file;
  }
}

// A failed write of the CDR blocks (a device that is always full) is lost
// data: the stream turns bad and throws.
TEST(Storable_Stream_Writes, FailedCDRBlocksThrow) {
  ZOT_OutputCDR cdr;
  const std::string big(20000, 'c');
  ASSERT_TRUE(cdr.write_octet_array(
      reinterpret_cast<const QEL_CDR::Octet *>(big.data()),
      static_cast<QEL_CDR::ULong>(big.size())));
  Storable_FlatFileStream s(Str("/dev/full"), "w", false, false);
  ASSERT_EQ(0, s.open());
  try {
    s << cdr;
    ADD_FAILURE() << "no write exception";
  } catch (const ZOT::Storable_Write_Exception &e) {
    EXPECT_EQ(Storable_Base::badbit, e.get_state());
    EXPECT_STREQ("/dev/full", e.get_file_name().c_str());
  }
  EXPECT_EQ(Storable_Base::badbit, s.rdstate());
}

TEST_F(Storable_Stream, WritesOnAClosedStreamThrow) {
  Storable_FlatFileStream s(Str(path().c_str()), "w", false, false);
  EXPECT_THROW(s << 1, ZOT::Storable_Write_Exception);
  int v;
  EXPECT_THROW(s >> v, ZOT::Storable_Read_Exception);
}

TEST_F(Storable_Stream, OpenFollowsTheMode) {
  qel_test::Quiet_Log log;
  Storable_FlatFileStream missing(Str(path().c_str()), "rw", false, false);
  EXPECT_EQ(-1, missing.open());
  EXPECT_FALSE(missing.exists());
  EXPECT_NE(std::string::npos,
            log.text().find("Storable_FFS::open Cannot open file " + path() +
                            " for mode rw: QEL_OS::flock_init"));
  {
    auto s = opened("wc");
    *s << 1;
  }
  struct stat st;
  ASSERT_EQ(0, ::stat(path().c_str(), &st));
  EXPECT_EQ(0666 & ~current_umask(), st.st_mode & 0777);
  auto r = opened("r");
  EXPECT_THROW(*r << 2, ZOT::Storable_Write_Exception);
}

TEST_F(Storable_Stream, BackupCopiesTheFileAndRemoveTakesBoth) {
  qel_test::put_file(path(), "1\n2\n");
  auto s = opened("rw", "object", true);
  ASSERT_EQ(0, s->create_backup());
  EXPECT_EQ("1\n2\n", qel_test::file_bytes(path() + ".bak"));
  EXPECT_EQ(path() + ".bak", text(s->backup_file_name()));
  EXPECT_EQ(0, s->close());
  EXPECT_EQ(0, s->remove());
  EXPECT_FALSE(qel_test::exists(path()));
  EXPECT_FALSE(qel_test::exists(path() + ".bak"));
  EXPECT_EQ(-1, s->restore_backup());
}

TEST_F(Storable_Stream, BackingUpAnEmptyFileFails) {
  qel_test::put_file(path(), "");
  auto s = opened("rw", "object", true);
  qel_test::Quiet_Log log;
  EXPECT_EQ(-1, s->create_backup());
  EXPECT_NE(std::string::npos,
            log.text().find("ERROR: could not read from file"));
  EXPECT_NE(std::string::npos,
            log.text().find("Storable_FlatFileStream::create_backup Unable to "
                            "create backup of file " +
                            path()));
}

// A rewrite shorter than the file's old state leaves no old tail, neither
// in the file nor in its backup; a read-write access that wrote nothing
// keeps the file as it was.
TEST_F(Storable_Stream, AShorterRewriteLeavesNoOldTail) {
  qel_test::put_file(path(), "3\n10\n20\n30\n");
  {
    auto s = opened("rw", "object", true);
    int n = 0;
    *s >> n;
    EXPECT_EQ(3, n);
    EXPECT_EQ(0, s->close());
  }
  EXPECT_EQ("3\n10\n20\n30\n", qel_test::file_bytes(path()));
  {
    auto s = opened("rw", "object", true);
    *s << 1 << 10;
    ASSERT_EQ(0, s->create_backup());
    EXPECT_EQ("1\n10\n", qel_test::file_bytes(path() + ".bak"));
  }
  EXPECT_EQ("1\n10\n", qel_test::file_bytes(path()));
  // The same when the data is synced rather than closed.
  qel_test::put_file(path(), "3\n10\n20\n30\n");
  auto s = opened("rw");
  *s << 0;
  EXPECT_EQ(0, s->sync());
  EXPECT_EQ("0\n", qel_test::file_bytes(path()));
}

// A restore from a backup shorter than the damaged file leaves exactly the
// backup's bytes.
TEST_F(Storable_Stream, ARestoreLeavesTheBackupsBytes) {
  qel_test::put_file(path(), "damaged damaged damaged\n");
  qel_test::put_file(path() + ".bak", "4\n");
  auto s = opened("r", "object", true);
  ASSERT_EQ(0, s->restore_backup());
  EXPECT_EQ("4\n", qel_test::file_bytes(path()));
}

TEST_F(Storable_Stream, ModificationTimes) {
  qel_test::put_file(path(), "1\n");
  struct timespec times[2] = {{1000, 0}, {1234567, 890}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path().c_str(), times, 0));
  Storable_FlatFileStream closed(Str(path().c_str()), "r", false, false);
  EXPECT_EQ(1234567, closed.last_changed());
  auto s = opened("r");
  const timespec exact = s->last_changed_exact();
  EXPECT_EQ(1234567, exact.tv_sec);
  struct stat st;
  ASSERT_EQ(0, ::stat(path().c_str(), &st));
  EXPECT_EQ(st.st_mtim.tv_nsec, exact.tv_nsec);

  Storable_FlatFileStream missing(Str(path("none").c_str()), "r", false, false);
  qel_test::Quiet_Log log;
  try {
    missing.last_changed();
    ADD_FAILURE() << "no exception";
  } catch (const ZOT::Storable_Exception &e) {
    EXPECT_EQ(path("none"), text(e.get_file_name()));
  }
  EXPECT_NE(std::string::npos,
            log.text().find("Storable_FlatFileStream::last_changed, Error "
                            "getting file information for " +
                            path("none") + ", handle -1, fstat"));
}

// Record locks: readers share, a writer excludes, and a lock survives the
// reopen of a restore (which closes the file and so drops it).
TEST_F(Storable_Stream, LocksKeepOtherProcessesOut) {
  qel_test::put_file(path(), "x\n");
  qel_test::put_file(path() + ".bak", "1\n");
  auto reader = opened("r", "object", true);
  ASSERT_EQ(0, reader->flock(0, 0, 0));
  EXPECT_TRUE(locked_for_others(path()));
  ASSERT_EQ(0, reader->restore_backup());
  EXPECT_TRUE(locked_for_others(path()))
      << "the restore's reopen dropped the lock";
  ASSERT_EQ(0, reader->funlock(0, 0, 0));
  EXPECT_FALSE(locked_for_others(path()));
  ASSERT_EQ(0, reader->flock(0, 0, 0));
  ASSERT_EQ(0, reader->close());
  EXPECT_FALSE(locked_for_others(path()));
}

// The descriptor this process has open on `path`, or -1.
int descriptor_of(const std::string &path) {
  for (const std::string &name :
       qel_test::TempDir::entries_of("/proc/self/fd")) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path)
      return std::stoi(name);
  }
  return -1;
}

// A handle that went stale under the stream (as on NFS) is met by one
// reopen and one more attempt when the stream retries, and is an error
// when it does not.
TEST_F(Storable_Stream, StaleHandlesAreReopenedOnceWhenAsked) {
  qel_test::put_file(path(), "1\n");
  for (bool retry : {true, false}) {
    Storable_FlatFileStream s(Str(path().c_str()), "rw", false, retry);
    ASSERT_EQ(0, s.open());
    const int fd = descriptor_of(path());
    ASSERT_NE(-1, fd);
    ASSERT_EQ(0, ::close(fd));
    qel_test::Quiet_Log log;
    if (retry) {
      EXPECT_EQ(0, s.flock(0, 0, 0));
      EXPECT_TRUE(locked_for_others(path()));
      ASSERT_EQ(0, ::close(descriptor_of(path())));
      EXPECT_GT(s.last_changed(), 0);
    } else {
      EXPECT_EQ(-1, s.flock(0, 0, 0));
      EXPECT_EQ(EBADF, errno);
      EXPECT_THROW(s.last_changed(), ZOT::Storable_Exception);
    }
  }
}

} // namespace
