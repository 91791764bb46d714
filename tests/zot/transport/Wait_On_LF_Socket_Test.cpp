// Leader/follower waits through connection handlers on real sockets and
// the thread-pool reactor: two callers on one muxed connection each get
// their own reply, whoever leads; and under MT_NOUPCALL a request that
// arrives on an accepted connection while the only thread waits for its
// reply is deferred and served after that reply, by another upcall.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qel/Lock_Adapter_T.h"
#include "qel/Reactor.h"
#include "qel/TP_Reactor.h"
#include "support/GIOP_Stream.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Socket_Connection_Handler.h"
#include "support/Socket_Pair.h"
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

struct Call {
  explicit Call(ZOT_Leader_Follower &lf)
      : rd(new ZOT_Synch_Reply_Dispatcher(nullptr, contexts, &lf)), held(rd) {
    ZOT_Reply_Dispatcher::intrusive_remove_ref(rd);
  }
  IOP::ServiceContextList contexts;
  ZOT_Synch_Reply_Dispatcher *rd;
  ZOT_Transport_Mux_Strategy::Dispatcher_Ptr held;
};

class LF_Socket_Wait : public ::testing::Test {
protected:
  LF_Socket_Wait()
      : core_(zot_test::make_core("lf_socket")), reactor_(&tp_),
        lf_(nullptr, nullptr, lf_parts()) {
    parts_.reactor = &reactor_;
    parts_.leader_follower = &lf_;
  }
  ~LF_Socket_Wait() override {
    for (Socket_Connection_Handler *h : handlers_)
      reactor_.remove_handler(h, QEL_Event_Handler::ALL_EVENTS_MASK |
                                     QEL_Event_Handler::DONT_CALL);
    held_.clear();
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

  ZOT_ORB_Core_Auto_Ptr core_;
  QEL_TP_Reactor tp_;
  QEL_Reactor reactor_;
  ZOT_Leader_Follower lf_;
  ZOT_Transport::Parts parts_;
  std::vector<Socket_Connection_Handler *> handlers_;
  std::vector<QEL_Event_Handler_var> held_;
};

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
