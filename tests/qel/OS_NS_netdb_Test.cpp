/*
 * Checks hardware-address lookup and IPv4 name resolution against answers the tests work out for
 * themselves. For the hardware address, a separate walk over getifaddrs picks the interface that
 * should win, and the result is compared with that interface's link-layer entry. Parsing and host
 * lookup are tried with loopback literals and with inputs that must be refused. The last test
 * repeats the lookup from several threads, which count their mismatches in one shared atomic.
 */
#include "qel/OS_NS_netdb.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// An interface can be listed with a null ifa_addr; it is passed over here, as are those that are
// down, loopback or point-to-point.
bool qualifies(const ifaddrs &ifa) {
  return ifa.ifa_addr != nullptr && (ifa.ifa_flags & IFF_UP) != 0 &&
         (ifa.ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) == 0;
}

// The first interface that qualifies, and its hardware address as the
// link layer lists it; an empty name when none qualifies.
struct Expected {
  std::string name;
  bool have_address = false;
  unsigned char address[6] = {};
};

Expected first_qualifying_interface() {
  Expected expected;
  ifaddrs *list = nullptr;
  if (::getifaddrs(&list) != 0)
    return expected;
  for (const ifaddrs *i = list; i != nullptr; i = i->ifa_next)
    if (qualifies(*i)) {
      expected.name = i->ifa_name;
      break;
    }
  // getifaddrs lists an interface once for each address, so the entry that qualified may be an
  // IPv4 one. This second pass finds the AF_PACKET entry of the same name, which carries the
  // hardware address.
  for (const ifaddrs *i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET ||
        expected.name != i->ifa_name)
      continue;
    const auto *link = reinterpret_cast<const sockaddr_ll *>(i->ifa_addr);
    // A shorter link address leaves have_address false, and the test then checks only that the
    // call succeeded.
    if (link->sll_halen >= 6) {
      std::memcpy(expected.address, link->sll_addr, 6);
      expected.have_address = true;
    }
  }
  ::freeifaddrs(list);
  return expected;
}

// A container may have only loopback: then ENODEV is the right answer.
TEST(OS_NS_netdb, MacAddressOfTheFirstQualifyingInterface) {
  const Expected expected = first_qualifying_interface();
  QEL_OS::macaddr_node_t node;
  // The filler makes a call that returns 0 without storing an address fail the comparison.
  std::memset(&node, 0xAA, sizeof node);
  errno = 0;
  const int result = QEL_OS::getmacaddress(&node);
  if (expected.name.empty()) {
    EXPECT_EQ(-1, result);
    EXPECT_EQ(ENODEV, errno);
    return;
  }
  ASSERT_EQ(0, result) << expected.name << ": " << std::strerror(errno);
  if (expected.have_address) {
    EXPECT_EQ(0, std::memcmp(expected.address, node.node, 6)) << expected.name;
  }
}

TEST(OS_NS_netdb, MacAddressNeedsSomewhereToPutIt) {
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::getmacaddress(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

TEST(OS_NS_netdb, InetAton) {
  in_addr address;
  EXPECT_EQ(1, QEL_OS::inet_aton("127.0.0.1", &address));
  EXPECT_EQ(htonl(0x7f000001), address.s_addr);
  EXPECT_EQ(0, QEL_OS::inet_aton("not an address", &address));
  EXPECT_EQ(0, QEL_OS::inet_aton(nullptr, &address));
}

TEST(OS_NS_netdb, HostIpv4Address) {
  in_addr address{};
  ASSERT_EQ(0, QEL_OS::host_ipv4_address("127.0.0.2", &address));
  EXPECT_EQ(htonl(0x7f000002), address.s_addr);
  ASSERT_EQ(0, QEL_OS::host_ipv4_address("localhost", &address));
  EXPECT_EQ(htonl(INADDR_LOOPBACK), address.s_addr);

  struct Case {
    const char *name;
    int error;
  } refused[] = {{nullptr, EINVAL}, {"", EINVAL}};
  for (const Case &c : refused) {
    errno = 0;
    EXPECT_EQ(-1, QEL_OS::host_ipv4_address(c.name, &address));
    EXPECT_EQ(c.error, errno);
  }
  errno = 0;
  // The .invalid domain is reserved and never resolves. The error depends on the resolver, so only
  // a nonzero errno is required.
  EXPECT_EQ(-1, QEL_OS::host_ipv4_address("no-such-host.invalid", &address));
  EXPECT_NE(0, errno);
}

// Lookups on several threads at once each get their own answer: nothing
// is shared between calls.
TEST(OS_NS_netdb, HostIpv4AddressFromManyThreads) {
  constexpr int threads = 4;
  constexpr int rounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> lookups;
  for (int t = 0; t < threads; ++t)
    lookups.emplace_back([t, &wrong] {
      const std::string name = "127.0.0." + std::to_string(t + 1);
      for (int i = 0; i < rounds; ++i) {
        in_addr address{};
        if (QEL_OS::host_ipv4_address(name.c_str(), &address) != 0 ||
            address.s_addr != htonl(0x7f000001 + t))
          ++wrong;
      }
    });
  for (std::thread &t : lookups)
    t.join();
  EXPECT_EQ(0, wrong.load());
}

} // namespace
