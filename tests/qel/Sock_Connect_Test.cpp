/*
 * Checks the interface and broadcast queries against what the system reports. Some tests compare
 * with the host's own interfaces; others run in a child that enters a private network with a veth
 * pair, where the addresses are known in advance. Such a child exits with 77 when the network
 * cannot be set up, which the parent turns into a skip, and with another nonzero code when a check
 * fails. Addresses read from QEL_INET_Addr are in host order, while get_bcast_addr takes and
 * returns network order.
 */
#include "qel/Sock_Connect.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/INET_Addr.h"
#include "support/Child_Process.h"
#include "support/Network_Namespace.h"

namespace {

// The up, non-wildcard IPv4 addresses getifaddrs reports (host order).
std::vector<uint32_t> expected_addresses() {
  std::vector<uint32_t> out;
  ifaddrs *list = nullptr;
  if (::getifaddrs(&list) != 0)
    return out;
  for (ifaddrs *p = list; p != nullptr; p = p->ifa_next) {
    // getifaddrs may report an interface with no address at all, so the null test has to come
    // before the family is read.
    if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET ||
        (p->ifa_flags & IFF_UP) == 0)
      continue;
    const uint32_t a =
        ntohl(reinterpret_cast<sockaddr_in *>(p->ifa_addr)->sin_addr.s_addr);
    if (a != 0)
      out.push_back(a);
  }
  ::freeifaddrs(list);
  // Both lists are sorted before they are compared, so the order of the interfaces does not
  // matter, while a repeated or lost address still shows.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Sock_Connect, GetIpInterfacesAgreesWithGetifaddrs) {
  // Starts at a wrong value so that a count left unset is noticed.
  size_t count = 99;
  QEL_INET_Addr *addrs = nullptr;
  ASSERT_EQ(0, QEL::get_ip_interfaces(count, addrs));
  ASSERT_NE(nullptr, addrs);
  std::vector<uint32_t> got;
  bool has_loopback = false;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(0, addrs[i].get_port_number());
    EXPECT_EQ(AF_INET, addrs[i].get_type());
    got.push_back(addrs[i].get_ip_address());
    has_loopback = has_loopback || addrs[i].is_loopback_net();
  }
  // The array was allocated by the call and belongs to the caller.
  delete[] addrs;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(expected_addresses(), got);
  EXPECT_TRUE(has_loopback);
}

TEST(Sock_Connect, GetIpInterfacesSeesNewInterfaceInPrivateNet) {
  // One configured interface plus loopback gives exactly two addresses.
  const pid_t pid = qel_test::spawn([] {
    if (!qel_test::enter_private_network(
            "ip link add qv0 type veth peer name qv1 && "
            "ip addr add 10.78.0.1/24 dev qv0 && ip link set qv0 up"))
      return 77;
    size_t count = 0;
    QEL_INET_Addr *addrs = nullptr;
    if (QEL::get_ip_interfaces(count, addrs) != 0 || count != 2)
      return 1;
    // 0x0A4E0001 is 10.78.0.1. Either position is accepted for each address, as no order is
    // promised.
    const bool ok = (addrs[0].get_ip_address() == 0x0A4E0001U ||
                     addrs[1].get_ip_address() == 0x0A4E0001U) &&
                    (addrs[0].is_loopback_net() || addrs[1].is_loopback_net());
    delete[] addrs;
    return ok ? 0 : 2;
  });
  ASSERT_NE(-1, pid);
  const int status = qel_test::wait_child(pid);
  if (status == 77)
    GTEST_SKIP() << "no private network namespace with veth";
  EXPECT_EQ(0, status);
}

TEST(Sock_Connect, CountInterfaces) {
  const int h = QEL::get_handle();
  ASSERT_NE(-1, h);
  int type = 0;
  socklen_t len = sizeof type;
  ASSERT_EQ(0, ::getsockopt(h, SOL_SOCKET, SO_TYPE, &type, &len));
  // The handle is an ordinary datagram socket, which the caller has to close.
  EXPECT_EQ(SOCK_DGRAM, type);
  size_t n = 0;
  ASSERT_EQ(0, QEL::count_interfaces(h, n));
  EXPECT_GE(n, 1u);
  EXPECT_LE(n, 50u);
  ::close(h);
  EXPECT_EQ(-1, QEL::count_interfaces(-1, n));
}

TEST(Sock_Connect, GetBcastAddr) {
  // Loopback is skipped: the result stays as it was.
  uint32_t out = 0xDEADBEEF;
  EXPECT_EQ(0, QEL::get_bcast_addr(out, nullptr, htonl(INADDR_LOOPBACK)));
  EXPECT_EQ(0xDEADBEEFU, out);
  EXPECT_EQ(0, QEL::get_bcast_addr(out, "127.0.0.1"));
  EXPECT_EQ(0xDEADBEEFU, out);
  EXPECT_EQ(-1, QEL::get_bcast_addr(out, ""));
  EXPECT_EQ(-1, QEL::get_bcast_addr(out, "no-such-host.invalid"));
  // 12345 is used as a descriptor that is not open, so the query on it has to fail.
  EXPECT_EQ(-1, QEL::get_bcast_addr(out, nullptr, 0, 12345));
}

TEST(Sock_Connect, GetBcastAddrOfInterfaceInPrivateNet) {
  const pid_t pid = qel_test::spawn([] {
    if (!qel_test::enter_private_network(
            "ip link add qv0 type veth peer name qv1 && "
            "ip addr add 10.79.0.1/24 brd + dev qv0 && ip link set qv0 up"))
      return 77;
    uint32_t out = 0;
    if (QEL::get_bcast_addr(out, nullptr, htonl(0x0A4F0001U)) != 0)
      return 1;
    return out == htonl(0x0A4F00FFU) ? 0 : 2;
  });
  ASSERT_NE(-1, pid);
  const int status = qel_test::wait_child(pid);
  if (status == 77)
    GTEST_SKIP() << "no private network namespace with veth";
  EXPECT_EQ(0, status);
}

} // namespace
