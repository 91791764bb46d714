// Reply wait strategies over a real socket pair and a real reactor: how a
// wait ends when the time runs out, when the reply comes in the last pass,
// and when the peer closes the connection.

#include <cerrno>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "qel/Reactor.h"
#include "support/Socket_Pair.h"
#include "support/Socket_Transport.h"
#include "zot/transport/Exclusive_TMS.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/invocation/Synch_Reply_Dispatcher.h"
#include "zot/transport/Wait_On_Leader_Follower.h"
#include "zot/transport/Wait_On_Reactor.h"
#include "zot/transport/Wait_On_Read.h"

namespace {

using Clock = std::chrono::steady_clock;

// Input on its socket is the reply: the upcall first lets the caller's
// time run out, so that the reply arrives in the wait's last pass.
class Late_Reply_Handler : public QEL_Event_Handler {
public:
  Late_Reply_Handler(int handle, ZOT_Transport_Mux_Strategy &tms,
                     Clock::time_point deadline)
      : handle_(handle), tms_(tms), deadline_(deadline) {}
  int get_handle() const override { return handle_; }
  int handle_input(int) override {
    char c;
    (void)::read(handle_, &c, 1);
    while (Clock::now() <= deadline_) {
    }
    ZOT_OutputCDR out;
    EXPECT_TRUE(out.write_ulong(42));
    ZOT_InputCDR in(out);
    ZOT_Pluggable_Reply_Params params;
    params.request_id_ = 1;
    params.input_cdr_ = &in;
    EXPECT_EQ(1, tms_.dispatch_reply(params));
    return -1; // one reply only
  }

private:
  int handle_;
  ZOT_Transport_Mux_Strategy &tms_;
  Clock::time_point deadline_;
};

// A protocol transport reports the end of the stream as a failed read.
class Stream_Transport : public qel_test::Socket_Transport {
public:
  using Socket_Transport::Socket_Transport;
  ssize_t recv(char *buffer, size_t length,
               const QEL_Time_Value *timeout) override {
    const ssize_t n = Socket_Transport::recv(buffer, length, timeout);
    if (n == 0)
      errno = ECONNRESET;
    return n == 0 ? -1 : n;
  }
};

enum class Kind { ST, RW };
enum class Peer { Silent, Replies_Late, Closes };

struct Row {
  const char *name;
  Kind kind;
  Peer peer;
  int result;      // what wait returns
  int error;       // errno with -1
  int closes;      // connection closings
  bool successful; // the event's outcome
};

class Wait_Table : public ::testing::TestWithParam<Row> {};

TEST_P(Wait_Table, EndsAsExpected) {
  const Row &row = GetParam();
  QEL_Reactor reactor;
  ZOT_Leader_Follower lf(nullptr);
  qel_test::Socket_Pair sockets, reply_line;
  ZOT_Transport::Parts parts;
  parts.reactor = &reactor;
  parts.leader_follower = &lf;
  parts.make_wait_strategy = [&row](ZOT_Transport *t) -> ZOT_Wait_Strategy * {
    if (row.kind == Kind::ST)
      return new ZOT_Wait_On_Reactor(t);
    return new ZOT_Wait_On_Read(t);
  };
  Stream_Transport transport(sockets[0], parts);
  transport.opened_as(ZOT_CLIENT_ROLE);
  ZOT_Exclusive_TMS tms(&transport);
  IOP::ServiceContextList contexts;
  auto *rd = new ZOT_Synch_Reply_Dispatcher(nullptr, contexts, &lf);
  QEL_Intrusive_Auto_Ptr<ZOT_Reply_Dispatcher> held(rd);
  ZOT_Reply_Dispatcher::intrusive_remove_ref(rd);
  ASSERT_EQ(0, tms.bind_dispatcher(1, held));

  const QEL_Time_Value limit(0, 50000);
  std::unique_ptr<Late_Reply_Handler> late;
  if (row.peer == Peer::Replies_Late) {
    late.reset(new Late_Reply_Handler(
        reply_line[0], tms, Clock::now() + std::chrono::milliseconds(60)));
    ASSERT_EQ(
        0, reactor.register_handler(late.get(), QEL_Event_Handler::READ_MASK));
    reply_line.put();
  }
  if (row.peer == Peer::Closes)
    sockets.close(1);
  if (row.kind == Kind::RW) // reads block: no time limit needed
    ::fcntl(sockets[0], F_SETFL, ::fcntl(sockets[0], F_GETFL) & ~O_NONBLOCK);

  QEL_Time_Value left = limit;
  errno = 0;
  const int result = transport.wait_strategy()->wait(
      row.kind == Kind::ST ? &left : nullptr, *rd);
  const int error = errno;
  EXPECT_EQ(row.result, result) << row.name;
  if (row.result == -1) {
    EXPECT_EQ(row.error, error) << row.name;
  }
  EXPECT_EQ(row.closes, transport.closed.load()) << row.name;
  EXPECT_EQ(row.successful, rd->successful() != 0) << row.name;
  if (row.kind == Kind::ST) {
    EXPECT_EQ(QEL_Time_Value::zero, left) << row.name;
  }
  if (late)
    reactor.remove_handler(late.get(), QEL_Event_Handler::ALL_EVENTS_MASK |
                                           QEL_Event_Handler::DONT_CALL);
}

INSTANTIATE_TEST_SUITE_P(
    Strategies, Wait_Table,
    ::testing::Values(
        // The reactor's pass returned 0; the time is what ran out.
        Row{"ST time-out", Kind::ST, Peer::Silent, -1, ETIME, 0, false},
        // The reply came in the pass in which the time ran out: it counts.
        Row{"ST late reply", Kind::ST, Peer::Replies_Late, 1, 0, 0, true},
        // End of stream: the connection is closed and the wait fails.
        Row{"RW peer closes", Kind::RW, Peer::Closes, -1, ECONNRESET, 1,
            false}),
    [](const ::testing::TestParamInfo<Row> &info) {
      return std::to_string(info.index);
    });

// A client transport over a socket pair with a reactor and one kind of
// wait strategy.
template <class STRATEGY> struct Client {
  Client() {
    parts.reactor = &reactor;
    parts.make_wait_strategy = [](ZOT_Transport *t) -> ZOT_Wait_Strategy * {
      return new STRATEGY(t);
    };
    transport.reset(new qel_test::Socket_Transport(sockets[0], parts));
    transport->opened_as(ZOT_CLIENT_ROLE);
  }
  ZOT_Wait_Strategy &ws() { return *transport->wait_strategy(); }

  QEL_Reactor reactor;
  qel_test::Socket_Pair sockets;
  ZOT_Transport::Parts parts;
  std::unique_ptr<qel_test::Socket_Transport> transport;
};

// The handler is registered once: a second registration is not attempted.
TEST(Wait_Strategy, RegisteredHandlerIsNotRegisteredAgain) {
  Client<ZOT_Wait_On_Leader_Follower> client;
  ZOT_Wait_Strategy &ws = client.ws();
  EXPECT_EQ(0, ws.sending_request(nullptr, ZOT_Message_Semantics()));
  EXPECT_TRUE(ws.is_registered());
  EXPECT_EQ(1, ws.register_handler());
  EXPECT_EQ(0, client.transport->remove_handler());
  EXPECT_FALSE(ws.is_registered());
}

// A blocking-read wait keeps the handler out of the reactor except for a
// oneway on a plain client connection, and lets go of it afterwards.
TEST(Wait_Strategy, ReadWaitRegistersForOnewaysOnly) {
  Client<ZOT_Wait_On_Read> client;
  ZOT_Wait_Strategy &ws = client.ws();
  EXPECT_EQ(0, ws.register_handler());
  EXPECT_FALSE(ws.non_blocking());
  ws.sending_request(nullptr, ZOT_Message_Semantics()); // a twoway
  EXPECT_FALSE(ws.is_registered());
  ws.sending_request(
      nullptr, ZOT_Message_Semantics(ZOT_Message_Semantics::SEND_ONEWAY, 1));
  EXPECT_TRUE(ws.is_registered());
  ws.finished_request();
  EXPECT_FALSE(ws.is_registered());
}

} // namespace
