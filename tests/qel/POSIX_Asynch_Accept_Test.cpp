// Asynchronous accept on 127.0.0.1: a connection accepted and connected
// through the proactor carries data both ways; the room a request needs;
// requests served oldest first; cancellation and close delivering each
// pending request exactly once; a connection nobody asked for; the
// refusals; and no socket left open.

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/INET_Addr.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_Asynch_Accept.h"
#include "qel/POSIX_CB_Proactor.h"
#include "qel/QEL.h"
#include "support/Accept_Connect.h"
#include "support/Log_Capture.h"
#include "support/Proactor_Harness.h"

namespace {

using qel_test::Socket_Outcome;

class Accept_Test : public qel_test::Socket_Proactor_Test {
protected:
  void SetUp() override {
    listen_fd = qel_test::listen_loopback(address);
    ASSERT_NE(-1, listen_fd);
  }
  // An implementation straight from the proactor, for what the facade
  // hides.
  std::unique_ptr<QEL_POSIX_Asynch_Accept> raw_accept() {
    return std::unique_ptr<QEL_POSIX_Asynch_Accept>(
        dynamic_cast<QEL_POSIX_Asynch_Accept *>(impl->create_asynch_accept()));
  }

  QEL_INET_Addr address;
  int listen_fd = -1; // owned by the accept once opened
};

TEST_F(Accept_Test, accepted_and_connected_sockets_carry_data_both_ways) {
  QEL_Asynch_Accept acceptor;
  QEL_Asynch_Connect connector;
  ASSERT_EQ(0, acceptor.open(handler, listen_fd, nullptr, &proactor));
  ASSERT_EQ(0, connector.open(handler, -1, nullptr, &proactor));
  QEL_Message_Block room(64);
  const int accept_act = 1, connect_act = 2;
  ASSERT_EQ(0, acceptor.accept(room, 0, -1, &accept_act));
  ASSERT_EQ(0,
            connector.connect(-1, address, QEL_Addr::sap_any, 1, &connect_act));
  ASSERT_TRUE(outcomes(2));

  int accepted = -1, connected = -1;
  for (const Socket_Outcome &o : handler.outcomes.seen()) {
    EXPECT_EQ(1, o.success);
    EXPECT_EQ(0u, o.error);
    EXPECT_EQ(0u, o.bytes_transferred);
    EXPECT_NE(-1, o.handle);
    (o.accept ? accepted : connected) = o.handle;
    EXPECT_EQ(o.accept ? &accept_act : &connect_act, o.act);
    if (o.accept) {
      EXPECT_EQ(listen_fd, o.listen_handle);
    }
  }
  ASSERT_NE(-1, accepted);
  ASSERT_NE(-1, connected);
  EXPECT_EQ(0u, room.length()); // nothing is read from the connection

  // The connected socket comes non-blocking; AIO wants it blocking. Each
  // end reads on its socket and writes on a duplicate, so that a waiting
  // read does not hold its writes back.
  EXPECT_NE(0, ::fcntl(connected, F_GETFL) & O_NONBLOCK);
  ASSERT_EQ(0, QEL::clr_flags(connected, O_NONBLOCK));
  const int accepted_out = ::dup(accepted), connected_out = ::dup(connected);
  {
    QEL_Asynch_Read_Stream read_a, read_c;
    QEL_Asynch_Write_Stream write_a, write_c;
    ASSERT_EQ(0, read_a.open(handler, accepted, nullptr, &proactor));
    ASSERT_EQ(0, read_c.open(handler, connected, nullptr, &proactor));
    ASSERT_EQ(0, write_a.open(handler, accepted_out, nullptr, &proactor));
    ASSERT_EQ(0, write_c.open(handler, connected_out, nullptr, &proactor));
    QEL_Message_Block in_a(16), in_c(16), out_a(16), out_c(16);
    out_a.copy("to-client", 9);
    out_c.copy("to-server", 9);
    ASSERT_EQ(0, read_a.read(in_a, 9));
    ASSERT_EQ(0, read_c.read(in_c, 9));
    ASSERT_EQ(0, write_a.write(out_a, 9));
    ASSERT_EQ(0, write_c.write(out_c, 9));
    ASSERT_TRUE(completions(4));
    EXPECT_EQ("to-server", std::string(in_a.rd_ptr(), in_a.length()));
    EXPECT_EQ("to-client", std::string(in_c.rd_ptr(), in_c.length()));
  }
  for (const int fd : {accepted, connected, accepted_out, connected_out})
    ::close(fd);
}

// The block must hold bytes_to_read and two IPv4 addresses (32 bytes).
TEST_F(Accept_Test, a_request_needs_room_for_two_addresses) {
  QEL_Asynch_Accept acceptor;
  ASSERT_EQ(0, acceptor.open(handler, listen_fd, nullptr, &proactor));
  struct Row {
    size_t space, bytes_to_read;
    int result, error;
  };
  const Row rows[] = {{64, 32, 0, 0},
                      {63, 32, -1, ENOBUFS},
                      {32, 0, 0, 0},
                      {31, 0, -1, ENOBUFS},
                      {8, 1000, -1, ENOBUFS}};
  std::vector<std::unique_ptr<QEL_Message_Block>> blocks;
  size_t queued = 0;
  for (const Row &row : rows) {
    blocks.emplace_back(new QEL_Message_Block(row.space));
    errno = 0;
    EXPECT_EQ(row.result, acceptor.accept(*blocks.back(), row.bytes_to_read))
        << row.space << " " << row.bytes_to_read;
    EXPECT_EQ(row.error, errno);
    queued += row.result == 0;
  }
  // Every queued request comes back once when cancelled.
  EXPECT_EQ(0, acceptor.cancel());
  ASSERT_TRUE(outcomes(queued));
  for (const Socket_Outcome &o : handler.outcomes.seen()) {
    EXPECT_EQ(0, o.success);
    EXPECT_EQ(static_cast<unsigned long>(ECANCELED), o.error);
    EXPECT_EQ(-1, o.handle);
    EXPECT_EQ(0u, o.bytes_transferred);
  }
  EXPECT_EQ(queued, handler.outcomes.count());
}

TEST_F(Accept_Test, the_oldest_request_takes_the_first_connection) {
  QEL_Asynch_Accept acceptor;
  ASSERT_EQ(0, acceptor.open(handler, listen_fd, nullptr, &proactor));
  QEL_Message_Block first(64), second(64);
  const int first_act = 1, second_act = 2;
  ASSERT_EQ(0, acceptor.accept(first, 0, -1, &first_act));
  ASSERT_EQ(0, acceptor.accept(second, 0, -1, &second_act));
  const int client = qel_test::connect_loopback(address);
  ASSERT_NE(-1, client);
  ASSERT_TRUE(outcomes(1));
  EXPECT_EQ(0, acceptor.cancel());
  ASSERT_TRUE(outcomes(2));

  const std::vector<Socket_Outcome> seen = handler.outcomes.seen();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(&first_act, seen[0].act);
  EXPECT_EQ(1, seen[0].success);
  EXPECT_NE(-1, seen[0].handle);
  EXPECT_EQ(&second_act, seen[1].act);
  EXPECT_EQ(0, seen[1].success);
  EXPECT_EQ(static_cast<unsigned long>(ECANCELED), seen[1].error);
  EXPECT_EQ(-1, seen[1].handle);
  ::close(seen[0].handle);
  ::close(client);
}

// Closing delivers what is pending, closes the listen socket (the
// operation owns it), and refuses later requests.
TEST_F(Accept_Test, close_cancels_pending_requests_and_the_socket) {
  std::unique_ptr<QEL_POSIX_Asynch_Accept> accept = raw_accept();
  ASSERT_NE(nullptr, accept);
  ASSERT_EQ(0, accept->open(handler.proxy(), listen_fd, nullptr, &proactor));
  QEL_Message_Block block(64);
  ASSERT_EQ(0, accept->accept(block, 0, -1, nullptr, 0, 0, AF_INET));
  ASSERT_EQ(0, accept->accept(block, 0, -1, nullptr, 0, 0, AF_INET));
  EXPECT_EQ(0, accept->close());
  EXPECT_EQ(-1, ::fcntl(listen_fd, F_GETFD));
  EXPECT_EQ(-1, accept->get_handle());
  ASSERT_TRUE(outcomes(2));
  for (const Socket_Outcome &o : handler.outcomes.seen())
    EXPECT_EQ(static_cast<unsigned long>(ECANCELED), o.error);

  qel_test::Quiet_Log log;
  EXPECT_EQ(-1, accept->accept(block, 0, -1, nullptr, 0, 0, AF_INET));
  EXPECT_NE(std::string::npos,
            log.text().find("QEL_POSIX_Asynch_Accept::acceptacceptor was not "
                            "opened before\n"));
  EXPECT_EQ(2u, handler.outcomes.count());
}

TEST_F(Accept_Test, cancel_open_or_never_opened) {
  QEL_Asynch_Accept never_opened;
  QEL_Message_Block block(64);
  errno = 0;
  EXPECT_EQ(-1, never_opened.accept(block, 0));
  EXPECT_EQ(EFAULT, errno);

  std::unique_ptr<QEL_POSIX_Asynch_Accept> idle = raw_accept();
  ASSERT_NE(nullptr, idle);
  EXPECT_EQ(1, idle->cancel());

  std::unique_ptr<QEL_POSIX_Asynch_Accept> accept = raw_accept();
  ASSERT_EQ(0, accept->open(handler.proxy(), listen_fd, nullptr, &proactor));
  EXPECT_EQ(0, accept->cancel());
  {
    qel_test::Quiet_Log log;
    EXPECT_EQ(-1, accept->open(handler.proxy(), listen_fd, nullptr, &proactor));
    EXPECT_NE(std::string::npos,
              log.text().find(
                  "QEL_POSIX_Asynch_Accept::open:acceptor already open\n"));
  }
  EXPECT_EQ(0u, handler.outcomes.count());
}

// With nothing pending the listen handle is suspended, so the reactor does
// not report a waiting connection; were it reported all the same, the
// connection is taken and closed, not left half-served.
TEST_F(Accept_Test, a_connection_nobody_asked_for_is_closed) {
  std::unique_ptr<QEL_POSIX_Asynch_Accept> accept = raw_accept();
  ASSERT_EQ(0, accept->open(handler.proxy(), listen_fd, nullptr, &proactor));
  const int client = qel_test::connect_loopback(address);
  ASSERT_NE(-1, client);
  {
    qel_test::Quiet_Log log;
    EXPECT_EQ(0, accept->handle_input(listen_fd));
  }
  char byte = 0;
  EXPECT_EQ(0, ::recv(client, &byte, 1, 0)); // the server end closed
  ::close(client);

  // The operation still serves the next request.
  QEL_Message_Block block(64);
  ASSERT_EQ(0, accept->accept(block, 0, -1, nullptr, 0, 0, AF_INET));
  const int next = qel_test::connect_loopback(address);
  ASSERT_TRUE(outcomes(1));
  const Socket_Outcome o = handler.outcomes.seen()[0];
  EXPECT_EQ(1, o.success);
  ::close(o.handle);
  ::close(next);
}

// The select reactor cannot watch a descriptor of 1024 or more: open
// refuses it and leaves it to the caller.
TEST_F(Accept_Test, a_descriptor_beyond_the_select_range_is_refused) {
  rlimit limit{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
  if (limit.rlim_cur <= 1500)
    GTEST_SKIP() << "descriptors stop at " << limit.rlim_cur;
  ASSERT_EQ(1500, ::dup2(listen_fd, 1500));
  std::unique_ptr<QEL_POSIX_Asynch_Accept> accept = raw_accept();
  {
    qel_test::Quiet_Log log;
    EXPECT_EQ(-1, accept->open(handler.proxy(), 1500, nullptr, &proactor));
  }
  EXPECT_EQ(-1, accept->get_handle());
  EXPECT_EQ(0, ::fcntl(1500, F_GETFD) == -1 ? -1 : 0);
  ::close(1500);
  ::close(listen_fd);
}

} // namespace

namespace {

// The callback proactor serves the same operations: a pair accepted and
// connected through it, then closed.
struct Callback_Proactor_Pair : qel_test::Handle_Watch, ::testing::Test {};

TEST_F(Callback_Proactor_Pair, accept_and_connect_complete) {
  QEL_POSIX_CB_Proactor *const impl =
      new QEL_POSIX_CB_Proactor(16, qel_test::aio_calls());
  QEL_Proactor proactor{impl, true};
  qel_test::Socket_Recorder handler;
  QEL_INET_Addr address;
  const int listen_fd = qel_test::listen_loopback(address);
  ASSERT_NE(-1, listen_fd);
  QEL_Asynch_Accept acceptor;
  QEL_Asynch_Connect connector;
  ASSERT_EQ(0, acceptor.open(handler, listen_fd, nullptr, &proactor));
  ASSERT_EQ(0, connector.open(handler, -1, nullptr, &proactor));
  QEL_Message_Block room(32);
  ASSERT_EQ(0, acceptor.accept(room, 0));
  ASSERT_EQ(0, connector.connect(-1, address, QEL_Addr::sap_any, 1));
  ASSERT_TRUE(qel_test::run_until(
      *impl, [&] { return handler.outcomes.count() >= 2; }));
  for (const Socket_Outcome &o : handler.outcomes.seen()) {
    EXPECT_EQ(1, o.success);
    EXPECT_NE(-1, o.handle);
    ::close(o.handle);
  }
}

} // namespace
