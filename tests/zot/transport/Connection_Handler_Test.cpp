// The connection handler's shared upcall bodies over a real socket pair
// and a real thread-pool reactor: input that fails closes the connection
// once, in the order that keeps new invocations off it; closing after the
// ORB's shut-down finds the registration by the transport's id; input that
// must not be processed on this thread is deferred; socket options.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "qel/Reactor.h"
#include "qel/SOCK_Stream.h"
#include "qel/TP_Reactor.h"
#include "support/Broker_CDR.h"
#include "support/GIOP_Stream.h"
#include "support/Log_Capture.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Socket_Connection_Handler.h"
#include "support/Socket_Pair.h"
#include "zot/types/Debug.h"
#include "zot/transport/Base_Transport_Property.h"
#include "zot/transport/Exclusive_TMS.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/giop/GIOP_Message_Version.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/transport/LRU_Connection_Purging_Strategy.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Nested_Upcall_Guard.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/transport/Reply_Dispatcher.h"
#include "zot/transport/Transport_Cache_Manager_T.h"
#include "zot/transport/Wait_On_LF_No_Upcall.h"
#include "zot/transport/Wait_On_Leader_Follower.h"

namespace {

using qel_test::Socket_Connection_Handler;

// What the waiting call saw when it was told of the closure.
struct Closure_Seen {
  bool registered; // the handler still in the reactor
  bool connected;  // the transport still connected
};

class Recording_Dispatcher : public ZOT_Reply_Dispatcher {
public:
  explicit Recording_Dispatcher(std::function<Closure_Seen()> look)
      : look_(std::move(look)) {}
  int dispatch_reply(ZOT_Pluggable_Reply_Params &) override { return 1; }
  void reply_timed_out() override {}
  void connection_closed() override { seen.push_back(look_()); }

  std::vector<Closure_Seen> seen;

private:
  std::function<Closure_Seen()> look_;
};

class Connection_Handler : public ::testing::Test {
protected:
  explicit Connection_Handler(ZOT_ORB_Core *core = nullptr)
      : core_(core), lf_(nullptr), reactor_(&tp_) {
    parts_.reactor = &reactor_;
    parts_.leader_follower = &lf_;
    parts_.make_wait_strategy = [](ZOT_Transport *t) -> ZOT_Wait_Strategy * {
      return new ZOT_Wait_On_Leader_Follower(t);
    };
    parts_.make_mux_strategy =
        [](ZOT_Transport *t) -> ZOT_Transport_Mux_Strategy * {
      return new ZOT_Exclusive_TMS(t);
    };
    handler_ = new Socket_Connection_Handler(sp_[0], core, parts_);
    held_ = handler_;
  }

  ZOT_Transport &transport() { return *handler_->transport(); }

  bool registered(int handle) {
    return reactor_.handler(handle, QEL_Event_Handler::READ_MASK) == 0;
  }

  // Opens the connection and binds a call waiting for request 1.
  void open_with_waiting_call() {
    ASSERT_EQ(0, handler_->open_handler(nullptr));
    ASSERT_TRUE(transport().post_open(static_cast<size_t>(sp_[0])));
    ASSERT_EQ(0, transport().wait_strategy()->register_handler());
    const int handle = sp_[0];
    rd_ = new Recording_Dispatcher([this, handle] {
      return Closure_Seen{registered(handle), transport().is_connected()};
    });
    rd_held_ = ZOT_Transport_Mux_Strategy::Dispatcher_Ptr(rd_);
    ZOT_Reply_Dispatcher::intrusive_remove_ref(rd_);
    ASSERT_EQ(0, transport().tms()->bind_dispatcher(1, rd_held_));
  }

  // The transport's references (the handler's count).
  long references() {
    const long n = handler_->add_reference();
    handler_->remove_reference();
    return n - 1;
  }

  ZOT_ORB_Core *core_;
  qel_test::Socket_Pair sp_;
  // Outlives the reactor, whose closing closes a handler still in it.
  ZOT_Leader_Follower lf_;
  QEL_TP_Reactor tp_;
  QEL_Reactor reactor_;
  ZOT_Transport::Parts parts_;
  Socket_Connection_Handler *handler_;
  QEL_Event_Handler_var held_;
  Recording_Dispatcher *rd_ = nullptr;
  ZOT_Transport_Mux_Strategy::Dispatcher_Ptr rd_held_;
};

// The peer closes: the input upcall fails, which closes the connection
// once (the upcall itself returns 0, so the reactor does not close it
// again); the waiting call hears of it only after the handler left the
// reactor and the transport stopped being connected; every later close is
// ignored.
TEST_F(Connection_Handler, FailedInputClosesOnceBeforeTellingTheCalls) {
  open_with_waiting_call();
  ASSERT_EQ(ZOT_LF_Event::LFS_SUCCESS, handler_->state());
  sp_.close(1);
  QEL_Time_Value tv(30);
  ASSERT_EQ(1, reactor_.handle_events(tv));

  EXPECT_EQ(1, handler_->closings.load());
  ASSERT_EQ(1u, rd_->seen.size());
  EXPECT_FALSE(rd_->seen[0].registered);
  EXPECT_FALSE(rd_->seen[0].connected);
  EXPECT_FALSE(transport().wait_strategy()->is_registered());
  EXPECT_EQ(ZOT_LF_Event::LFS_CONNECTION_CLOSED, handler_->state());
  EXPECT_TRUE(handler_->successful()); // closed after being connected
  EXPECT_TRUE(handler_->is_closed());

  EXPECT_EQ(1, handler_->close_connection_eh(handler_));
  EXPECT_EQ(0, handler_->close_handler());
  EXPECT_EQ(1u, rd_->seen.size());
}

// close_handler comes first (the cache closing its entries): the waiters
// wake, and the reactor's close that follows does nothing.
TEST_F(Connection_Handler, CloseHandlerFirstMakesTheLaterCloseANoOp) {
  open_with_waiting_call();
  EXPECT_EQ(0, handler_->close_handler());
  EXPECT_EQ(ZOT_LF_Event::LFS_CONNECTION_CLOSED, handler_->state());
  EXPECT_EQ(1, handler_->close_connection());
  EXPECT_TRUE(registered(sp_[0])); // left to whoever closed the handler
  EXPECT_TRUE(rd_->seen.empty());
  reactor_.remove_handler(sp_[0], QEL_Event_Handler::ALL_EVENTS_MASK |
                                      QEL_Event_Handler::DONT_CALL);
}

// A pending non-blocking connect holds one transport reference, dropped
// once: by the open or by the close, whichever comes first.
TEST_F(Connection_Handler, PendingConnectReferenceIsDroppedOnce) {
  const long base = references();
  handler_->connection_pending(true);
  handler_->connection_pending(true);
  EXPECT_EQ(base + 1, references());
  EXPECT_EQ(0, handler_->shared_open());
  EXPECT_FALSE(handler_->connection_pending());
  EXPECT_EQ(0, handler_->close_handler());
  EXPECT_EQ(base, references());
}

// The reactor's close may come first (the connect failed, or the ORB shut
// down with the connect still pending): the later close_handler must still
// give back the pending connect's reference, or handler, transport and
// socket are never freed.
TEST_F(Connection_Handler,
       PendingReferenceIsDroppedWhenTheConnectionClosedFirst) {
  const long base = references();
  handler_->connection_pending(true);
  EXPECT_EQ(1, handler_->close_connection_eh(handler_));
  EXPECT_EQ(0, handler_->close_handler());
  EXPECT_FALSE(handler_->connection_pending());
  EXPECT_EQ(base, references());
}

// Output: an empty queue is done (0, the handle resumed); a write that
// fails is -1 with the handle left suspended, for the protocol handler
// to close the connection. (The message is queued as a oneway is while
// the connection is being made: on an open one it would be sent at once.)
TEST_F(Connection_Handler, OutputFailureLeavesTheHandleSuspended) {
  ASSERT_EQ(0, handler_->open_handler(nullptr));
  ASSERT_EQ(0, transport().wait_strategy()->register_handler());
  const int handle = sp_[0];
  ASSERT_EQ(0, reactor_.suspend_handler(handle));
  EXPECT_EQ(0, handler_->handle_output_eh(handle, handler_));
  EXPECT_EQ(0, tp_.is_suspended_i(handle));

  ZOT_OutputCDR &out = *transport().out_stream();
  ASSERT_TRUE(transport().messaging_object()->write_protocol_header(
      GIOP::Request, ZOT_GIOP_Message_Version(), out));
  ASSERT_TRUE(out.write_ulong(7));
  ASSERT_EQ(0, transport().format_queue_message(out, nullptr, nullptr));
  ASSERT_EQ(0, reactor_.suspend_handler(handle));
  EXPECT_EQ(-1, handler_->handle_output_eh(handle, handler_)); // ENOTCONN
  EXPECT_NE(0, tp_.is_suspended_i(handle));
  EXPECT_EQ(0, handler_->closings.load()); // the protocol handler's call
}

// Input that arrives while this thread's upcalls are suspended (an
// accepted connection under MT_NOUPCALL) is not read here: it is deferred
// on the leader/follower, and a deferral that cannot be made fails the
// upcall.
TEST(Connection_Handler_Defer, HeldBackInputIsDeferredOrFails) {
  struct Row {
    const char *name;
    bool with_leader_follower;
    int result;
  };
  const Row rows[] = {{"deferred", true, 0}, {"cannot defer", false, -1}};
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("defer"));
  for (const Row &row : rows) {
    qel_test::Socket_Pair sp;
    ZOT_Leader_Follower lf(nullptr);
    ZOT_Transport::Parts parts;
    if (row.with_leader_follower)
      parts.leader_follower = &lf;
    parts.make_wait_strategy = [](ZOT_Transport *t) -> ZOT_Wait_Strategy * {
      return new ZOT::Wait_On_LF_No_Upcall(t);
    };
    auto *handler = new Socket_Connection_Handler(sp[0], core.get(), parts);
    QEL_Event_Handler_var held(handler);
    handler->transport()->opened_as(ZOT_SERVER_ROLE);
    sp.put(12, 'G');
    {
      ZOT::Nested_Upcall_Guard suspended(handler->transport(), true);
      EXPECT_EQ(row.result, handler->handle_input(sp[0])) << row.name;
    }
    EXPECT_EQ(0, handler->closings.load()) << row.name;
    char c;
    EXPECT_EQ(1, ::recv(sp[0], &c, 1, MSG_DONTWAIT)) << row.name << ": read";
  }
}

// A handler whose transport was never made (its protocol's set-up failed)
// can still be closed, once, and refuses input, output and a thread loop.
TEST(Connection_Handler_Bare, WithoutATransportItOnlyCloses) {
  class Bare_Handler : public QEL_Event_Handler, public ZOT_Connection_Handler {
  public:
    Bare_Handler() : ZOT_Connection_Handler(nullptr) {}
    int handle_input(int h) override { return handle_input_eh(h, this); }
    int close_connection() override { return close_connection_eh(this); }
    int open_handler(void *) override { return 0; }
  } handler;
  EXPECT_EQ(-1, handler.handle_input(-1));
  EXPECT_EQ(-1, handler.handle_output_eh(-1, &handler));
  EXPECT_EQ(-1, handler.svc_i());
  EXPECT_EQ(1, handler.close_connection());
  EXPECT_EQ(ZOT_LF_Event::LFS_CONNECTION_CLOSED, handler.state());
  EXPECT_EQ(1, handler.close_connection());
  EXPECT_EQ(0, handler.close_handler());
}

// The cache sees the connection through its handler: every input upcall
// stamps it as just used (least recently used goes first when the cache
// purges), and closing the handler takes it out of the cache.
TEST(Connection_Handler_Cache, InputStampsTheEntryAndClosingPurgesIt) {
  ZOT::Transport_Cache_Manager cache(
      20, new ZOT_LRU_Connection_Purging_Strategy(8), 8, true);
  ZOT_IIOP_Endpoint endpoint("127.0.0.1", 2809, -1);
  ZOT_Base_Transport_Property descriptor(&endpoint);
  qel_test::Socket_Pair sp;
  ZOT_Transport::Parts parts;
  parts.transport_cache = &cache;
  auto *handler = new Socket_Connection_Handler(sp[0], nullptr, parts);
  QEL_Event_Handler_var held(handler);
  ZOT_Transport &transport = *handler->transport();
  ASSERT_TRUE(transport.post_open(static_cast<size_t>(sp[0])));
  ASSERT_EQ(0, cache.store_transport(&descriptor, &transport));
  const uint64_t stored = transport.purging_order();

  const qel_test::Bytes request =
      qel_test::Giop_Writer{}.with_id(qel_test::giop_request, 3);
  ASSERT_EQ(static_cast<ssize_t>(request.size()),
            ::write(sp[1], request.data(), request.size()));
  EXPECT_EQ(0, handler->handle_input(sp[0]));
  EXPECT_LT(stored, transport.purging_order());

  EXPECT_EQ(0, handler->close_handler());
  EXPECT_EQ(0u, cache.current_size());
  EXPECT_EQ(ZOT::ENTRY_UNKNOWN, cache.entry_state(transport.cache_map_entry()));
}

// Closing after the ORB shut down, when the handler no longer knows its
// handle: the registration is found by the transport's id (the handle the
// connection had when it opened), and the waiting call is still told.
class Connection_Handler_After_Shutdown : public Connection_Handler {
protected:
  Connection_Handler_After_Shutdown()
      : Connection_Handler(zot_test::make_core("closed")) {}
  ~Connection_Handler_After_Shutdown() override {
    rd_held_ = ZOT_Transport_Mux_Strategy::Dispatcher_Ptr();
    held_ = nullptr;
    core_->_decr_refcnt();
  }
};

TEST_F(Connection_Handler_After_Shutdown, RemovesTheRegistrationById) {
  open_with_waiting_call();
  core_->shutdown(false);
  ASSERT_TRUE(core_->has_shutdown());
  handler_->set_handle(-1);
  EXPECT_EQ(1, handler_->close_connection());
  EXPECT_FALSE(registered(sp_[0]));
  ASSERT_EQ(1u, rd_->seen.size());
  EXPECT_EQ(ZOT_LF_Event::LFS_CONNECTION_CLOSED, handler_->state());
}

// Sizes of 0 leave the buffers alone; close-on-exec is set in every case;
// a refusal is logged and accepted.
TEST(Connection_Handler_Socket_Option, SetsWhatIsAskedAndCloseOnExec) {
  struct Row {
    int send;
    int receive;
  };
  const Row rows[] = {{0, 0}, {16384, 0}, {0, 16384}, {16384, 32768}};
  auto size_of = [](int handle, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    ::getsockopt(handle, SOL_SOCKET, option, &value, &length);
    return value;
  };
  for (const Row &row : rows) {
    qel_test::Socket_Pair sp;
    const int snd = size_of(sp[0], SO_SNDBUF);
    const int rcv = size_of(sp[0], SO_RCVBUF);
    QEL_SOCK_Stream sock(sp[0]);
    EXPECT_EQ(0, ZOT_Connection_Handler::set_socket_option(sock, row.send,
                                                           row.receive));
    // The system doubles what it is given.
    EXPECT_EQ(row.send != 0 ? 2 * row.send : snd, size_of(sp[0], SO_SNDBUF));
    EXPECT_EQ(row.receive != 0 ? 2 * row.receive : rcv,
              size_of(sp[0], SO_RCVBUF));
    EXPECT_NE(0, ::fcntl(sp[0], F_GETFD) & FD_CLOEXEC);
  }
}

TEST(Connection_Handler_Socket_Option, RefusalIsLoggedAndAccepted) {
  int pipe_ends[2];
  ASSERT_EQ(0, ::pipe(pipe_ends));
  qel_test::Log_Capture capture;
  {
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    qel_test::Debug_Level level(1);
    QEL_SOCK_Stream sock(pipe_ends[0]);
    EXPECT_EQ(0, ZOT_Connection_Handler::set_socket_option(sock, 4096, 0));
  }
  EXPECT_NE(0, ::fcntl(pipe_ends[0], F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(1u, capture.texts.size());
  EXPECT_NE(std::string::npos,
            capture.texts[0].find("setting SO_SNDBUF failed"));
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

} // namespace
