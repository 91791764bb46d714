/*
 * Checks when a service handler deletes itself, how it joins and leaves a reactor, what it passes
 * to a connection recycler, and how the creation and concurrency strategies drive it. Handler
 * counts constructions, destructions and upcalls in one static tally, which the fixture resets
 * before a test and checks for zero survivors afterwards. Tests can therefore prove a deletion
 * without touching the deleted object. Recorder takes the recycler's place and logs the requests
 * that reach it.
 */
#include "qel/Svc_Handler.h"

#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Reactor.h"
#include "qel/SOCK_Stream.h"
#include "qel/Strategies_T.h"
#include "qel/Synch_Traits.h"
#include "qel/Time_Value.h"
#include "support/Log_Capture.h"
#include "support/Open_Handles.h"
#include "support/Socket_Pair.h"

namespace {

typedef QEL_Svc_Handler<QEL_SOCK_Stream, QEL_NULL_SYNCH> Base;

// Counts the handlers alive and what reached them.
struct Tally {
  int alive = 0;
  int inputs = 0;
  int opens = 0;
};

class Handler : public Base {
public:
  explicit Handler(QEL_Thread_Manager *thr_mgr = nullptr) : Base(thr_mgr) {
    ++tally().alive;
  }
  ~Handler() override { --tally().alive; }

  // Takes one byte without blocking. An empty socket or a closed peer gives -1, which tells the
  // reactor to drop the registration.
  int handle_input(int h) override {
    ++tally().inputs;
    char c;
    return ::recv(h, &c, 1, MSG_DONTWAIT) == 1 ? 0 : -1;
  }
  // Counts the attempt even when it is told to fail. A forced failure skips Base::open(), so
  // nothing gets registered.
  int open(void *arg) override {
    ++tally().opens;
    return fail_open ? -1 : Base::open(arg);
  }

  static Tally &tally() {
    static Tally t;
    return t;
  }
  bool fail_open = false;
};

// Records what the recycler is asked.
class Recorder : public QEL_Connection_Recycling_Strategy {
public:
  int purge(const void *act) override { return note("purge", act); }
  int cache(const void *act) override { return note("cache", act); }
  int recycle_state(const void *act, QEL_Recyclable_State s) override {
    state = s;
    return note("set", act);
  }
  QEL_Recyclable_State recycle_state(const void *) const override {
    return state;
  }
  int mark_as_closed(const void *act) override { return note("mark", act); }
  int mark_as_closed_i(const void *act) override { return note("mark", act); }
  int cleanup_hint(const void *act, void **holder) override {
    if (holder != nullptr)
      *holder = nullptr;
    return note("hint", act);
  }

  std::string calls;
  const void *last_act = nullptr;
  QEL_Recyclable_State state = QEL_RECYCLABLE_IDLE_AND_PURGABLE;

private:
  int note(const char *what, const void *act) {
    calls += std::string(what) + ";";
    last_act = act;
    // Neither 0 nor -1, so a test that sees 7 knows the handler handed back the recycler's own
    // answer.
    return 7;
  }
};

class Svc_Handler_Test : public ::testing::Test {
protected:
  void SetUp() override { Handler::tally() = Tally(); }
  void TearDown() override { EXPECT_EQ(0, Handler::tally().alive); }

  // Runs the reactor until `done` or a generous limit.
  template <class F> bool run_until(F done) {
    // At most 200 waits of 50 ms, about 10 seconds in all. The time value is built anew each round
    // because handle_events() gets a pointer to it and may change it.
    for (int i = 0; i < 200 && !done(); ++i) {
      QEL_Time_Value tv(0, 50000);
      reactor.handle_events(&tv);
    }
    return done();
  }

  QEL_Reactor reactor;
};

TEST_F(Svc_Handler_Test, OnlyHeapHandlersDeleteThemselvesOnClose) {
  Handler *heap = new Handler;
  EXPECT_TRUE(heap->dynamic());
  {
    Handler stack;
    EXPECT_FALSE(stack.dynamic()) << "the heap mark leaked to the next one";
    EXPECT_EQ(0, stack.close());
    // Two are alive: the heap handler and the stack one, whose close() must leave destruction to
    // the end of its scope.
    EXPECT_EQ(2, Handler::tally().alive) << "a stack handler deleted itself";
  }
  EXPECT_EQ(0, heap->close(0));
  EXPECT_EQ(0, Handler::tally().alive);

  // The nothrow form is a separate operator new, so it has to set the heap mark too.
  Handler *nothrow = new (std::nothrow) Handler;
  ASSERT_NE(nullptr, nothrow);
  EXPECT_TRUE(nothrow->dynamic());
  EXPECT_EQ(0, nothrow->handle_timeout(QEL_Time_Value::zero, nullptr));
  EXPECT_EQ(0, Handler::tally().alive);
}

TEST_F(Svc_Handler_Test, ReferenceCountedOrModuleHeldHandlersOutliveClose) {
  Handler *counted = new Handler;
  counted->reference_counting_policy().value(
      QEL_Event_Handler::Reference_Counting_Policy::ENABLED);
  EXPECT_EQ(0, counted->close());
  EXPECT_EQ(1, Handler::tally().alive);
  // With counting enabled close() leaves the object alone; giving up the last reference deletes
  // it.
  counted->remove_reference();
  EXPECT_EQ(0, Handler::tally().alive);

  Handler *held = new Handler;
  // Not a real module: the pointer serves only as a non-null value that makes destroy() hold back,
  // and it is cleared before the second try.
  held->module(reinterpret_cast<Base::task_type::MODULE *>(held));
  held->destroy();
  EXPECT_EQ(1, Handler::tally().alive);
  held->module(nullptr);
  held->destroy();
  EXPECT_EQ(0, Handler::tally().alive);
}

TEST_F(Svc_Handler_Test, OpenRegistersForInputWithItsReactor) {
  qel_test::Socket_Pair pair;
  ASSERT_TRUE(pair.ok());
  Handler *h = new Handler;
  // The pair gives up this descriptor; from now on the handler's stream closes it.
  h->set_handle(pair.release(0));
  h->reactor(&reactor);
  ASSERT_EQ(0, h->open(nullptr));
  QEL_Event_Handler *found = nullptr;
  ASSERT_EQ(0, reactor.handler(h->get_handle(), QEL_Event_Handler::READ_MASK,
                               &found));
  EXPECT_EQ(h, found);
  found->remove_reference();

  pair.put();
  EXPECT_TRUE(run_until([] { return Handler::tally().inputs == 1; }));
  delete h;
}

TEST_F(Svc_Handler_Test, OpenWithoutReactorSucceedsAndAFailedRegistrationLogs) {
  Handler bare;
  EXPECT_EQ(0, bare.open(nullptr));

  qel_test::Quiet_Log log;
  Handler closed_socket; // no handle: the reactor refuses it
  closed_socket.reactor(&reactor);
  EXPECT_EQ(-1, closed_socket.open(nullptr));
  EXPECT_NE(std::string::npos,
            log.text().find("unable to register client handler"))
      << log.text();
}

TEST_F(Svc_Handler_Test, DestructorLeavesTheReactorAndClosesTheStream) {
  // Taken before the pair exists, so the sets match at the end only if both sockets are closed:
  // one by the handler, the other by pair.close(1).
  const std::set<int> before = qel_test::open_handles();
  qel_test::Socket_Pair pair;
  ASSERT_TRUE(pair.ok());
  const int handle = pair.release(0);
  Handler *h = new Handler;
  h->set_handle(handle);
  h->reactor(&reactor);
  ASSERT_EQ(0, h->open(nullptr));
  ASSERT_NE(-1, reactor.schedule_timer(h, nullptr, QEL_Time_Value(0, 1000)));

  delete h;
  EXPECT_EQ(-1, reactor.handler(handle, QEL_Event_Handler::READ_MASK));
  pair.close(1);
  EXPECT_EQ(before, qel_test::open_handles()) << "the stream stayed open";
  // The timer went with the handler: nothing calls a deleted handler.
  QEL_Time_Value tv(0, 20000);
  // The timer was set for 1 ms and this wait lasts up to 20 ms, long enough for a leftover timer
  // to fire.
  reactor.handle_events(&tv);
}

TEST_F(Svc_Handler_Test, RecyclerSeesIdleStatePurgeAndHints) {
  Recorder recycler;
  int act = 0;
  Handler *h = new Handler;
  EXPECT_EQ(QEL_RECYCLABLE_UNKNOWN, h->recycle_state());
  EXPECT_EQ(0, h->recycle_state(QEL_RECYCLABLE_CLOSED));

  h->recycler(&recycler, &act);
  EXPECT_EQ(&recycler, h->recycler());
  EXPECT_EQ(&act, h->recycling_act());
  EXPECT_EQ(7, h->idle(0));
  EXPECT_EQ(7, h->recycle_state(QEL_RECYCLABLE_CLOSED));
  EXPECT_EQ(QEL_RECYCLABLE_CLOSED, h->recycle_state());
  void *holder = &act;
  h->cleanup_hint(&holder);
  EXPECT_EQ(nullptr, holder);
  EXPECT_EQ(1, Handler::tally().alive) << "idle with a recycler closed it";
  delete h;
  // idle() gives cache, the state change gives set, cleanup_hint() gives hint, and the destructor
  // gives purge. Reading the state leaves no entry.
  EXPECT_EQ("cache;set;hint;purge;", recycler.calls);
  EXPECT_EQ(&act, recycler.last_act);

  Handler *plain = new Handler;
  EXPECT_EQ(0, plain->idle(0)); // no recycler: idle closes
  EXPECT_EQ(0, Handler::tally().alive);
}

TEST_F(Svc_Handler_Test, NotAConfigurableService) {
  Handler h;
  char *text = nullptr;
  EXPECT_EQ(-1, h.init(0, nullptr));
  EXPECT_EQ(-1, h.fini());
  EXPECT_EQ(-1, h.info(&text, 0));
  EXPECT_EQ(0, h.recycle(nullptr));
}

// The framework strategies make, then activate.
TEST_F(Svc_Handler_Test, CreationAndConcurrencyStrategies) {
  QEL_Creation_Strategy<Handler> creation(nullptr, &reactor);
  Handler *made = nullptr;
  ASSERT_EQ(0, creation.make_svc_handler(made));
  ASSERT_NE(nullptr, made);
  EXPECT_TRUE(made->dynamic());
  EXPECT_EQ(&reactor, made->reactor());
  delete made;
  {
    Handler given;
    // A pointer that is already set is kept and its handler gets the reactor; the null one above
    // made the strategy allocate.
    Handler *kept = &given;
    ASSERT_EQ(0, creation.make_svc_handler(kept));
    EXPECT_EQ(&given, kept);
    EXPECT_EQ(&reactor, given.reactor());
  }

  struct Case {
    int flags;
    bool fail_open;
    int result;
    bool nonblocking;
  };
  for (const Case &c : {Case{O_NONBLOCK, false, 0, true},
                        Case{0, false, 0, false}, Case{0, true, -1, false}}) {
    qel_test::Socket_Pair pair;
    ASSERT_TRUE(pair.ok());
    Handler *h = new Handler;
    h->set_handle(pair.release(0));
    h->fail_open = c.fail_open;
    const int handle = h->get_handle();
    // Start in non-blocking mode, so a clear flag afterwards proves that activation with flags 0
    // removed it.
    if (c.flags == 0)
      ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK);
    QEL_Concurrency_Strategy<Handler> concurrency(c.flags);
    errno = 0;
    EXPECT_EQ(c.result, concurrency.activate_svc_handler(h, nullptr));
    if (c.result == 0) {
      EXPECT_EQ(c.nonblocking, (::fcntl(handle, F_GETFL) & O_NONBLOCK) != 0);
      EXPECT_EQ(1, Handler::tally().alive);
      delete h;
    } else {
      // Activation has already deleted the handler here, so a delete like the one above would free
      // it twice.
      EXPECT_EQ(0, Handler::tally().alive) << "a failed open was not closed";
    }
  }
}

} // namespace
