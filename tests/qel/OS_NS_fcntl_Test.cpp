/*
 * Checks opening files by narrow and wide path, and reading and writing at given offsets, inside a
 * temporary directory made for each test.
 */
#include "qel/OS_NS_fcntl.h"

#include <cerrno>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/OS_NS_unistd.h"
#include "support/Temp_Dir.h"

namespace {

TEST(OS_NS_fcntl, OpenCreatesAndPositionedIoReadsBack) {
  qel_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("data");
  const int fd = QEL_OS::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_NE(-1, fd);
  // Writing 5 bytes at offset 3 leaves a gap that reads back as three zero bytes, so the file is 8
  // bytes long.
  EXPECT_EQ(5, QEL_OS::pwrite(fd, "hello", 5, 3));
  char buf[8] = {};
  EXPECT_EQ(8, QEL_OS::pread(fd, buf, sizeof buf, 0));
  EXPECT_EQ(std::string("\0\0\0hello", 8), std::string(buf, 8));
  ::close(fd);
  errno = 0;
  // O_EXCL refuses a file that already exists.
  EXPECT_EQ(-1, QEL_OS::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  EXPECT_EQ(EEXIST, errno);
}

TEST(OS_NS_fcntl, WidePathIsNarrowedCharacterByCharacter) {
  qel_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // 0x166 keeps its low byte, 'f'.
  std::wstring wide(dir.path().begin(), dir.path().end());
  wide += L"/wide-";
  wide += static_cast<wchar_t>(0x166);
  const int fd = QEL_OS::open(wide.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_NE(-1, fd);
  ::close(fd);
  EXPECT_TRUE(qel_test::exists(dir.file("wide-f")));
  errno = 0;
  // The cast selects the wide overload, which rejects null itself.
  EXPECT_EQ(-1, QEL_OS::open(static_cast<const wchar_t *>(nullptr), O_RDONLY));
  EXPECT_EQ(EINVAL, errno);
}

} // namespace
