// Asynchronous connect on 127.0.0.1: every outcome, refused, address in
// use, kept in progress and then cancelled or closed, reaches
// handle_connect exactly once with its error, while connect itself
// returns 0; the refusals before open; a descriptor the select reactor
// cannot take; and no socket left open.

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netinet/tcp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/INET_Addr.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_Asynch_Connect.h"
#include "support/Accept_Connect.h"
#include "support/Log_Capture.h"
#include "support/Proactor_Harness.h"

namespace {

using qel_test::closed_port;
using qel_test::Full_Listener;
using qel_test::Socket_Outcome;

class Connect_Test : public qel_test::Socket_Proactor_Test {
protected:
  std::unique_ptr<QEL_POSIX_Asynch_Connect> raw_connect() {
    return std::unique_ptr<QEL_POSIX_Asynch_Connect>(
        dynamic_cast<QEL_POSIX_Asynch_Connect *>(
            impl->create_asynch_connect()));
  }
  // The one outcome, after checking there is exactly one.
  Socket_Outcome only_outcome() {
    EXPECT_TRUE(outcomes(1));
    const std::vector<Socket_Outcome> seen = handler.outcomes.seen();
    EXPECT_EQ(1u, seen.size());
    return seen.empty() ? Socket_Outcome{} : seen[0];
  }
};

TEST_F(Connect_Test, failures_reach_the_handler_while_connect_returns_0) {
  QEL_INET_Addr held;
  const int listener = qel_test::listen_loopback(held);
  ASSERT_NE(-1, listener);
  const QEL_INET_Addr refused = closed_port();
  QEL_INET_Addr somewhere;
  const int other = qel_test::listen_loopback(somewhere);
  ASSERT_NE(-1, other);

  struct Row {
    const char *name;
    const QEL_INET_Addr &remote;
    const QEL_Addr &local;
    int reuse;
    unsigned long error;
  };
  const Row rows[] = {
      {"closed port", refused, QEL_Addr::sap_any, 1, ECONNREFUSED},
      {"local port a listener holds", somewhere, held, 1, EADDRINUSE},
      {"same, without reuse", somewhere, held, 0, EADDRINUSE},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    qel_test::Socket_Recorder recorder;
    QEL_Asynch_Connect connector;
    ASSERT_EQ(0, connector.open(recorder, -1, nullptr, &proactor));
    const int act = 7;
    {
      qel_test::Quiet_Log log;
      EXPECT_EQ(0,
                connector.connect(-1, row.remote, row.local, row.reuse, &act));
    }
    ASSERT_TRUE(qel_test::run_until(
        *impl, [&] { return recorder.outcomes.count() >= 1; }));
    const std::vector<Socket_Outcome> seen = recorder.outcomes.seen();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(0, seen[0].success);
    EXPECT_EQ(row.error, seen[0].error);
    EXPECT_EQ(&act, seen[0].act);
    EXPECT_EQ(0u, seen[0].bytes_transferred);
    // The handler owns the socket, failed or not.
    ASSERT_NE(-1, seen[0].handle);
    EXPECT_NE(-1, ::fcntl(seen[0].handle, F_GETFD));
    ::close(seen[0].handle);
  }
  ::close(listener);
  ::close(other);
}

// A connection kept in progress is delivered with ECANCELED by cancel or
// by close, its socket still open; nothing more arrives afterwards.
TEST_F(Connect_Test, cancel_and_close_deliver_in_progress_connects) {
  for (const bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "close" : "cancel");
    Full_Listener full;
    ASSERT_NE(-1, full.queued);
    qel_test::Socket_Recorder recorder;
    std::unique_ptr<QEL_POSIX_Asynch_Connect> connect = raw_connect();
    ASSERT_EQ(0, connect->open(recorder.proxy(), -1, nullptr, &proactor));
    ASSERT_EQ(0, connect->connect(-1, full.address, QEL_Addr::sap_any, 1,
                                  nullptr, 0, 0));
    EXPECT_EQ(0u, recorder.outcomes.count());
    EXPECT_EQ(0, by_close ? connect->close() : connect->cancel());
    ASSERT_TRUE(qel_test::run_until(
        *impl, [&] { return recorder.outcomes.count() >= 1; }));
    const Socket_Outcome o = recorder.outcomes.seen()[0];
    EXPECT_EQ(0, o.success);
    EXPECT_EQ(static_cast<unsigned long>(ECANCELED), o.error);
    ASSERT_NE(-1, o.handle);
    EXPECT_EQ(TCP_SYN_SENT, qel_test::tcp_state(o.handle));
    EXPECT_EQ(1, connect->cancel()); // nothing left
    EXPECT_EQ(0, connect->close());
    EXPECT_EQ(1u, recorder.outcomes.count());
    ::close(o.handle);
  }
}

TEST_F(Connect_Test, refusals_before_open_and_a_second_open) {
  std::unique_ptr<QEL_POSIX_Asynch_Connect> connect = raw_connect();
  ASSERT_NE(nullptr, connect);
  const QEL_INET_Addr remote = closed_port();
  {
    qel_test::Quiet_Log log;
    EXPECT_EQ(
        -1, connect->connect(-1, remote, QEL_Addr::sap_any, 1, nullptr, 0, 0));
    EXPECT_NE(std::string::npos,
              log.text().find("QEL_POSIX_Asynch_Connect::connectconnector was "
                              "not opened before\n"));
  }
  EXPECT_EQ(1, connect->cancel());
  ASSERT_EQ(0, connect->open(handler.proxy(), -1, nullptr, &proactor));
  {
    qel_test::Quiet_Log log;
    EXPECT_EQ(-1, connect->open(handler.proxy(), -1, nullptr, &proactor));
    EXPECT_EQ("", log.text());
  }
  EXPECT_EQ(0u, handler.outcomes.count());
}

// A caller's socket the select reactor cannot watch: the connect goes on
// in progress, the registration fails, and the handler hears EFAULT.
TEST_F(Connect_Test, a_descriptor_beyond_the_select_range_fails_with_efault) {
  rlimit limit{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
  if (limit.rlim_cur <= 1500)
    GTEST_SKIP() << "descriptors stop at " << limit.rlim_cur;
  Full_Listener full;
  ASSERT_NE(-1, full.queued);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(1500, ::dup2(fd, 1500));
  ::close(fd);
  QEL_Asynch_Connect connector;
  ASSERT_EQ(0, connector.open(handler, -1, nullptr, &proactor));
  {
    qel_test::Quiet_Log log;
    EXPECT_EQ(-1, connector.connect(1500, full.address, QEL_Addr::sap_any, 1));
  }
  const Socket_Outcome o = only_outcome();
  EXPECT_EQ(0, o.success);
  EXPECT_EQ(static_cast<unsigned long>(EFAULT), o.error);
  EXPECT_EQ(1500, o.handle);
  ::close(1500);
}

} // namespace

namespace {

// The proactor closing first stops the pseudo task, whose reactor drops
// the operations' handles: nothing pending may leak, and the operations
// close cleanly afterwards.
TEST_F(Connect_Test, closing_the_proactor_first_leaks_nothing) {
  Full_Listener full;
  ASSERT_NE(-1, full.queued);
  QEL_INET_Addr address;
  const int listen_fd = qel_test::listen_loopback(address);
  ASSERT_NE(-1, listen_fd);
  QEL_Asynch_Accept acceptor;
  QEL_Asynch_Connect connector;
  ASSERT_EQ(0, acceptor.open(handler, listen_fd, nullptr, &proactor));
  ASSERT_EQ(0, connector.open(handler, -1, nullptr, &proactor));
  QEL_Message_Block block(64);
  ASSERT_EQ(0, acceptor.accept(block, 0));
  ASSERT_EQ(0, connector.connect(-1, full.address, QEL_Addr::sap_any, 1));
  EXPECT_EQ(0, impl->close());
  EXPECT_EQ(0u, handler.outcomes.count());
}

} // namespace
