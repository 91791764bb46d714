/*
 * Tests sequenced-packet sockets, which are connected like streams but keep message boundaries.
 * The fixture works on a UNIX-domain path in a temporary directory: it opens the acceptor,
 * connects client and then accepts server, so its tests start with both ends ready. Address lists
 * are tested on a connected IPv4 datagram socket put into an association. The last test takes one
 * of two routes, depending on whether the system can make an IPv4 sequenced-packet socket.
 */
#include "qel/SOCK_SEQPACK_Acceptor.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/INET_Addr.h"
#include "qel/Multihomed_INET_Addr.h"
#include "qel/SOCK_SEQPACK_Association.h"
#include "qel/SOCK_SEQPACK_Connector.h"
#include "qel/Time_Value.h"
#include "qel/UNIX_Addr.h"
#include "support/Temp_Dir.h"

namespace {

bool seqpack_non_blocking(int handle) {
  return (::fcntl(handle, F_GETFL) & O_NONBLOCK) != 0;
}

bool seqpack_is_open(int handle) {
  return handle != -1 && ::fcntl(handle, F_GETFD) != -1;
}

// Whether this system makes IPv4 sequenced-packet sockets (SCTP).
bool inet_seqpacket_available() {
  const int h = ::socket(AF_INET, SOCK_SEQPACKET, 0);
  if (h == -1)
    return false;
  ::close(h);
  return true;
}

// An acceptor listening on a fresh UNIX-domain path.
class SEQPACK_Local_Test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(0, acceptor.open(addr));
    // The connect succeeds before anyone accepts because the listening socket queues the
    // connection, so one thread can do both in this order.
    ASSERT_EQ(0, connector.connect(client, addr));
    ASSERT_EQ(0, acceptor.accept(server));
  }
  void TearDown() override {
    client.close();
    server.close();
    acceptor.close();
  }
  // This member must stay ahead of addr, whose initializer calls dir.file(): members are
  // initialized in the order of their declaration.
  qel_test::TempDir dir;
  QEL_UNIX_Addr addr{dir.file("seqpack").c_str()};
  QEL_SOCK_SEQPACK_Acceptor acceptor;
  QEL_SOCK_SEQPACK_Connector connector;
  QEL_SOCK_SEQPACK_Association client, server;
};

TEST_F(SEQPACK_Local_Test, MessagesKeepTheirBoundaries) {
  ASSERT_EQ(5, client.send("first", 5));
  ASSERT_EQ(6, client.send("second", 6));
  char in[64];
  // There is room for all 11 bytes, yet the first recv stops after 5: one call returns one
  // message.
  EXPECT_EQ(5, server.recv(in, sizeof in));
  EXPECT_EQ(0, std::memcmp(in, "first", 5));
  EXPECT_EQ(6, server.recv(in, sizeof in));
  EXPECT_EQ(0, std::memcmp(in, "second", 6));
  int type = 0;
  int len = sizeof type;
  ASSERT_EQ(0, server.get_option(SOL_SOCKET, SO_TYPE, &type, &len));
  EXPECT_EQ(SOCK_SEQPACKET, type);
}

TEST_F(SEQPACK_Local_Test, ConnectingAConnectedAssociationFailsButKeepsIt) {
  const QEL_Time_Value wait(5);
  errno = 0;
  // The client is already connected, so the system answers EISCONN. This failure, unlike a missing
  // peer, must not close the handle, and the socket must be blocking afterwards although a limit
  // was given.
  EXPECT_EQ(-1, connector.connect(client, addr, &wait));
  EXPECT_EQ(EISCONN, errno);
  EXPECT_TRUE(seqpack_is_open(client.get_handle()));
  EXPECT_FALSE(seqpack_non_blocking(client.get_handle()));
  ASSERT_EQ(2, client.send("ok", 2));
  char in[4];
  EXPECT_EQ(2, server.recv(in, sizeof in));
}

TEST_F(SEQPACK_Local_Test, AbortClosesAndARefusedOptionKeepsTheHandle) {
  EXPECT_EQ(0, client.abort());
  EXPECT_EQ(-1, client.get_handle());
  char in[4];
  // A result of 0 means end of file: the abort closed the other end and no message was pending.
  EXPECT_EQ(0, server.recv(in, sizeof in));

  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  // A pipe end refuses socket options, so abort fails before it closes anything; the handle stays
  // open and is closed by hand.
  QEL_SOCK_SEQPACK_Association not_a_socket(fds[0]);
  errno = 0;
  EXPECT_EQ(-1, not_a_socket.abort());
  EXPECT_EQ(ENOTSUP, errno);
  EXPECT_TRUE(seqpack_is_open(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(SEQPACK_Local_Test, AddressListsRefuseAnEndThatIsNotIPv4) {
  QEL_INET_Addr addrs[4];
  size_t size = 4;
  errno = 0;
  // The association runs over a UNIX-domain path, whose name cannot be turned into the IPv4
  // addresses the list holds.
  EXPECT_EQ(-1, server.get_local_addrs(addrs, size));
  EXPECT_EQ(EAFNOSUPPORT, errno);
}

TEST(SEQPACK_Connector, MissingPeerClosesTheAssociation) {
  qel_test::TempDir dir;
  QEL_SOCK_SEQPACK_Association association;
  QEL_SOCK_SEQPACK_Connector connector;
  errno = 0;
  EXPECT_EQ(-1, connector.connect(association,
                                  QEL_UNIX_Addr(dir.file("none").c_str())));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, association.get_handle());
}

TEST(SEQPACK_Addresses, OneBoundAddressFillsOneOfFourSlots) {
  // Any IPv4 socket has the names an association reports.
  const int h = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(-1, h);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(h, reinterpret_cast<sockaddr *>(&local), sizeof local));
  socklen_t len = sizeof local;
  ASSERT_EQ(0, ::getsockname(h, reinterpret_cast<sockaddr *>(&local), &len));
  // Connecting the socket to its own address makes both of its names the same, so the remote list
  // has to show the local port.
  ASSERT_EQ(0,
            ::connect(h, reinterpret_cast<sockaddr *>(&local), sizeof local));
  QEL_SOCK_SEQPACK_Association association(h);

  QEL_INET_Addr addrs[4];
  // On input size is the number of slots, 4; on return it is the number filled, here 1.
  size_t size = 4;
  ASSERT_EQ(0, association.get_local_addrs(addrs, size));
  EXPECT_EQ(1u, size);
  EXPECT_EQ(INADDR_LOOPBACK, addrs[0].get_ip_address());
  EXPECT_EQ(ntohs(local.sin_port), addrs[0].get_port_number());
  size = 4;
  ASSERT_EQ(0, association.get_remote_addrs(addrs + 1, size));
  EXPECT_EQ(1u, size);
  EXPECT_EQ(addrs[0].get_port_number(), addrs[1].get_port_number());
  association.close();
}

// IPv4 sequenced-packet sockets need SCTP: where the system has none,
// every IPv4 form fails cleanly, leaving no handle behind.
TEST(SEQPACK_IPv4, OpenAndConnectWorkOrFailCleanly) {
  const QEL_INET_Addr loopback(static_cast<uint16_t>(0), INADDR_LOOPBACK);
  const uint32_t secondary = INADDR_LOOPBACK + 1;
  const QEL_Multihomed_INET_Addr multihomed(0, INADDR_LOOPBACK, 1, &secondary,
                                            1);
  QEL_SOCK_SEQPACK_Acceptor plain, homed;
  const int plain_result = plain.open(loopback);
  const int homed_result = homed.open(multihomed);
  if (!inet_seqpacket_available()) {
    EXPECT_EQ(-1, plain_result);
    EXPECT_EQ(-1, plain.get_handle());
    EXPECT_EQ(-1, homed_result);
    EXPECT_EQ(-1, homed.get_handle());
    QEL_SOCK_SEQPACK_Association association;
    QEL_SOCK_SEQPACK_Connector connector;
    const QEL_INET_Addr somewhere(static_cast<uint16_t>(9), INADDR_LOOPBACK);
    EXPECT_EQ(-1,
              connector.connect(association, somewhere, nullptr, multihomed));
    EXPECT_EQ(-1, association.get_handle());
    return;
  }
  // Port 0 asks for any port, not for any address.
  ASSERT_EQ(0, plain_result);
  QEL_INET_Addr bound;
  ASSERT_EQ(0, plain.get_local_addr(bound));
  EXPECT_EQ(INADDR_LOOPBACK, bound.get_ip_address());
  EXPECT_NE(0, bound.get_port_number());
  QEL_SOCK_SEQPACK_Association client, server;
  QEL_SOCK_SEQPACK_Connector connector;
  ASSERT_EQ(0, connector.connect(client, bound));
  ASSERT_EQ(0, plain.accept(server));
  QEL_INET_Addr addrs[4];
  size_t size = 4;
  ASSERT_EQ(0, server.get_local_addrs(addrs, size));
  EXPECT_GE(size, 1u);
  client.close();
  server.close();
  plain.close();
  homed.close();
}

} // namespace
