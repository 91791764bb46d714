#include "qel/SOCK_Dgram.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <gtest/gtest.h>

#include "qel/INET_Addr.h"
#include "qel/Netlink_Addr.h"
#include "qel/SOCK_CODgram.h"
#include "qel/SOCK_Dgram_Bcast.h"
#include "qel/SOCK_Netlink.h"
#include "qel/Time_Value.h"
#include "qel/UNIX_Addr.h"
#include "support/Child_Process.h"
#include "support/Network_Namespace.h"

namespace {

const uint32_t loopback = INADDR_LOOPBACK;

// Two datagram sockets bound to 127.0.0.1 with system-chosen ports.
class Dgram_Pair : public ::testing::Test {
protected:
  void SetUp() override {
    QEL_INET_Addr local(static_cast<uint16_t>(0), loopback);
    ASSERT_EQ(0, a_.open(local));
    ASSERT_EQ(0, b_.open(local));
    // Port 0 was requested, so the real ports are known only after asking the bound sockets.
    ASSERT_EQ(0, a_.get_local_addr(a_addr_));
    ASSERT_EQ(0, b_.get_local_addr(b_addr_));
  }
  void TearDown() override {
    a_.close();
    b_.close();
  }
  QEL_SOCK_Dgram a_, b_;
  QEL_INET_Addr a_addr_, b_addr_;
};

TEST(SOCK_Dgram_Open, SapAnyWithFamilyZeroBindsWildcardWithChosenPort) {
  QEL_SOCK_Dgram s;
  ASSERT_EQ(0, s.open(QEL_Addr::sap_any, 0));
  QEL_INET_Addr local;
  ASSERT_EQ(0, s.get_local_addr(local));
  EXPECT_TRUE(local.is_wildcard());
  EXPECT_NE(0, local.get_port_number());
  s.close();
}

TEST(SOCK_Dgram_Open, FailedBindClosesAndKeepsErrno) {
  QEL_SOCK_Dgram taken(QEL_INET_Addr(static_cast<uint16_t>(0), loopback));
  QEL_INET_Addr addr;
  ASSERT_EQ(0, taken.get_local_addr(addr));
  QEL_SOCK_Dgram s;
  EXPECT_EQ(-1, s.open(addr));
  EXPECT_EQ(EADDRINUSE, errno);
  EXPECT_EQ(-1, s.get_handle());
  taken.close();
}

TEST_F(Dgram_Pair, SendAndReceiveReportSource) {
  ASSERT_EQ(5, a_.send("hello", 5, b_addr_));
  char buf[16] = {};
  QEL_INET_Addr from;
  ASSERT_EQ(5, b_.recv(buf, sizeof buf, from));
  EXPECT_STREQ("hello", buf);
  EXPECT_EQ(a_addr_, from);
  EXPECT_EQ(AF_INET, from.get_type());
}

TEST_F(Dgram_Pair, TimedTransfers) {
  char buf[8];
  QEL_INET_Addr from;
  // Nothing has been sent yet, so 20 ms pass and ETIME comes back; the 30 s limits that follow are
  // only upper bounds.
  QEL_Time_Value short_wait(0, 20000);
  EXPECT_EQ(-1, b_.recv(buf, sizeof buf, from, 0, &short_wait));
  EXPECT_EQ(ETIME, errno);
  QEL_Time_Value long_wait(30);
  ASSERT_EQ(3, a_.send("abc", 3, b_addr_, 0, &long_wait));
  EXPECT_EQ(3, b_.recv(buf, sizeof buf, from, 0, &long_wait));
}

TEST_F(Dgram_Pair, VectoredWithPacketInfoReportsLoopbackDestination) {
  char one[] = "ab", two[] = "cde";
  iovec out[2] = {{one, 2}, {two, 3}};
  ASSERT_EQ(5, a_.send(out, 2, b_addr_));
  char x[2], y[8] = {};
  // The 5 bytes are scattered by length: two fill x with "ab" and three go to y as "cde", whose
  // zeroed rest ends the string.
  iovec in[2] = {{x, 2}, {y, sizeof y}};
  QEL_INET_Addr from, to;
  ASSERT_EQ(5, b_.recv(in, 2, from, 0, &to));
  EXPECT_EQ(0, std::memcmp(x, "ab", 2));
  EXPECT_STREQ("cde", y);
  EXPECT_EQ(a_addr_, from);
  EXPECT_EQ(loopback, to.get_ip_address());
  // The kernel's packet information holds an address but no port, so the port in to must be the
  // socket's own.
  EXPECT_EQ(b_addr_.get_port_number(), to.get_port_number());
}

TEST(SOCK_Dgram_Pktinfo, WildcardSocketLearnsRealDestination) {
  // Bound to 0.0.0.0, only the packet information can tell 127.0.0.1.
  QEL_SOCK_Dgram rx(QEL_Addr::sap_any), tx(QEL_Addr::sap_any);
  QEL_INET_Addr bound;
  ASSERT_EQ(0, rx.get_local_addr(bound));
  QEL_INET_Addr dest(bound.get_port_number(), loopback);
  ASSERT_EQ(1, tx.send("z", 1, dest));
  char c;
  iovec in = {&c, 1};
  QEL_INET_Addr from, to;
  ASSERT_EQ(1, rx.recv(&in, 1, from, 0, &to));
  EXPECT_EQ(loopback, to.get_ip_address());
  rx.close();
  tx.close();
}

TEST_F(Dgram_Pair, OneEntryReceive) {
  iovec v = {nullptr, 0};
  QEL_INET_Addr from;
  QEL_Time_Value zero(0);
  // This form of recv allocates the buffer itself. A zero limit only polls, and on ETIME iov_base
  // has to be null so that there is nothing to free.
  EXPECT_EQ(-1, b_.recv(&v, from, 0, &zero));
  EXPECT_EQ(ETIME, errno);
  EXPECT_EQ(nullptr, v.iov_base);

  ASSERT_EQ(7, a_.send("payload", 7, b_addr_));
  QEL_Time_Value wait(30);
  ASSERT_EQ(7, b_.recv(&v, from, 0, &wait));
  ASSERT_NE(nullptr, v.iov_base);
  EXPECT_EQ(7u, v.iov_len);
  EXPECT_EQ(0, std::memcmp(v.iov_base, "payload", 7));
  EXPECT_EQ(a_addr_, from);
  // The caller owns the buffer and has to release it as a char array with delete[].
  delete[] static_cast<char *>(v.iov_base);
  EXPECT_EQ(-1, b_.recv(nullptr, from));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(Dgram_Pair, OneEntryReceiveOfEmptyDatagramAllocatesNothing) {
  // A datagram of length 0 is a real message: recv returns 0 rather than waiting on, and there is
  // no buffer to delete.
  ASSERT_EQ(0, a_.send("", 0, b_addr_));
  iovec v = {nullptr, 0};
  QEL_INET_Addr from;
  QEL_Time_Value wait(30);
  EXPECT_EQ(0, b_.recv(&v, from, 0, &wait));
  EXPECT_EQ(nullptr, v.iov_base);
}

// Reads back the interface chosen for outgoing multicast. The address is in network order, hence
// the htonl around the expected values in the comparisons.
in_addr multicast_if(const QEL_SOCK &s) {
  in_addr addr{};
  int len = sizeof addr;
  s.get_option(IPPROTO_IP, IP_MULTICAST_IF, &addr, &len);
  return addr;
}

TEST(SOCK_Dgram_Nic, InterfaceNameQuadAndUnknown) {
  QEL_SOCK_Dgram s(QEL_Addr::sap_any);
  ASSERT_EQ(0, s.set_nic("lo"));
  EXPECT_EQ(htonl(loopback), multicast_if(s).s_addr);
  ASSERT_EQ(0, s.set_nic("127.0.0.1"));
  EXPECT_EQ(htonl(loopback), multicast_if(s).s_addr);
  EXPECT_EQ(-1, s.set_nic("no-such-host.invalid"));
  ASSERT_EQ(0, s.set_nic(nullptr));
  EXPECT_EQ(0u, multicast_if(s).s_addr);
  // A quad that is no local address is refused by the system.
  EXPECT_EQ(-1, s.set_nic("192.0.2.1"));
  EXPECT_EQ(ENOTSUP, errno);
  s.close();
}

TEST(SOCK_CODgram, ConnectedPairExchanges) {
  QEL_SOCK_Dgram peer(QEL_INET_Addr(static_cast<uint16_t>(0), loopback));
  QEL_INET_Addr peer_addr;
  ASSERT_EQ(0, peer.get_local_addr(peer_addr));
  QEL_SOCK_CODgram co;
  ASSERT_EQ(0, co.open(peer_addr));
  QEL_INET_Addr co_local, co_remote;
  ASSERT_EQ(0, co.get_local_addr(co_local));
  ASSERT_EQ(0, co.get_remote_addr(co_remote));
  EXPECT_EQ(peer_addr, co_remote);
  // The connected socket sends and receives without naming an address; peer learns where to reply
  // from the source of the datagram.
  ASSERT_EQ(2, co.send("hi", 2));
  char buf[4] = {};
  QEL_INET_Addr from;
  ASSERT_EQ(2, peer.recv(buf, sizeof buf, from));
  EXPECT_EQ(co_local.get_port_number(), from.get_port_number());
  ASSERT_EQ(3, peer.send("yes", 3, from));
  EXPECT_EQ(3, co.recv(buf, sizeof buf));
  co.close();
  peer.close();
}

TEST(SOCK_CODgram, OpenForms) {
  QEL_SOCK_CODgram both_any;
  ASSERT_EQ(0, both_any.open(QEL_Addr::sap_any));
  QEL_INET_Addr local;
  ASSERT_EQ(0, both_any.get_local_addr(local));
  EXPECT_NE(0, local.get_port_number());

  QEL_SOCK_CODgram only_local;
  QEL_INET_Addr want(static_cast<uint16_t>(0), loopback);
  ASSERT_EQ(0, only_local.open(QEL_Addr::sap_any, want));
  ASSERT_EQ(0, only_local.get_local_addr(local));
  EXPECT_EQ(loopback, local.get_ip_address());

  // Binding to the address already held fails and leaves no socket.
  QEL_SOCK_CODgram clash;
  // The variable local now holds the address only_local is bound to, so both forms fail when they
  // try to bind to it.
  EXPECT_EQ(-1, clash.open(local, local, AF_INET, 0));
  EXPECT_EQ(-1, clash.open(QEL_Addr::sap_any, local));
  EXPECT_EQ(EADDRINUSE, errno);
  EXPECT_EQ(-1, clash.get_handle());
  both_any.close();
  only_local.close();
}

TEST(SOCK_CODgram, MixedFamiliesFailWithoutSocket) {
  QEL_UNIX_Addr unix_local("/tmp/qel-codgram-unused");
  QEL_INET_Addr remote(static_cast<uint16_t>(9), loopback);
  // dup returns the lowest free descriptor. Taking it and closing it again gives the number that
  // the next dup must return if open left nothing behind.
  const int probe = ::dup(0);
  ::close(probe);
  QEL_SOCK_CODgram co;
  EXPECT_EQ(-1, co.open(remote, unix_local));
  EXPECT_EQ(EAFNOSUPPORT, errno);
  EXPECT_EQ(-1, co.get_handle());
  // No descriptor was used up on the way.
  const int next = ::dup(0);
  EXPECT_EQ(probe, next);
  ::close(next);
}

// An RTM_GETADDR dump request for IPv4.
struct Addr_Request {
  nlmsghdr nh;
  ifaddrmsg ifa;
};

ssize_t ask_addresses(const QEL_SOCK_Netlink &nl, uint32_t seq) {
  Addr_Request req{};
  // The length covers the header and the ifaddrmsg, 16 + 8 = 24 bytes, and the vector entry below
  // sends exactly that many.
  req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  req.nh.nlmsg_type = RTM_GETADDR;
  req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  // The kernel copies the sequence number into its replies, which lets the test tell the second
  // dump from the first.
  req.nh.nlmsg_seq = seq;
  req.ifa.ifa_family = AF_INET;
  iovec v = {&req, req.nh.nlmsg_len};
  QEL_Netlink_Addr kernel(0u, 0u); // (0, 0) would pick the pointer form
  return nl.send(&v, 1, kernel);
}

TEST(SOCK_Netlink, DumpAndTruncation) {
  QEL_Netlink_Addr local(0u, 0u);
  QEL_SOCK_Netlink nl;
  ASSERT_EQ(0, nl.open(local, AF_NETLINK, NETLINK_ROUTE));

  ASSERT_GT(ask_addresses(nl, 1), 0);
  // 8 bytes cannot hold even the 16-byte netlink header, so the message is cut short and recv must
  // fail. The odd errno value set below shows that truncation brings no error code with it.
  alignas(nlmsghdr) char small[8];
  iovec sv = {small, sizeof small};
  QEL_Netlink_Addr from;
  errno = 1234;
  EXPECT_EQ(-1, nl.recv(&sv, 1, from));
  EXPECT_EQ(1234, errno);
  // Drain the rest of the first dump.
  alignas(nlmsghdr) static char big[65536];
  iovec bv = {big, sizeof big};
  // Leftovers of request 1 would otherwise be read as the answer to request 2, so the dump is
  // drained until NLMSG_DONE.
  for (;;) {
    const ssize_t n = nl.recv(&bv, 1, from);
    ASSERT_GT(n, 0);
    const nlmsghdr *h = reinterpret_cast<const nlmsghdr *>(big);
    if (h->nlmsg_type == NLMSG_DONE)
      break;
  }

  ASSERT_GT(ask_addresses(nl, 2), 0);
  const ssize_t n = nl.recv(&bv, 1, from);
  ASSERT_GT(n, 0);
  EXPECT_EQ(AF_NETLINK, from.get_type());
  EXPECT_EQ(0u, from.get_pid()); // from the kernel
  const nlmsghdr *h = reinterpret_cast<const nlmsghdr *>(big);
  EXPECT_EQ(2u, h->nlmsg_seq);
  nl.close();
}

TEST(SOCK_Netlink, BadProtocolLeavesNoSocket) {
  QEL_Netlink_Addr local(0u, 0u);
  QEL_SOCK_Netlink nl;
  EXPECT_EQ(-1, nl.open(local, AF_NETLINK, 9999));
  EXPECT_EQ(-1, nl.get_handle());
}

// Broadcast runs in a private network namespace of a forked child, so no
// packet leaves the host. Exit code 77: the namespace could not be set up.
constexpr int cannot_set_up = 77;

TEST(SOCK_Dgram_Bcast, OnlyLoopbackGivesEnxio) {
  const pid_t pid = qel_test::spawn([] {
    if (!qel_test::enter_private_network())
      return cannot_set_up;
    QEL_SOCK_Dgram_Bcast b;
    // A fresh namespace has only the loopback interface, which cannot broadcast, so open finds
    // nothing to send on and gives ENXIO.
    if (b.open(QEL_Addr::sap_any) != -1 || errno != ENXIO)
      return 1;
    if (b.send("x", 1, 9) != -1)
      return 2;
    b.close();
    QEL_SOCK_Dgram_Bcast c(QEL_Addr::sap_any);
    if (c.get_handle() == -1 || c.mk_broadcast("") != -1)
      return 3;
    c.close();
    return 0;
  });
  ASSERT_NE(-1, pid);
  const int status = qel_test::wait_child(pid);
  if (status == cannot_set_up)
    GTEST_SKIP() << "no private network namespace";
  EXPECT_EQ(0, status);
}

TEST(SOCK_Dgram_Bcast, SendsToEveryBroadcastInterface) {
  const pid_t pid = qel_test::spawn([] {
    if (!qel_test::enter_private_network(
            "ip link add qv0 type veth peer name qv1 && "
            "ip addr add 10.77.0.1/24 brd + dev qv0 && "
            "ip addr add 10.77.1.1/24 brd + dev qv1 && "
            "ip link set qv0 up && ip link set qv1 up"))
      return cannot_set_up;
    QEL_SOCK_Dgram rx(QEL_Addr::sap_any);
    QEL_INET_Addr rx_addr;
    rx.get_local_addr(rx_addr);
    QEL_SOCK_Dgram_Bcast b;
    if (b.open(QEL_Addr::sap_any) != 0)
      return 1;
    char payload[100] = {};
    // Two interfaces can broadcast, yet send returns 100, the size of one copy, not 200.
    if (b.send(payload, sizeof payload, rx_addr.get_port_number()) != 100)
      return 2;
    iovec v = {payload, 10};
    // Unlike the plain form, the vector form reports success as 0, not as the 10 bytes sent.
    if (b.send(&v, 1, rx_addr.get_port_number()) != 0)
      return 3;
    // Broadcasts are looped back to local listeners.
    char buf[128];
    QEL_INET_Addr from;
    QEL_Time_Value wait(30);
    if (rx.recv(buf, sizeof buf, from, 0, &wait) <= 0)
      return 4;
    // Only the interface holding the named address.
    QEL_SOCK_Dgram_Bcast one;
    if (one.open(QEL_Addr::sap_any, AF_INET, 0, 0, "10.77.1.1") != 0 ||
        one.send(payload, 40, rx_addr.get_port_number()) != 40)
      return 5;
    one.close();
    b.close();
    rx.close();
    return 0;
  });
  ASSERT_NE(-1, pid);
  const int status = qel_test::wait_child(pid);
  if (status == cannot_set_up)
    GTEST_SKIP() << "no private network namespace with veth";
  EXPECT_EQ(0, status);
}

} // namespace
