/*
 * Checks a UNIX-domain socket address: how it cuts paths, what size it reports, how it fills
 * itself from raw structures and other addresses, and whether the kernel accepts it in bind. The
 * expected numbers rest on Linux's sockaddr_un, where 2 family bytes and 108 path bytes make 110.
 * Most checks read the path back through path_of, so addr_to_string is exercised along the way.
 */
#include "qel/UNIX_Addr.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "../support/Temp_Dir.h"
#include "qel/QEL.h"

namespace {

std::string path_of(const QEL_UNIX_Addr &addr) {
  char buf[128];
  EXPECT_EQ(0, addr.addr_to_string(buf, sizeof buf));
  return buf;
}

TEST(UNIX_Addr, DefaultIsEmptyWithTheFamilySet) {
  QEL_UNIX_Addr addr;
  EXPECT_EQ(AF_UNIX, addr.get_type());
  EXPECT_EQ(110, addr.get_size());
  const auto *raw = static_cast<const sockaddr_un *>(addr.get_addr());
  EXPECT_EQ(AF_UNIX, raw->sun_family);
  EXPECT_EQ("", path_of(addr));
}

TEST(UNIX_Addr, PathsAreCutTo107Characters) {
  const std::string long_path(200, 'p');
  QEL_UNIX_Addr addr(long_path.c_str());
  EXPECT_EQ(long_path.substr(0, 107), path_of(addr));
  // The size counts the family and the characters but no terminator: 2 + 107 = 109 here, and 2 + 9
  // = 11 for "/tmp/sock" below.
  EXPECT_EQ(109, addr.get_size());

  ASSERT_EQ(0, addr.set("/tmp/sock"));
  EXPECT_EQ("/tmp/sock", path_of(addr));
  EXPECT_EQ(11, addr.get_size());

  errno = 0;
  EXPECT_EQ(-1, addr.set(static_cast<const char *>(nullptr)));
  EXPECT_EQ(EINVAL, errno);
}

TEST(UNIX_Addr, FromSockaddrAndCopies) {
  sockaddr_un raw;
  std::memset(&raw, 'q', sizeof raw); // no terminator anywhere
  // Set after the fill, which overwrote the family as well.
  raw.sun_family = AF_UNIX;
  QEL_UNIX_Addr addr(&raw, sizeof raw);
  EXPECT_EQ(std::string(107, 'q'), path_of(addr));
  EXPECT_EQ(110, addr.get_size());
  // One byte more than a sockaddr_un holds, then a negative length: both are refused.
  EXPECT_EQ(-1, addr.set(&raw, 111));
  EXPECT_EQ(-1, addr.set(&raw, -1));

  QEL_UNIX_Addr named("/tmp/a");
  QEL_UNIX_Addr copy(named);
  EXPECT_EQ("/tmp/a", path_of(copy));
  EXPECT_EQ(named.get_size(), copy.get_size());
  EXPECT_EQ(named.hash(), copy.hash());
  EXPECT_EQ(QEL::hash_pjw("/tmp/a"), named.hash());

  // A source of any type empties the path and passes its type on.
  QEL_UNIX_Addr any;
  any.set_type(-1);
  any.set_size(-1);
  ASSERT_EQ(0, copy.set(any));
  EXPECT_EQ("", path_of(copy));
  EXPECT_EQ(-1, copy.get_type());
  // The type of -1 lives in the wrapper only; the raw structure keeps a family the kernel knows.
  EXPECT_EQ(AF_UNIX, static_cast<sockaddr_un *>(copy.get_addr())->sun_family);
}

TEST(UNIX_Addr, SetAddrAndStrings) {
  QEL_UNIX_Addr source("/tmp/x");
  QEL_UNIX_Addr addr;
  // 8 is 2 family bytes plus the 6 characters of "/tmp/x".
  addr.set_addr(source.get_addr(), 8);
  EXPECT_EQ(8, addr.get_size());
  EXPECT_EQ("/tmp/x", path_of(addr));

  ASSERT_EQ(0, addr.string_to_addr("/tmp/longer-name"));
  EXPECT_EQ("/tmp/longer-name", path_of(addr));
  EXPECT_EQ(8, addr.get_size()); // unchanged by string_to_addr

  char small[5];
  // Five bytes hold four characters and the terminator; cutting the text is not reported as an
  // error.
  ASSERT_EQ(0, addr.addr_to_string(small, sizeof small));
  EXPECT_STREQ("/tmp", small);
}

TEST(UNIX_Addr, BindsAtItsSize) {
  qel_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("s");
  QEL_UNIX_Addr addr(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_NE(-1, fd);
  EXPECT_EQ(0, ::bind(fd, static_cast<sockaddr *>(addr.get_addr()),
                      static_cast<socklen_t>(addr.get_size())));
  ::close(fd);
  // Unlinking succeeds only if bind created the socket under exactly this path, so the size
  // without a terminator was enough.
  EXPECT_EQ(0, ::unlink(path.c_str()));
}

} // namespace
