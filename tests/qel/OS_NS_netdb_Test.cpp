#include "qel/OS_NS_netdb.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <string>

#include <gtest/gtest.h>

namespace {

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
  for (const ifaddrs *i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET ||
        expected.name != i->ifa_name)
      continue;
    const auto *link = reinterpret_cast<const sockaddr_ll *>(i->ifa_addr);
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

} // namespace
