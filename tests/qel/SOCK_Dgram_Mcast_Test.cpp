/*
 * Tests joining and leaving IPv4 multicast groups on a datagram socket, and hearing its own
 * datagrams there. The group address is built from the process id, and a second argument gives a
 * neighbouring group. After the first join the socket is bound; later joins must agree with the
 * bound port and, under OPT_BINDADDR_YES, with the bound address, or they fail with ENXIO and a
 * log line. The last test forks a child that builds its own network namespace and reports the
 * outcome as an exit code.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/INET_Addr.h"
#include "qel/Log_Msg.h"
#include "qel/SOCK_Dgram_Mcast.h"
#include "qel/Time_Value.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/Network_Namespace.h"

namespace {

// A group of the administratively scoped range, different per process so
// that parallel runs do not hear each other.
QEL_INET_Addr group(uint16_t port = 0, int which = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "239.255.%d.%d:%u",
                static_cast<int>((::getpid() >> 8) & 0xff),
                static_cast<int>((::getpid() + which) & 0xff),
                static_cast<unsigned>(port));
  return QEL_INET_Addr(text);
}

// Every socket here joins through the loopback interface only: nothing
// reaches a real network.
TEST(SOCK_Dgram_Mcast, JoinsThroughLoopbackAndHearsItsOwnDatagram) {
  QEL_SOCK_Dgram_Mcast sock;
  ASSERT_EQ(0, sock.join(group(), 1, "lo"));
  // The group was given with port 0, so the join settles on a port, and send_addr() holds the
  // group with that port.
  const uint16_t port = sock.send_addr().get_port_number();
  ASSERT_NE(0, port);
  QEL_INET_Addr bound;
  ASSERT_EQ(0, sock.get_local_addr(bound));
  EXPECT_TRUE(bound.is_wildcard()) << "bound to 0.0.0.0 without the option";
  EXPECT_EQ(port, bound.get_port_number());
  EXPECT_TRUE(sock.send_addr().is_ip_equal(group()));

  int one = 1;
  // Looping back of outgoing group datagrams has to be on, or the socket would not hear itself and
  // recv would time out after 10 s.
  ASSERT_EQ(0,
            sock.set_option(IPPROTO_IP, IP_MULTICAST_LOOP, &one, sizeof one));
  ASSERT_EQ(5, sock.send("hello", 5));
  char buf[16] = {};
  QEL_INET_Addr from;
  const QEL_Time_Value wait(10);
  ASSERT_EQ(5, sock.recv(buf, sizeof buf, from, 0, &wait));
  EXPECT_STREQ("hello", buf);
  EXPECT_TRUE(from.is_loopback_net());

  EXPECT_EQ(0, sock.leave(group(), "lo"));
  EXPECT_EQ(0, sock.clear_subs_list());
  sock.close();
}

TEST(SOCK_Dgram_Mcast, APortOtherThanTheBoundOneIsRefused) {
  qel_test::Quiet_Log log;
  QEL_SOCK_Dgram_Mcast sock;
  ASSERT_EQ(0, sock.join(group(), 1, "lo"));
  const uint16_t port = sock.send_addr().get_port_number();
  // 65535 + 1 would wrap to 0, which means the bound port and would be accepted, so 1024 is taken
  // instead.
  const uint16_t other = static_cast<uint16_t>(port == 65535 ? 1024 : port + 1);
  errno = 0;
  EXPECT_EQ(-1, sock.join(group(other, 1), 1, "lo"));
  EXPECT_EQ(ENXIO, errno);
  EXPECT_NE(std::string::npos,
            log.capture.last().find("different than bound port#"));
  // Port 0 joins on the bound port.
  EXPECT_EQ(0, sock.join(group(0, 1), 1, "lo"));
  EXPECT_EQ(0, sock.join(group(port, 2), 1, "lo"));
  sock.close();
}

TEST(SOCK_Dgram_Mcast, BoundToAGroupItRefusesAnother) {
  qel_test::Quiet_Log log;
  QEL_SOCK_Dgram_Mcast sock(QEL_SOCK_Dgram_Mcast::OPT_BINDADDR_YES);
  ASSERT_EQ(0, sock.join(group(), 1, "lo"));
  QEL_INET_Addr bound;
  ASSERT_EQ(0, sock.get_local_addr(bound));
  EXPECT_TRUE(bound.is_ip_equal(group()));
  errno = 0;
  EXPECT_EQ(-1, sock.join(group(0, 1), 1, "lo"));
  EXPECT_EQ(ENXIO, errno);
  EXPECT_NE(std::string::npos,
            log.capture.last().find("different than bound address"));
  sock.close();
}

TEST(SOCK_Dgram_Mcast, DestroyingTheObjectLeavesTheHandleOpen) {
  int handle = -1;
  {
    QEL_SOCK_Dgram_Mcast sock;
    ASSERT_EQ(0, sock.join(group(), 1, "lo"));
    handle = sock.get_handle();
  }
  EXPECT_EQ(0, ::close(handle));
}

TEST(SOCK_Dgram_Mcast, AnUnknownInterfaceIsRefused) {
  QEL_SOCK_Dgram_Mcast sock;
  EXPECT_EQ(-1, sock.join(group(), 1, "no-such-if0"));
}

// Joining on every interface, in a network namespace of the test's own with
// a veth pair, so the memberships (and their reports) stay inside it.
TEST(SOCK_Dgram_Mcast, JoinsAndLeavesOnEveryInterfaceOfANamespace) {
  const pid_t pid = qel_test::spawn([] {
    if (!qel_test::enter_private_network(
            "ip link add qelmc0 type veth peer name qelmc1 && "
            "ip addr add 10.231.7.1/24 dev qelmc0 && "
            "ip link set qelmc0 up && ip link set qelmc1 up"))
      return 77; // no namespace of its own could be set up
    auto joined = [](const char *dev) {
      // /proc/net/igmp: a device line, then its groups (hex, host order).
      std::ifstream igmp("/proc/net/igmp");
      std::string line;
      bool in_dev = false;
      char hex[16];
      const QEL_INET_Addr g = group();
      std::snprintf(hex, sizeof hex, "%08X", htonl(g.get_ip_address()));
      while (std::getline(igmp, line)) {
        // A line that starts without white space names a device; the indented group lines after it
        // belong to that device until the next such line.
        if (!line.empty() && line[0] != '\t' && line[0] != ' ')
          in_dev = line.find(dev) != std::string::npos;
        else if (in_dev && line.find(hex) != std::string::npos)
          return true;
      }
      return false;
    };
    QEL_SOCK_Dgram_Mcast sock(QEL_SOCK_Dgram_Mcast::OPT_NULLIFACE_ALL);
    // No interface is named, and OPT_NULLIFACE_ALL makes that mean every one, so the group has to
    // show up under qelmc0.
    if (sock.join(group()) != 0)
      return 1;
    if (!joined("qelmc0"))
      return 2;
    if (sock.leave(group()) != 0)
      return 3;
    if (joined("qelmc0"))
      return 4;
    return 0;
  });
  ASSERT_NE(-1, pid);
  const int status = qel_test::wait_child(pid);
  if (status == 77 || status == 78)
    GTEST_SKIP() << "cannot make a network namespace with a veth pair here";
  EXPECT_EQ(0, status);
}

} // namespace
