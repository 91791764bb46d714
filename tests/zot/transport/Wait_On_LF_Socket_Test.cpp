// Leader/follower waits through connection handlers on real sockets and
// the thread-pool reactor: two callers on one muxed connection each get
// their own reply, whoever leads; and under MT_NOUPCALL a request that
// arrives on an accepted connection while the only thread waits for its
// reply is deferred and served after that reply, by another upcall.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qel/Guard_T.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Reactor.h"
#include "qel/TP_Reactor.h"
#include "support/GIOP_Stream.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Socket_Connection_Handler.h"
#include "support/Socket_Pair.h"
#include "support/Synch_Call.h"
#include "zot/transport/Exclusive_TMS.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Muxed_TMS.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/ORB_Core_TSS_Resources.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/invocation/Synch_Reply_Dispatcher.h"
#include "zot/transport/Wait_On_LF_No_Upcall.h"
#include "zot/transport/Wait_On_Leader_Follower.h"
#include "zot/transport/Wait_On_Read.h"

namespace {

using qel_test::Giop_Writer;
using qel_test::Socket_Connection_Handler;

void write_message(int handle, const qel_test::Bytes &m) {
  ASSERT_EQ(static_cast<ssize_t>(m.size()),
            ::write(handle, m.data(), m.size()));
}

// The reply's way from the input path to the waiting call, as the GIOP
// layer will take it: the recorded reply goes to the mux strategy.
void deliver_replies(Socket_Connection_Handler &handler) {
  ZOT_Transport *const transport = handler.transport();
  handler.socket_transport().messaging().on_dispatch =
      [transport](const qel_test::Dispatched &d) {
        if (d.type != qel_test::giop_reply)
          return;
        ZOT_OutputCDR out;
        ZOT_InputCDR in(out);
        ZOT_Pluggable_Reply_Params params;
        params.request_id_ = d.id;
        params.input_cdr_ = &in;
        EXPECT_EQ(1, transport->tms()->dispatch_reply(params));
      };
}

using Call = qel_test::Synch_Call;

class LF_Socket_Wait : public ::testing::Test {
protected:
  LF_Socket_Wait()
      : core_(zot_test::make_core("lf_socket")), reactor_(&tp_),
        lf_(nullptr, nullptr, lf_parts()) {
    parts_.reactor = &reactor_;
    parts_.leader_follower = &lf_;
  }
  ~LF_Socket_Wait() override {
    drop_connections();
    held_.clear();
  }
  // Out of the reactor, before a case's sockets close and their handle
  // numbers are reused.
  void drop_connections() {
    for (Socket_Connection_Handler *h : handlers_)
      reactor_.remove_handler(h, QEL_Event_Handler::ALL_EVENTS_MASK |
                                     QEL_Event_Handler::DONT_CALL);
    handlers_.clear();
  }
  ZOT_Leader_Follower::Parts lf_parts() {
    ZOT_Leader_Follower::Parts parts;
    parts.get_reactor = [this] { return &reactor_; };
    return parts;
  }
  Socket_Connection_Handler &connection(int handle, ZOT_Connection_Role role) {
    auto *handler = new Socket_Connection_Handler(handle, core_.get(), parts_);
    handlers_.push_back(handler);
    held_.emplace_back(handler);
    handler->transport()->opened_as(role);
    EXPECT_EQ(0, handler->transport()->wait_strategy()->register_handler());
    return *handler;
  }
  // A client's connection on which its peer may call back: this side
  // sent its listen points (bidirectional GIOP), else a request on it is
  // refused.
  Socket_Connection_Handler &callback_connection(int handle) {
    Socket_Connection_Handler &handler = connection(handle, ZOT_CLIENT_ROLE);
    handler.transport()->bidirectional_flag(1);
    return handler;
  }

  // The default client's connections: leader/follower waits, muxed.
  void use_lf_muxed() {
    parts_.make_wait_strategy = [](ZOT_Transport *t) -> ZOT_Wait_Strategy * {
      return new ZOT_Wait_On_Leader_Follower(t);
    };
    parts_.make_mux_strategy =
        [](ZOT_Transport *t) -> ZOT_Transport_Mux_Strategy * {
      return new ZOT_Muxed_TMS(t, new QEL_Lock_Adapter<QEL_Thread_Mutex>, 16);
    };
  }
  // The wait for `call`, bound to request id 1 on `client`: its result.
  int wait_for(Socket_Connection_Handler &client, Call &call,
               QEL_Time_Value limit = QEL_Time_Value(30)) {
    EXPECT_EQ(0, client.transport()->tms()->bind_dispatcher(1, call.held));
    return client.transport()->wait_strategy()->wait(&limit, *call.rd);
  }

  ZOT_ORB_Core_Auto_Ptr core_;
  QEL_TP_Reactor tp_;
  QEL_Reactor reactor_;
  ZOT_Leader_Follower lf_;
  ZOT_Transport::Parts parts_;
  std::vector<Socket_Connection_Handler *> handlers_;
  std::vector<QEL_Event_Handler_var> held_;
};

// The only waiter, on a reactor that watches its connection alone, reads
// the connection itself: the reactor makes no upcall. A request that comes
// first (a bidirectional callback on the connection) is served on the
// waiting thread when the reply comes only once it was served; when both
// come in one read, the reply is handed to the reactor (the handle
// suspended, as the reactor's upcall has it) and the caller's event loop
// serves it.
TEST_F(LF_Socket_Wait, LoneWaiterReadsItsConnectionItself) {
  const struct {
    const char *name;
    bool request_first;
    bool reply_in_same_read; // else the request's dispatch sends it
    int reactor_inputs;
  } cases[] = {
      {"reply alone", false, true, 0},
      {"request then reply in one read", true, true, 1},
      {"reply sent once the request was served", true, false, 0},
  };
  use_lf_muxed();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    qel_test::Socket_Pair sp;
    Socket_Connection_Handler &client = callback_connection(sp[0]);
    deliver_replies(client);
    std::vector<std::string> seen; // the waiting thread's alone
    auto &on_dispatch = client.socket_transport().messaging().on_dispatch;
    on_dispatch = [&, deliver = on_dispatch](const qel_test::Dispatched &d) {
      if (d.type != qel_test::giop_request) {
        seen.push_back("reply");
        deliver(d);
        return;
      }
      seen.push_back("request");
      if (!c.reply_in_same_read)
        write_message(sp[1], Giop_Writer{}.with_id(qel_test::giop_reply, 1));
    };
    qel_test::Bytes input;
    if (c.request_first)
      input = Giop_Writer{}.with_id(qel_test::giop_request, 7);
    if (c.reply_in_same_read)
      qel_test::append(input, Giop_Writer{}.with_id(qel_test::giop_reply, 1));
    write_message(sp[1], input);
    const unsigned long lone_before = lf_.lone_reads();

    Call call(lf_);
    EXPECT_NE(-1, wait_for(client, call));
    EXPECT_TRUE(call.rd->successful());
    const std::vector<std::string> expected =
        c.request_first ? std::vector<std::string>{"request", "reply"}
                        : std::vector<std::string>{"reply"};
    EXPECT_EQ(expected, seen);
    EXPECT_LT(lone_before, lf_.lone_reads());
    EXPECT_EQ(c.reactor_inputs, client.reactor_inputs.load());
    // Nothing is left suspended.
    EXPECT_EQ(0, tp_.is_suspended_i(sp[0]));
    drop_connections();
  }
}

// A caller whose reactor has more to watch runs the event loop, which
// serves the request that arrives on another connection while it waits;
// so does one whose reactor gets another connection while it reads alone
// (a registration wakes it): the reply comes only once that request was
// served.
TEST_F(LF_Socket_Wait, RequestOnAnotherConnectionIsServedWhileTheCallerWaits) {
  const struct {
    const char *name;
    bool registered_during_wait;
  } cases[] = {
      {"other connection registered before the wait", false},
      {"other connection registered while the caller reads alone", true},
  };
  use_lf_muxed();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    qel_test::Socket_Pair to_client, to_server;
    Socket_Connection_Handler &client = callback_connection(to_client[0]);
    deliver_replies(client);
    std::promise<void> first_request_served;
    auto &on_reply = client.socket_transport().messaging().on_dispatch;
    on_reply = [&, deliver = on_reply](const qel_test::Dispatched &d) {
      if (d.type == qel_test::giop_request)
        first_request_served.set_value();
      else
        deliver(d);
    };
    std::thread other;
    auto open_server = [&] {
      Socket_Connection_Handler &server =
          connection(to_server[0], ZOT_SERVER_ROLE);
      server.socket_transport().messaging().on_dispatch =
          [&](const qel_test::Dispatched &) {
            write_message(to_client[1],
                          Giop_Writer{}.with_id(qel_test::giop_reply, 1));
          };
      write_message(to_server[1],
                    Giop_Writer{}.with_id(qel_test::giop_request, 9));
    };
    const unsigned long lone_before = lf_.lone_reads();
    if (c.registered_during_wait) {
      // A first request keeps the caller reading alone; once it was
      // served, another thread registers the server connection.
      write_message(to_client[1],
                    Giop_Writer{}.with_id(qel_test::giop_request, 5));
      other = std::thread([&, served = first_request_served.get_future()] {
        served.wait();
        open_server();
      });
    } else {
      open_server();
    }

    Call call(lf_);
    EXPECT_NE(-1, wait_for(client, call));
    EXPECT_TRUE(call.rd->successful());
    if (other.joinable())
      other.join();
    if (c.registered_during_wait) {
      EXPECT_LT(lone_before, lf_.lone_reads());
    } else {
      EXPECT_EQ(lone_before, lf_.lone_reads());
      EXPECT_LE(1, client.reactor_inputs.load());
    }
    drop_connections();
  }
}

// Reading alone, the caller's wait still ends when its time runs out, and
// when the peer closes the connection.
TEST_F(LF_Socket_Wait, LoneWaitEndsOnTimeOutAndOnClosing) {
  const struct {
    const char *name;
    bool peer_closes;
  } cases[] = {{"time-out", false}, {"peer closes", true}};
  use_lf_muxed();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    qel_test::Socket_Pair sp;
    Socket_Connection_Handler &client = connection(sp[0], ZOT_CLIENT_ROLE);
    deliver_replies(client);
    if (c.peer_closes)
      sp.close(1);
    Call call(lf_);
    errno = 0;
    // Only the time-out case waits this long.
    const QEL_Time_Value limit =
        c.peer_closes ? QEL_Time_Value(30) : QEL_Time_Value(0, 50000);
    EXPECT_EQ(-1, wait_for(client, call, limit));
    if (!c.peer_closes) {
      EXPECT_EQ(ETIME, errno);
    }
    EXPECT_FALSE(call.rd->successful());
    EXPECT_EQ(c.peer_closes ? 1 : 0, client.closings.load());
    EXPECT_EQ(0, client.reactor_inputs.load());
    drop_connections();
  }
}

// Both replies arrive in one read, the later request's first: one caller
// leads and reads, the other follows or finds its reply done, and each
// wait ends with its own reply.
TEST_F(LF_Socket_Wait, TwoCallersOnAMuxedConnectionGetTheirOwnReplies) {
  parts_.make_wait_strategy = [](ZOT_Transport *t) -> ZOT_Wait_Strategy * {
    return new ZOT_Wait_On_Leader_Follower(t);
  };
  parts_.make_mux_strategy =
      [](ZOT_Transport *t) -> ZOT_Transport_Mux_Strategy * {
    return new ZOT_Muxed_TMS(t, new QEL_Lock_Adapter<QEL_Thread_Mutex>, 16);
  };
  qel_test::Socket_Pair sp;
  Socket_Connection_Handler &client = connection(sp[0], ZOT_CLIENT_ROLE);
  deliver_replies(client);
  Call first(lf_), second(lf_);
  ZOT_Transport_Mux_Strategy &tms = *client.transport()->tms();
  ASSERT_EQ(0, tms.bind_dispatcher(1, first.held));
  ASSERT_EQ(0, tms.bind_dispatcher(2, second.held));
  qel_test::Bytes replies = Giop_Writer{}.with_id(qel_test::giop_reply, 2);
  qel_test::append(replies, Giop_Writer{}.with_id(qel_test::giop_reply, 1));
  write_message(sp[1], replies);

  int results[2] = {-2, -2};
  auto wait = [&](Call &call, int &result) {
    QEL_Time_Value tv(30); // only detects a hang
    result = client.transport()->wait_strategy()->wait(&tv, *call.rd);
  };
  std::thread other(wait, std::ref(second), std::ref(results[1]));
  wait(first, results[0]);
  other.join();
  EXPECT_NE(-1, results[0]);
  EXPECT_NE(-1, results[1]);
  EXPECT_TRUE(first.rd->successful());
  EXPECT_TRUE(second.rd->successful());
  EXPECT_FALSE(tms.has_request());
}

// Spins (yielding) until the group's counters, read under its lock, say
// so: how the tests below know who leads and who follows.
template <class Pred> void until_group(ZOT_Leader_Follower &lf, Pred pred) {
  for (;;) {
    {
      QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
      if (pred(lf))
        return;
    }
    std::this_thread::yield();
  }
}

// The reader alone changes its own event without the leader/follower lock,
// but not another caller's: a caller that joins while the first reads
// alone follows, and the reply the reader reads for it must wake it.
TEST_F(LF_Socket_Wait, FollowerJoiningALoneReaderIsWokenByItsReply) {
  use_lf_muxed();
  qel_test::Socket_Pair sp;
  Socket_Connection_Handler &client = connection(sp[0], ZOT_CLIENT_ROLE);
  deliver_replies(client);
  ZOT_Transport_Mux_Strategy &tms = *client.transport()->tms();
  for (CORBA::ULong round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Call lone(lf_), joining(lf_);
    const CORBA::ULong lone_id = 2 * round + 1, joining_id = 2 * round + 2;
    ASSERT_EQ(0, tms.bind_dispatcher(lone_id, lone.held));
    ASSERT_EQ(0, tms.bind_dispatcher(joining_id, joining.held));
    const unsigned long lone_before = lf_.lone_reads();
    auto wait = [&](Call &call, int &result) {
      QEL_Time_Value tv(30); // only detects a hang
      result = client.transport()->wait_strategy()->wait(&tv, *call.rd);
    };
    int results[2] = {-2, -2};
    std::thread reader(wait, std::ref(lone), std::ref(results[0]));
    // The only client leads, and so reads alone.
    until_group(lf_, [](ZOT_Leader_Follower &g) {
      return g.clients() == 1 && g.leaders() == 1;
    });
    std::thread follower(wait, std::ref(joining), std::ref(results[1]));
    until_group(lf_, [](ZOT_Leader_Follower &g) {
      return g.clients() == 2 && !g.follower_set_empty();
    });
    write_message(sp[1],
                  Giop_Writer{}.with_id(qel_test::giop_reply, joining_id));
    follower.join();
    EXPECT_NE(-1, results[1]);
    EXPECT_TRUE(joining.rd->successful());
    write_message(sp[1], Giop_Writer{}.with_id(qel_test::giop_reply, lone_id));
    reader.join();
    EXPECT_NE(-1, results[0]);
    EXPECT_TRUE(lone.rd->successful());
    EXPECT_LE(lone_before + 2, lf_.lone_reads()); // both read alone
  }
  EXPECT_FALSE(tms.has_request());
}

// A connection closing on another thread tells the dispatcher of an
// exclusive connection while its caller reads the reply itself (alone in
// the leader/follower group, or through the read-wait strategy): the one
// change under the lock, the other without it. Whichever comes first
// decides, once: a call that ended with its reply keeps it.
TEST_F(LF_Socket_Wait, ClosureRacingTheCallersOwnReadDecidesOnce) {
  using Make_Wait = ZOT_Wait_Strategy *(*)(ZOT_Transport *);
  const struct {
    const char *name;
    Make_Wait make_wait;
    bool leads; // the caller leads the group while it reads
  } cases[] = {
      {"alone in the group",
       [](ZOT_Transport *t) -> ZOT_Wait_Strategy * {
         return new ZOT_Wait_On_Leader_Follower(t);
       },
       true},
      {"read-wait",
       [](ZOT_Transport *t) -> ZOT_Wait_Strategy * {
         return new ZOT_Wait_On_Read(t);
       },
       false},
  };
  parts_.make_mux_strategy =
      [](ZOT_Transport *t) -> ZOT_Transport_Mux_Strategy * {
    return new ZOT_Exclusive_TMS(t);
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    parts_.make_wait_strategy = c.make_wait;
    constexpr int rounds = 50;
    int replies = 0;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(round);
      qel_test::Socket_Pair sp;
      Socket_Connection_Handler &client = connection(sp[0], ZOT_CLIENT_ROLE);
      deliver_replies(client);
      ZOT_Transport_Mux_Strategy &tms = *client.transport()->tms();
      Call call(lf_);
      ASSERT_EQ(0, tms.bind_dispatcher(1, call.held));
      int result = -2;
      bool successful_on_return = false;
      std::atomic<bool> waiting{false};
      std::thread reader([&] {
        waiting = true;
        QEL_Time_Value tv(30); // only detects a hang
        result = client.transport()->wait_strategy()->wait(&tv, *call.rd);
        successful_on_return = call.rd->successful() != 0;
      });
      if (c.leads)
        until_group(lf_, [](ZOT_Leader_Follower &g) {
          return g.clients() == 1 && g.leaders() == 1;
        });
      while (!waiting)
        std::this_thread::yield();
      std::thread closer([&] { tms.connection_closed(); });
      write_message(sp[1], Giop_Writer{}.with_id(qel_test::giop_reply, 1));
      closer.join();
      reader.join();
      EXPECT_EQ(result != -1, successful_on_return);
      EXPECT_EQ(successful_on_return, call.rd->successful() != 0);
      EXPECT_EQ(successful_on_return ? ZOT_LF_Event::LFS_SUCCESS
                                     : ZOT_LF_Event::LFS_FAILURE,
                call.rd->state());
      replies += successful_on_return ? 1 : 0;
      drop_connections();
    }
    // Both outcomes are possible; this shows how the races went.
    RecordProperty(std::string("replies_") + (c.leads ? "lf" : "read"),
                   replies);
  }
}

// Tells when input was held back on this thread.
class Deferring_Wait : public ZOT::Wait_On_LF_No_Upcall {
public:
  using Wait_On_LF_No_Upcall::Wait_On_LF_No_Upcall;
  int defer_upcall(QEL_Event_Handler *eh) override {
    const int result = Wait_On_LF_No_Upcall::defer_upcall(eh);
    if (on_defer)
      on_defer();
    return result;
  }
  std::function<void()> on_defer;
};

TEST_F(LF_Socket_Wait, NoUpcallWaitServesTheRequestAfterItsReply) {
  parts_.make_wait_strategy = [](ZOT_Transport *t) -> ZOT_Wait_Strategy * {
    return new Deferring_Wait(t);
  };
  parts_.make_mux_strategy =
      [](ZOT_Transport *t) -> ZOT_Transport_Mux_Strategy * {
    return new ZOT_Exclusive_TMS(t);
  };
  qel_test::Socket_Pair to_server, to_client;
  Socket_Connection_Handler &server = connection(to_server[0], ZOT_SERVER_ROLE);
  Socket_Connection_Handler &client = connection(to_client[0], ZOT_CLIENT_ROLE);
  deliver_replies(client);

  std::vector<std::string> seen; // one thread: no lock needed
  auto upcalls_suspended = [this] {
    return core_->get_tss_resources()
        ->upcalls_temporarily_suspended_on_this_thread_;
  };
  server.socket_transport().messaging().on_dispatch =
      [&](const qel_test::Dispatched &) {
        seen.push_back(upcalls_suspended() ? "request while suspended"
                                           : "request");
      };
  auto &on_reply = client.socket_transport().messaging().on_dispatch;
  on_reply = [&, deliver = on_reply](const qel_test::Dispatched &d) {
    seen.push_back("reply");
    deliver(d);
  };
  // The reply comes once the request has been held back.
  static_cast<Deferring_Wait *>(server.transport()->wait_strategy())->on_defer =
      [&] {
        seen.push_back("deferred");
        write_message(to_client[1],
                      Giop_Writer{}.with_id(qel_test::giop_reply, 1));
      };

  Call call(lf_);
  ASSERT_EQ(0, client.transport()->tms()->bind_dispatcher(1, call.held));
  write_message(to_server[1], Giop_Writer{}.with_id(qel_test::giop_request, 5));
  QEL_Time_Value tv(30); // only detects a hang
  EXPECT_NE(-1, client.transport()->wait_strategy()->wait(&tv, *call.rd));
  EXPECT_TRUE(call.rd->successful());
  EXPECT_EQ((std::vector<std::string>{"deferred", "reply"}), seen);

  // The leader handed the held-back input to the reactor: the next pass
  // serves it, with upcalls allowed.
  QEL_Time_Value pass(30);
  EXPECT_LE(1, reactor_.handle_events(pass));
  EXPECT_EQ((std::vector<std::string>{"deferred", "reply", "request"}), seen);
}

} // namespace
