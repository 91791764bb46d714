/*
 * Checks a netlink socket address made from a raw sockaddr_nl, from a port id with groups, and by
 * copying. How the address was set decides what get_type and get_size report: the raw form leaves
 * both at -1, the other gives AF_NETLINK and 12. The last test hands a default address to a real
 * bind.
 */
#include "qel/Netlink_Addr.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(Netlink_Addr, FromSockaddrKeepsTypeAndSize) {
  sockaddr_nl raw;
  std::memset(&raw, 0, sizeof raw);
  raw.nl_family = AF_NETLINK;
  raw.nl_pid = 1234;
  raw.nl_groups = 5;
  QEL_Netlink_Addr addr(&raw, sizeof raw);
  EXPECT_EQ(1234U, addr.get_pid());
  EXPECT_EQ(5U, addr.get_gid());
  EXPECT_EQ(-1, addr.get_type());
  EXPECT_EQ(-1, addr.get_size());
  EXPECT_EQ(0, std::memcmp(&raw, addr.get_addr(), sizeof raw));

  // At most 12 bytes are taken, whatever the length says.
  struct {
    sockaddr_nl nl;
    char tail[8];
  } big;
  std::memset(&big, 0x7F, sizeof big);
  big.nl = raw;
  big.nl.nl_pid = 99;
  // The length passed is 20, the 12 address bytes and the 8 of the tail; the tail must not be
  // copied into the object.
  addr.set_addr(&big, sizeof big);
  EXPECT_EQ(99U, addr.get_pid());

  errno = 0;
  EXPECT_EQ(-1, addr.set(nullptr, 12));
  EXPECT_EQ(EINVAL, errno);
}

TEST(Netlink_Addr, PortIdGroupsAndCopies) {
  QEL_Netlink_Addr addr(42, 3);
  EXPECT_EQ(AF_NETLINK, addr.get_type());
  EXPECT_EQ(12, addr.get_size());
  EXPECT_EQ(AF_NETLINK, static_cast<sockaddr_nl *>(addr.get_addr())->nl_family);
  // The hash is 0 even with a port id and groups set, so it does not tell addresses apart.
  EXPECT_EQ(0UL, addr.hash());

  QEL_Netlink_Addr copy(addr);
  EXPECT_EQ(42U, copy.get_pid());
  EXPECT_EQ(3U, copy.get_gid());
  EXPECT_EQ(AF_NETLINK, copy.get_type());

  QEL_Netlink_Addr other;
  ASSERT_EQ(0, other.set(addr));
  EXPECT_EQ(42U, other.get_pid());
  EXPECT_EQ(12, other.get_size());
}

TEST(Netlink_Addr, BindsAsGiven) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
  if (fd == -1)
    GTEST_SKIP() << "no netlink sockets here";
  QEL_Netlink_Addr addr; // port id 0: the kernel picks one
  EXPECT_EQ(0, ::bind(fd, static_cast<sockaddr *>(addr.get_addr()),
                      static_cast<socklen_t>(addr.get_size())));
  ::close(fd);
}

} // namespace
