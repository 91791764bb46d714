#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Connector.h"

#include <cerrno>
#include <fcntl.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/INET_Addr.h"
#include "qel/QEL.h"
#include "qel/SOCK_Stream.h"
#include "qel/Time_Value.h"

namespace {

// A bad handle makes fcntl give -1, which has the O_NONBLOCK bit set, so a closed handle counts as
// non-blocking and fails the EXPECT_FALSE checks too.
bool non_blocking(int handle) {
  return (::fcntl(handle, F_GETFL) & O_NONBLOCK) != 0;
}

bool is_open(int handle) {
  return handle != -1 && ::fcntl(handle, F_GETFD) != -1;
}

// A listener on 127.0.0.1 at a port the system chose.
class Loopback : public ::testing::Test {
protected:
  void SetUp() override {
    // backlog() is virtual and called here rather than in a constructor, so Full_Backlog's
    // override decides the queue length.
    ASSERT_EQ(0, acceptor_.open(QEL_INET_Addr(uint16_t{0}, "127.0.0.1"), 1,
                                PF_UNSPEC, backlog()));
    QEL_INET_Addr local;
    ASSERT_EQ(0, acceptor_.get_local_addr(local));
    port_ = local.get_port_number();
    ASSERT_NE(0, port_);
  }
  void TearDown() override {
    for (QEL_SOCK_Stream &s : streams_)
      s.close();
    acceptor_.close();
  }
  virtual int backlog() const { return 5; }
  QEL_INET_Addr peer() const { return QEL_INET_Addr(port_, "127.0.0.1"); }

  QEL_SOCK_Acceptor acceptor_;
  uint16_t port_ = 0;
  std::vector<QEL_SOCK_Stream> streams_;
  QEL_SOCK_Connector connector_;
};

TEST(SOCK_Acceptor, SapAnyListensOnAPortTheSystemChose) {
  QEL_SOCK_Acceptor acceptor;
  ASSERT_EQ(0, acceptor.open(QEL_Addr::sap_any));
  QEL_INET_Addr local;
  ASSERT_EQ(0, acceptor.get_local_addr(local));
  EXPECT_EQ(AF_INET, local.get_type());
  EXPECT_TRUE(local.is_wildcard());
  EXPECT_NE(0, local.get_port_number());
  EXPECT_EQ(0, acceptor.close());
}

TEST(SOCK_Acceptor, BusyPortFailsAndClosesTheHandle) {
  QEL_SOCK_Acceptor first;
  ASSERT_EQ(0, first.open(QEL_INET_Addr(uint16_t{0}, "127.0.0.1")));
  QEL_INET_Addr local;
  ASSERT_EQ(0, first.get_local_addr(local));

  QEL_SOCK_Acceptor second;
  errno = 0;
  // The first acceptor still holds the chosen port, so the bind fails; errno must survive the
  // closing of the second one's handle.
  EXPECT_EQ(-1, second.open(local));
  EXPECT_EQ(EADDRINUSE, errno);
  EXPECT_EQ(-1, second.get_handle());
  first.close();
}

TEST(SOCK_Acceptor, BindPortChoosesAFreePort) {
  QEL_SOCK_Stream s;
  ASSERT_EQ(0, s.open(SOCK_STREAM, AF_INET, 0, 0));
  ASSERT_EQ(0, QEL::bind_port(s.get_handle(), INADDR_LOOPBACK));
  QEL_INET_Addr local;
  ASSERT_EQ(0, s.get_local_addr(local));
  EXPECT_EQ(INADDR_LOOPBACK, local.get_ip_address());
  EXPECT_NE(0, local.get_port_number());
  s.close();
}

TEST_F(Loopback, ConnectAndAcceptBlocking) {
  QEL_SOCK_Stream client;
  // The kernel completes the handshake while the connection waits in the backlog, so one thread
  // can connect first and accept afterwards.
  ASSERT_EQ(0, connector_.connect(client, peer()));
  streams_.push_back(client);
  QEL_SOCK_Stream server;
  QEL_INET_Addr remote;
  ASSERT_EQ(0, acceptor_.accept(server, &remote));
  streams_.push_back(server);
  EXPECT_EQ(AF_INET, remote.get_type());
  QEL_INET_Addr client_local;
  ASSERT_EQ(0, client.get_local_addr(client_local));
  EXPECT_EQ(client_local.get_port_number(), remote.get_port_number());

  ASSERT_EQ(5, client.send_n("hello", 5));
  char buf[5];
  ASSERT_EQ(5, server.recv_n(buf, 5));
  EXPECT_EQ(0, std::string(buf, 5).compare("hello"));
  EXPECT_FALSE(non_blocking(client.get_handle()));
}

TEST_F(Loopback, TimedAcceptExpiresAndLeavesTheListenerBlocking) {
  QEL_SOCK_Stream server;
  // 20000 microseconds are 20 ms. No client connects, so this limit runs out and gives ETIMEDOUT,
  // while the zero limit below only polls and gives EAGAIN.
  const QEL_Time_Value short_wait(0, 20000);
  errno = 0;
  EXPECT_EQ(-1, acceptor_.accept(server, nullptr, &short_wait));
  EXPECT_EQ(ETIMEDOUT, errno);
  EXPECT_EQ(-1, server.get_handle());
  EXPECT_FALSE(non_blocking(acceptor_.get_handle()));

  errno = 0;
  EXPECT_EQ(-1, acceptor_.accept(server, nullptr, &QEL_Time_Value::zero));
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_FALSE(non_blocking(acceptor_.get_handle()));
}

TEST_F(Loopback, TimedAcceptRestoresBlockingOnBothHandles) {
  QEL_SOCK_Stream client;
  ASSERT_EQ(0, connector_.connect(client, peer()));
  streams_.push_back(client);
  QEL_SOCK_Stream server;
  const QEL_Time_Value limit(60);
  ASSERT_EQ(0, acceptor_.accept(server, nullptr, &limit));
  streams_.push_back(server);
  EXPECT_FALSE(non_blocking(acceptor_.get_handle()));
  EXPECT_FALSE(non_blocking(server.get_handle()));

  // A listener that was non-blocking stays so.
  ASSERT_EQ(0, acceptor_.enable(O_NONBLOCK));
  QEL_SOCK_Stream second;
  ASSERT_EQ(0, connector_.connect(second, peer()));
  streams_.push_back(second);
  QEL_SOCK_Stream server2;
  ASSERT_EQ(0, acceptor_.accept(server2, nullptr, &limit));
  streams_.push_back(server2);
  EXPECT_TRUE(non_blocking(acceptor_.get_handle()));
}

TEST_F(Loopback, TimedConnectSucceedsBlocking) {
  QEL_SOCK_Stream client;
  const QEL_Time_Value limit(60);
  // The constructor connects but returns nothing, so an open handle is the sign of success.
  QEL_SOCK_Connector connector(client, peer(), &limit);
  ASSERT_TRUE(is_open(client.get_handle()));
  streams_.push_back(client);
  EXPECT_FALSE(non_blocking(client.get_handle()));
  QEL_INET_Addr remote;
  ASSERT_EQ(0, client.get_remote_addr(remote));
  EXPECT_EQ(port_, remote.get_port_number());
}

TEST_F(Loopback, RefusedConnectClosesTheStream) {
  const QEL_INET_Addr gone = peer();
  // With the listener gone nothing answers on the port, and the loopback refuses at once. The
  // untimed connect and the one with a 60 s limit must both report ECONNREFUSED, not a time-out.
  acceptor_.close();
  QEL_SOCK_Stream client;
  errno = 0;
  EXPECT_EQ(-1, connector_.connect(client, gone));
  EXPECT_EQ(ECONNREFUSED, errno);
  EXPECT_EQ(-1, client.get_handle());

  const QEL_Time_Value limit(60);
  errno = 0;
  EXPECT_EQ(-1, connector_.connect(client, gone, &limit));
  EXPECT_EQ(ECONNREFUSED, errno);
  EXPECT_EQ(-1, client.get_handle());
}

TEST_F(Loopback, FailedLocalBindClosesAndKeepsErrno) {
  QEL_SOCK_Stream client;
  // The listener's own address is taken.
  errno = 0;
  EXPECT_EQ(-1, connector_.connect(client, peer(), nullptr, peer()));
  EXPECT_EQ(EADDRINUSE, errno);
  EXPECT_EQ(-1, client.get_handle());
}

// A listener whose backlog is full drops new connection requests, so a
// connect to it really stays pending.
class Full_Backlog : public Loopback {
protected:
  int backlog() const override { return 0; }

  // Connects until one stays pending; that one, open and non-blocking.
  QEL_SOCK_Stream pending_connect() {
    const QEL_Time_Value settle(0, 300000);
    for (int i = 0; i < 64; ++i) {
      QEL_SOCK_Stream s;
      // A zero limit starts the connect and returns at once with EWOULDBLOCK, even if the
      // handshake is about to succeed. Only a further 300 ms without readiness, reported as ETIME,
      // shows that the request is really stuck.
      const int result = connector_.connect(s, peer(), &QEL_Time_Value::zero);
      if (result == -1 && errno == EWOULDBLOCK &&
          QEL::handle_ready(s.get_handle(), &settle, 0, 1, 0) == -1 &&
          errno == ETIME)
        return s;
      // Finished connects stay open so that they keep filling the queue; TearDown closes them.
      if (s.get_handle() != -1)
        streams_.push_back(s);
    }
    // After 64 tries an unopened stream comes back, which the callers' is_open check turns into a
    // failure.
    return QEL_SOCK_Stream();
  }
};

TEST_F(Full_Backlog, PendingConnectThenCompleteFailsAndCloses) {
  QEL_SOCK_Stream s = pending_connect();
  ASSERT_TRUE(is_open(s.get_handle()));
  EXPECT_TRUE(non_blocking(s.get_handle()));
  const QEL_Time_Value short_wait(0, 20000);
  errno = 0;
  // complete() closes the stream when the 20 ms have passed, so s is not pushed onto streams_.
  EXPECT_EQ(-1, connector_.complete(s, nullptr, &short_wait));
  EXPECT_EQ(ETIME, errno);
  EXPECT_EQ(-1, s.get_handle());
}

TEST_F(Full_Backlog, PendingConnectThenCompleteSucceeds) {
  QEL_SOCK_Stream s = pending_connect();
  ASSERT_TRUE(is_open(s.get_handle()));
  streams_.push_back(s);
  // Make room: the next try of the pending request gets through.
  QEL_SOCK_Stream server;
  ASSERT_EQ(0, acceptor_.accept(server));
  streams_.push_back(server);
  // The kernel resends a dropped request after a delay of its own, so the limit must outlast that
  // wait.
  const QEL_Time_Value limit(60);
  QEL_INET_Addr remote;
  ASSERT_EQ(0, connector_.complete(s, &remote, &limit));
  EXPECT_FALSE(non_blocking(s.get_handle()));
  EXPECT_EQ(port_, remote.get_port_number());
}

} // namespace
