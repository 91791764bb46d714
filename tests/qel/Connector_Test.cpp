/*
 * Checks how a connector brings a service handler from connect() to one single end: activated,
 * closed, timed out or cancelled. The test handler counts these upcalls, so a second or a missing
 * one shows. A connect that cannot finish at once returns -1 with EWOULDBLOCK. Its handle then
 * stays in the connector's pending set and in the reactor until an event, a timer, cancel() or
 * close() ends it. Tests that need a connect to stay pending aim it at a listener with a full
 * accept queue. The last test lets completion in one thread race with cancel() in another.
 */
#include "qel/Connector.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/INET_Addr.h"
#include "qel/Reactor.h"
#include "qel/SOCK_Connector.h"
#include "qel/SOCK_Stream.h"
#include "qel/Svc_Handler.h"
#include "qel/Synch_Options.h"
#include "qel/TP_Reactor.h"
#include "support/Log_Capture.h"
#include "support/Loopback_Ports.h"
#include "support/Open_Handles.h"

namespace {

using qel_test::closed_port;
using qel_test::Full_Listener;

// Records every way a connect can end for it; never deletes itself.
class Handler : public QEL_Svc_Handler<QEL_SOCK_Stream, QEL_NULL_SYNCH> {
public:
  explicit Handler(QEL_Thread_Manager *thr_mgr = nullptr)
      : QEL_Svc_Handler(thr_mgr) {}
  // Counts last: a test thread that sees the count may end the handler.
  int open(void *arg) override {
    open_arg = arg;
    const int result = fail_open ? -1 : 0;
    ++opens;
    return result;
  }
  // Calls nothing in the base class, so the handle stays in the peer and tests can still ask for
  // it after the close.
  int close(unsigned long flags) override {
    closes.push_back(static_cast<int>(flags));
    return 0;
  }
  // The result is set by the test: with -1 the reactor goes on to call handle_close with the timer
  // mask.
  int handle_timeout(const QEL_Time_Value &, const void *arg) override {
    ++timeouts;
    timeout_arg = arg;
    return timeout_result;
  }
  int handle_close(int, unsigned long mask) override {
    close_masks.push_back(mask);
    return 0;
  }
  // How many ways it ended so far.
  int ends() const {
    // close_masks is left out, because handle_close follows a time-out that has already been
    // counted.
    return opens + static_cast<int>(closes.size()) + timeouts;
  }

  // Atomic because the race test waits for it in one thread while the reactor's thread calls open.
  std::atomic<int> opens{0};
  void *open_arg = nullptr;
  std::vector<int> closes;
  std::atomic<int> timeouts{0};
  const void *timeout_arg = nullptr;
  int timeout_result = 0;
  std::vector<unsigned long> close_masks;
  bool fail_open = false;
};

typedef QEL_Connector<Handler, QEL_SOCK_Connector> Connector;
typedef QEL_Strategy_Connector<Handler, QEL_SOCK_Connector> Strategy_Connector;

// Asks for a pending connect without a time limit, so only an event, cancel() or close() ends it.
const QEL_Synch_Options reactive(QEL_Synch_Options::USE_REACTOR);

// For a handle that is not open fcntl returns -1, which has all bits set, so the answer is false.
bool blocking(const Handler &h) {
  return (::fcntl(h.get_handle(), F_GETFL) & O_NONBLOCK) == 0;
}

class Connector_Test : public qel_test::Handle_Watch, public ::testing::Test {
protected:
  // Turns the reactor in slices of at most 100 ms until done() holds or the time is up. done() is
  // asked once more at the end, so a condition met in the last slice still counts.
  template <class F> bool run_until(F done, int seconds = 30) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
      QEL_Time_Value tv(0, 100000);
      reactor.handle_events(&tv);
    }
    return done();
  }
  bool registered(int handle) {
    QEL_Event_Handler *eh = reactor.find_handler(handle);
    // find_handler returns the handler with a reference added. It has to be given back here, or
    // each query would keep the handler alive longer.
    if (eh != nullptr)
      eh->remove_reference();
    return eh != nullptr;
  }

  // Declared before the connector, so it is destroyed after it. The connector holds a pointer to
  // it and needs it while closing.
  QEL_Reactor reactor;
  Connector connector{&reactor, 0};
};

TEST_F(Connector_Test, BlockingConnectActivatesWithTheConnectorAsArgument) {
  QEL_INET_Addr address;
  const int listener = qel_test::listen_loopback(address);
  ASSERT_NE(-1, listener);
  for (const int flags : {0, O_NONBLOCK}) {
    // The connector's flags decide the mode of the activated handler's socket: 0 leaves it
    // blocking, O_NONBLOCK does not.
    Connector c(&reactor, flags);
    Handler h;
    // connect takes the pointer by reference, because it can also fill in a handler of its own. A
    // given handler has to come back unchanged.
    Handler *sh = &h;
    ASSERT_EQ(0, c.connect(sh, address)) << errno;
    EXPECT_EQ(&h, sh);
    EXPECT_EQ(1, h.opens);
    EXPECT_EQ(static_cast<void *>(&c), h.open_arg);
    EXPECT_EQ(flags == 0, blocking(h));
    EXPECT_EQ(&reactor, h.reactor());
    EXPECT_TRUE(h.closes.empty());
  }
  ::close(listener);
}

TEST_F(Connector_Test, ImmediateFailuresCloseWithFlagsOneAndKeepErrno) {
  const QEL_INET_Addr refused = closed_port();
  Handler h;
  Handler *sh = &h;
  errno = 0;
  EXPECT_EQ(-1, connector.connect(sh, refused));
  EXPECT_EQ(ECONNREFUSED, errno);
  // Flags 1 tell the handler that the connect itself failed, before any activation was tried.
  EXPECT_EQ(std::vector<int>{1}, h.closes);
  EXPECT_EQ(0, h.opens);

  // An activation that fails closes the handler with flags 0.
  QEL_INET_Addr address;
  const int listener = qel_test::listen_loopback(address);
  ASSERT_NE(-1, listener);
  Handler refusing;
  // The connection is made this time and only open() fails, so close gets 0 instead of 1.
  refusing.fail_open = true;
  sh = &refusing;
  EXPECT_EQ(-1, connector.connect(sh, address));
  EXPECT_EQ(std::vector<int>{0}, refusing.closes);
  ::close(listener);
}

// Each pending connect ends once, by the way the table says; the handle
// leaves the pending set and the reactor.
TEST_F(Connector_Test, PendingConnectsEndOnceThroughTheReactor) {
  QEL_INET_Addr listening;
  const int listener = qel_test::listen_loopback(listening);
  ASSERT_NE(-1, listener);
  const QEL_INET_Addr refused = closed_port();
  // closes lists the flags expected: none for the listening port and a single 0 for the refused
  // one. A refusal that arrives through the reactor thus differs from an immediate failure, which
  // gives 1.
  struct Case {
    const QEL_INET_Addr *to;
    int opens;
    std::vector<int> closes;
  };
  for (const Case &c :
       {Case{&listening, 1, {}}, Case{&refused, 0, std::vector<int>{0}}}) {
    Handler h;
    Handler *sh = &h;
    errno = 0;
    ASSERT_EQ(-1, connector.connect(sh, *c.to, reactive));
    ASSERT_EQ(EWOULDBLOCK, errno) << "connect to 127.0.0.1 finished at once";
    const int handle = h.get_handle();
    EXPECT_EQ(0, connector.non_blocking_handles().find(handle));
    EXPECT_TRUE(registered(handle));
    EXPECT_TRUE(run_until([&] { return h.ends() > 0; }));
    EXPECT_EQ(c.opens, h.opens);
    EXPECT_EQ(c.closes, h.closes);
    EXPECT_TRUE(connector.non_blocking_handles().is_empty());
    if (c.opens == 1) {
      // The socket could not block while the connect was pending. Activation has put it back, as
      // the connector's flags are 0.
      EXPECT_TRUE(blocking(h));
      EXPECT_FALSE(registered(handle)); // Handler::open registers nothing
    }
    // Nothing more arrives for it.
    QEL_Time_Value tv(0, 20000);
    reactor.handle_events(&tv);
    EXPECT_EQ(1, h.ends());
  }
  ::close(listener);
}

// A connect into a full accept queue never completes: the time-out ends it
// once, after about the time asked for; a handler whose handle_timeout
// fails is also told through handle_close with the timer mask.
TEST_F(Connector_Test, PendingConnectTimesOutOnce) {
  Full_Listener full;
  // Without a full queue the connects below could complete, and the time-out would have nothing to
  // end.
  ASSERT_NE(-1, full.queued);
  int arg = 0;
  // Two seconds, with a pointer that has to come back unchanged as the argument of handle_timeout.
  const QEL_Synch_Options timed(QEL_Synch_Options::USE_REACTOR |
                                    QEL_Synch_Options::USE_TIMEOUT,
                                QEL_Time_Value(2), &arg);
  Handler quiet, failing;
  failing.timeout_result = -1;
  const auto start = std::chrono::steady_clock::now();
  for (Handler *h : {&quiet, &failing}) {
    Handler *sh = h;
    ASSERT_EQ(-1, connector.connect(sh, full.address, timed));
    ASSERT_EQ(EWOULDBLOCK, errno);
  }
  EXPECT_TRUE(
      run_until([&] { return quiet.timeouts + failing.timeouts == 2; }));
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  // Slightly below the two seconds, so that rounding in the clocks does not matter. The only upper
  // limit is the 30 seconds of run_until.
  EXPECT_GE(waited, 1.9);
  for (Handler *h : {&quiet, &failing}) {
    EXPECT_EQ(1, h->timeouts);
    EXPECT_EQ(&arg, h->timeout_arg);
    // A time-out takes the place of close(), so the handler is not told twice.
    EXPECT_TRUE(h->closes.empty());
    EXPECT_FALSE(registered(h->get_handle()));
  }
  EXPECT_TRUE(quiet.close_masks.empty());
  EXPECT_EQ(std::vector<unsigned long>{QEL_Event_Handler::TIMER_MASK},
            failing.close_masks);
  EXPECT_TRUE(connector.non_blocking_handles().is_empty());
}

// cancel() detaches and leaves the handler alone; a completion upcall that
// raced with it finds nothing to do.
TEST_F(Connector_Test, CancelDetachesOnceAndLaterEventsFindNothing) {
  Full_Listener full;
  ASSERT_NE(-1, full.queued);
  Handler h;
  Handler *sh = &h;
  EXPECT_EQ(-1, connector.cancel(&h)) << "nothing pending yet";
  ASSERT_EQ(-1, connector.connect(sh, full.address, reactive));
  ASSERT_EQ(EWOULDBLOCK, errno);
  // Holds a reference to the object that the reactor calls for the pending connect. The object
  // therefore outlives the cancel, and the upcalls can be made by hand below.
  QEL_Event_Handler_var nbch(reactor.find_handler(h.get_handle()));
  ASSERT_NE(nullptr, nbch.handler());

  EXPECT_EQ(0, connector.cancel(&h));
  EXPECT_EQ(-1, connector.cancel(&h));
  EXPECT_TRUE(connector.non_blocking_handles().is_empty());
  EXPECT_FALSE(registered(h.get_handle()));
  // These stand for upcalls that a reactor thread had already begun when cancel() came. Each finds
  // the connect gone and returns -1 without touching the handler.
  EXPECT_EQ(-1, nbch->handle_output(h.get_handle()));
  EXPECT_EQ(-1, nbch->handle_input(h.get_handle()));
  EXPECT_EQ(-1, nbch->handle_close(h.get_handle(),
                                   QEL_Event_Handler::ALL_EVENTS_MASK));
  EXPECT_EQ(0, h.ends());
  h.peer().close(); // the caller's, after a cancel
}

// A reactor that reports a failed connect by removing the handle with all
// events ends it as a failure: the handler closed with flags 0, once.
TEST_F(Connector_Test, RemovalWithAllEventsEndsAPendingConnectAsFailed) {
  Full_Listener full;
  ASSERT_NE(-1, full.queued);
  Handler h;
  Handler *sh = &h;
  ASSERT_EQ(-1, connector.connect(sh, full.address, reactive));
  ASSERT_EQ(EWOULDBLOCK, errno);
  QEL_Event_Handler_var nbch(reactor.find_handler(h.get_handle()));
  ASSERT_NE(nullptr, nbch.handler());
  EXPECT_EQ(-1,
            nbch->handle_close(h.get_handle(), QEL_Event_Handler::READ_MASK));
  EXPECT_EQ(0, h.ends()) << "only all events mean a failed connect";
  EXPECT_EQ(0, nbch->handle_close(h.get_handle(),
                                  QEL_Event_Handler::ALL_EVENTS_MASK));
  EXPECT_EQ(std::vector<int>{0}, h.closes);
  EXPECT_TRUE(connector.non_blocking_handles().is_empty());
  EXPECT_FALSE(registered(h.get_handle()));
  // The call before has already taken the pending connect, so a repeated one fails and closes
  // nothing a second time.
  EXPECT_EQ(-1, nbch->handle_close(h.get_handle(),
                                   QEL_Event_Handler::ALL_EVENTS_MASK));
  EXPECT_EQ(1, h.ends());
}

TEST_F(Connector_Test, CloseEndsEveryPendingConnectWithFlagsZero) {
  Full_Listener full;
  ASSERT_NE(-1, full.queued);
  Handler a, b;
  for (Handler *h : {&a, &b}) {
    Handler *sh = h;
    ASSERT_EQ(-1, connector.connect(sh, full.address, reactive));
    ASSERT_EQ(EWOULDBLOCK, errno);
  }
  EXPECT_EQ(2u, connector.non_blocking_handles().size());
  EXPECT_EQ(0, connector.close());
  EXPECT_TRUE(connector.non_blocking_handles().is_empty());
  for (Handler *h : {&a, &b}) {
    EXPECT_EQ(std::vector<int>{0}, h->closes);
    EXPECT_FALSE(registered(h->get_handle()));
  }
  EXPECT_EQ(0, connector.close());
}

TEST_F(Connector_Test, CloseDropsHandlesNoConnectStandsBehind) {
  qel_test::Quiet_Log log;
  // Puts a number into the set that belongs to no connect. close() has to drop it and log it, and
  // still empty the set.
  connector.non_blocking_handles().insert(1500);
  EXPECT_EQ(0, connector.close());
  EXPECT_TRUE(connector.non_blocking_handles().is_empty());
  EXPECT_NE(std::string::npos,
            log.text().find("Connector::close h 1500, no handler"))
      << log.text();
}

// The stack refuses a connect to the broadcast address at once
// (ENETUNREACH), where a refusal from a loopback port arrives later.
TEST_F(Connector_Test, ConnectNMarksFailuresAndCountsPendingAsDone) {
  Full_Listener full;
  ASSERT_NE(-1, full.queued);
  Handler refused_h, pending_h;
  Handler *handlers[] = {&refused_h, &pending_h};
  const QEL_INET_Addr remotes[] = {QEL_INET_Addr(80, "255.255.255.255"),
                                   full.address};
  // 7 is neither of the two results, so both entries must have been written by connect_n.
  char failed[2] = {7, 7};
  EXPECT_EQ(-1, connector.connect_n(2, handlers, remotes, failed, reactive));
  EXPECT_EQ(1, failed[0]);
  EXPECT_EQ(0, failed[1]);
  // Ends the pending connect while its handler still exists. The handlers are local and would be
  // destroyed before the fixture's connector.
  EXPECT_EQ(0, connector.close());
  EXPECT_EQ(0, connector.connect_n(0, handlers, remotes, nullptr, reactive));
}

// Without a reactor a connect in progress could never complete: it fails
// at once instead of reporting "pending" to a caller who would wait for
// ever.
TEST_F(Connector_Test, NoReactorMeansNoPendingConnect) {
  Full_Listener full;
  ASSERT_NE(-1, full.queued);
  Connector bare(nullptr, 0);
  Handler h;
  Handler *sh = &h;
  EXPECT_EQ(-1, bare.connect(sh, full.address, reactive));
  EXPECT_EQ(EINVAL, errno);
  // Counts as an immediate failure, hence flags 1 and nothing left in the pending set.
  EXPECT_EQ(std::vector<int>{1}, h.closes);
  EXPECT_TRUE(bare.non_blocking_handles().is_empty());
}

TEST_F(Connector_Test, MakesHeapHandlersWhenNoneIsGiven) {
  QEL_INET_Addr address;
  const int listener = qel_test::listen_loopback(address);
  ASSERT_NE(-1, listener);
  // A null pointer makes the connector allocate a handler and store it here. This Handler does not
  // delete itself on close, so the test has to.
  Handler *sh = nullptr;
  ASSERT_EQ(0, connector.connect(sh, address));
  ASSERT_NE(nullptr, sh);
  EXPECT_TRUE(sh->dynamic());
  delete sh;
  ::close(listener);

  char *text = nullptr;
  // Given a null pointer, info allocates the text, which the caller releases with delete[]. The
  // result 35 is its length without the terminator.
  EXPECT_EQ(35, connector.info(&text, 0));
  EXPECT_STREQ("QEL_Connector\t # connector factory\n", text);
  delete[] text;
  EXPECT_EQ(-1, connector.init(0, nullptr));
  EXPECT_EQ(-1, connector.suspend());
  EXPECT_EQ(-1, connector.resume());
}

// Counts what the strategy connector asks of its strategies.
struct Counting_Creation : QEL_Creation_Strategy<Handler> {
  explicit Counting_Creation(Handler *given) : given_(given) {}
  // Hands out the same handler at each call and ignores what sh held. The handler still belongs to
  // the test.
  int make_svc_handler(Handler *&sh) override {
    ++made;
    sh = given_;
    return 0;
  }
  Handler *given_;
  int made = 0;
};

TEST_F(Connector_Test, StrategyConnectorUsesGivenStrategiesAndOwnsItsOwn) {
  QEL_INET_Addr address;
  const int listener = qel_test::listen_loopback(address);
  ASSERT_NE(-1, listener);
  Handler h;
  Counting_Creation creation(&h);
  QEL_Concurrency_Strategy<Handler> nonblocking(O_NONBLOCK);
  // Two strategies are given and the connect strategy is left null, so the connector has to supply
  // that one itself.
  Strategy_Connector c(&reactor, &creation, nullptr, &nonblocking);
  EXPECT_EQ(&creation, c.creation_strategy());
  EXPECT_NE(nullptr, c.connect_strategy());
  EXPECT_EQ(&nonblocking, c.concurrency_strategy());

  // Null, so that the creation strategy is asked. With a handler given there would be nothing for
  // it to do.
  Handler *sh = nullptr;
  ASSERT_EQ(0, c.connect(sh, address));
  EXPECT_EQ(&h, sh);
  EXPECT_EQ(1, creation.made);
  EXPECT_EQ(static_cast<void *>(&c), h.open_arg);
  EXPECT_FALSE(blocking(h));

  // Closed, it has no strategies left: a connect is refused, not a crash.
  EXPECT_EQ(0, c.close());
  EXPECT_EQ(nullptr, c.creation_strategy());
  sh = nullptr;
  EXPECT_EQ(-1, c.connect(sh, address));
  EXPECT_EQ(EINVAL, errno);
  // Opened again, it makes its own.
  ASSERT_EQ(0, c.open(&reactor, 0));
  EXPECT_NE(nullptr, c.creation_strategy());
  ::close(listener);
}

// A pending connect that completes while another thread cancels it ends
// exactly once: activated, or cancelled, never both, never neither.
TEST(Connector_Race, CompletionAndCancelEndAConnectOnce) {
  // Declared before the reactor that points to it, so it is destroyed later.
  QEL_TP_Reactor impl;
  QEL_Reactor reactor(&impl);
  QEL_INET_Addr address;
  const int listener = qel_test::listen_loopback(address, 256);
  ASSERT_NE(-1, listener);
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop) {
      // At most 10 ms per turn, so the loop notices stop even when no events arrive.
      QEL_Time_Value tv(0, 10000);
      reactor.handle_events(&tv);
    }
  });
  int activated = 0, cancelled = 0;
  for (int i = 0; i < 200; ++i) {
    // Connector and handler last for one round only, so a round must not end while the loop thread
    // may still call the handler.
    Connector connector(&reactor, 0);
    Handler h;
    Handler *sh = &h;
    ASSERT_EQ(-1, connector.connect(sh, address, reactive));
    ASSERT_EQ(EWOULDBLOCK, errno);
    // The result says who ended the connect. With 0 it was detached and no open() follows;
    // otherwise the loop thread got to it first.
    const bool cancel_won = connector.cancel(&h) == 0;
    if (cancel_won) {
      ++cancelled;
    } else {
      // open() may still be running in the loop thread. It raises the count as its last access to
      // the handler, so after this wait the round can go on to destroy it.
      while (h.opens == 0)
        std::this_thread::yield();
      ++activated;
    }
    EXPECT_EQ(cancel_won ? 0 : 1, h.opens.load());
    EXPECT_TRUE(h.closes.empty());
    EXPECT_TRUE(connector.non_blocking_handles().is_empty());
    // Drain the accept queue as we go.
    const int accepted = ::accept(listener, nullptr, nullptr);
    if (accepted != -1)
      ::close(accepted);
  }
  // The thread uses the reactor and the stop flag, both local to this test, so it has to be joined
  // before they go out of scope.
  stop = true;
  loop.join();
  EXPECT_EQ(200, activated + cancelled);
  ::close(listener);
}

} // namespace
