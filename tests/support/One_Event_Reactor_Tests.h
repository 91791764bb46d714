#ifndef QEL_TEST_SUPPORT_ONE_EVENT_REACTOR_TESTS_H
#define QEL_TEST_SUPPORT_ONE_EVENT_REACTOR_TESTS_H

// The behaviour the reactors that dispatch one event per call and let any
// thread lead (the thread-pool and epoll reactors) share: type-parameterized
// tests, instantiated by each reactor's test program with
// INSTANTIATE_TYPED_TEST_SUITE_P(Name, One_Event_Reactor, REACTOR).

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/Eventually.h"
#include "support/Latch.h"
#include "support/Mask_Changes.h"
#include "support/Reactor_Harness.h"

namespace qel_test {

// Its first input upcall changes its masks as `change` says, ending with
// input wanted again, and then stays inside until the test lets it go;
// it never reads there, so the handle stays readable. Every upcall notes
// how many upcalls of this handler run at once; a later one reads the
// byte. It resumes its handle itself when `resume_flag` says so.
class Remasking_Handler : public QEL_Event_Handler {
public:
  Remasking_Handler(QEL_Reactor_Impl &reactor, int handle,
                    const Mask_Change &change, int resume_flag)
      : reactor_(reactor), handle_(handle), change_(change),
        resume_flag_(resume_flag) {}
  int get_handle() const override { return handle_; }
  int resume_handler() override { return resume_flag_; }
  int handle_input(int h) override {
    const int now = ++inside_;
    for (int seen = most.load(); now > seen;)
      most.compare_exchange_weak(seen, now);
    if (++entries_ == 1) {
      changed = change_.apply(reactor_, this);
      remasked.count_down();
      let_go.wait();
    } else {
      char c;
      if (::recv(h, &c, 1, MSG_DONTWAIT) == 1)
        served_again.count_down();
    }
    --inside_;
    if (resume_flag_ != 0)
      reactor_.resume_handler(h);
    return 0;
  }

  std::atomic<int> most{0};
  std::atomic<bool> changed{false};
  Latch remasked{1}, let_go{1}, served_again{1};

private:
  QEL_Reactor_Impl &reactor_;
  int handle_;
  const Mask_Change &change_;
  const int resume_flag_;
  std::atomic<int> inside_{0}, entries_{0};
};

// Readable until its second upcall, which reads the byte: proof that a
// loop thread chose it, came back to the reactor and chose it again.
class Chosen_Twice : public QEL_Event_Handler {
public:
  explicit Chosen_Twice(int handle) : handle_(handle) {}
  int get_handle() const override { return handle_; }
  int handle_input(int h) override {
    char c;
    if (++calls_ == 2 && ::recv(h, &c, 1, MSG_DONTWAIT) == 1)
      done.count_down();
    return 0;
  }
  Latch done{1};

private:
  int handle_;
  std::atomic<int> calls_{0};
};

// Its handle is always writable: counts its output upcalls and the most
// that ran at once. Each one gives up the processor while inside, so that
// a second one running beside it would be seen.
class Overlap_Counter : public QEL_Event_Handler {
public:
  explicit Overlap_Counter(int handle) : handle_(handle) {}
  int get_handle() const override { return handle_; }
  int handle_output(int) override {
    const int now = ++inside_;
    for (int seen = most.load(); now > seen;)
      most.compare_exchange_weak(seen, now);
    std::this_thread::yield();
    --inside_;
    ++calls;
    return 0;
  }
  std::atomic<int> most{0}, calls{0};

private:
  int handle_;
  std::atomic<int> inside_{0};
};

template <class REACTOR> class One_Event_Reactor : public ::testing::Test {
protected:
  typedef QEL_Event_Handler EH;
  void SetUp() override { ASSERT_TRUE(reactor.initialized()); }
  // One call that must dispatch one event within `seconds`.
  int run(int seconds = 5) {
    QEL_Time_Value tv(seconds);
    return reactor.handle_events(tv);
  }
  int poll() {
    QEL_Time_Value tv = QEL_Time_Value::zero;
    return reactor.handle_events(tv);
  }
  REACTOR reactor;
  Socket_Pair sp;
};

TYPED_TEST_SUITE_P(One_Event_Reactor);

TYPED_TEST_P(One_Event_Reactor, PositiveResultCallsAgainAtOnceOnOneThread) {
  Scripted_Handler h(&this->reactor, this->sp.fd[0], {1, 1, 1, 0});
  h.consume = false;
  ASSERT_EQ(0,
            this->reactor.register_handler(&h, QEL_Event_Handler::READ_MASK));
  this->sp.put();
  EXPECT_EQ(1, this->run());
  EXPECT_EQ(4, h.inputs);
  for (const std::thread::id &id : h.threads)
    EXPECT_EQ(std::this_thread::get_id(), id);
  // Resumed: the byte still waiting is dispatched by the next call.
  EXPECT_EQ(1, this->run());
  EXPECT_EQ(5, h.inputs);
}

TYPED_TEST_P(One_Event_Reactor, DueTimerGoesBeforeAReadySocket) {
  Scripted_Handler h(&this->reactor, this->sp.fd[0]);
  ASSERT_EQ(0,
            this->reactor.register_handler(&h, QEL_Event_Handler::READ_MASK));
  this->sp.put();
  ASSERT_NE(-1,
            this->reactor.schedule_timer(&h, nullptr, QEL_Time_Value::zero));
  EXPECT_EQ(1, this->run());
  EXPECT_EQ(1, h.timeouts);
  EXPECT_EQ(0, h.inputs);
  EXPECT_EQ(1, this->run());
  EXPECT_EQ(1, h.timeouts);
  EXPECT_EQ(1, h.inputs);
}

TYPED_TEST_P(One_Event_Reactor, NegativeResultRemovesOnlyTheDispatchedMask) {
  typedef QEL_Event_Handler EH;
  Scripted_Handler h(&this->reactor, this->sp.fd[0], {-1});
  ASSERT_EQ(
      0, this->reactor.register_handler(&h, EH::READ_MASK | EH::EXCEPT_MASK));
  this->sp.put();
  EXPECT_EQ(1, this->run());
  EXPECT_EQ(1, h.closes);
  EXPECT_EQ(this->sp.fd[0], h.closed_handle);
  EXPECT_EQ(EH::READ_MASK, h.closed_mask);
  EXPECT_EQ(-1, this->reactor.handler(this->sp.fd[0], EH::READ_MASK));
  EXPECT_EQ(0, this->reactor.handler(this->sp.fd[0], EH::EXCEPT_MASK));
}

TYPED_TEST_P(One_Event_Reactor, NegativeResultOfTheOnlyMaskUnbindsTheHandler) {
  Scripted_Handler h(&this->reactor, this->sp.fd[0], {-1});
  ASSERT_EQ(0,
            this->reactor.register_handler(&h, QEL_Event_Handler::READ_MASK));
  this->sp.put();
  EXPECT_EQ(1, this->run());
  EXPECT_EQ(QEL_Event_Handler::READ_MASK, h.closed_mask);
  EXPECT_EQ(nullptr, this->reactor.find_handler(this->sp.fd[0]));
}

TYPED_TEST_P(One_Event_Reactor, HandlerThatResumesItselfWaitsUntilItDoes) {
  Scripted_Handler h(&this->reactor, this->sp.fd[0]);
  h.resume_flag = 1;
  h.consume = false;
  ASSERT_EQ(0,
            this->reactor.register_handler(&h, QEL_Event_Handler::READ_MASK));
  this->sp.put();
  EXPECT_EQ(1, this->run());
  EXPECT_EQ(0, this->poll());
  EXPECT_EQ(1, h.inputs);
  ASSERT_EQ(0, this->reactor.resume_handler(this->sp.fd[0]));
  EXPECT_EQ(1, this->run());
  EXPECT_EQ(2, h.inputs);
}

TYPED_TEST_P(One_Event_Reactor, DeactivatedOrClosedReactorRefusesToLoop) {
  this->reactor.deactivate(1);
  errno = 0;
  EXPECT_EQ(-1, this->poll());
  EXPECT_EQ(ESHUTDOWN, errno);

  TypeParam closed;
  ASSERT_EQ(0, closed.close());
  QEL_Time_Value tv = QEL_Time_Value::zero;
  errno = 0;
  EXPECT_EQ(-1, closed.handle_events(tv));
  EXPECT_EQ(ESHUTDOWN, errno);
}

TYPED_TEST_P(One_Event_Reactor, HandlerRemovedDuringItsUpcallLivesUntilItEnds) {
  typedef QEL_Event_Handler EH;
  std::atomic<bool> destroyed{false};
  Scripted_Handler other(&this->reactor, this->sp.fd[0]);
  Gated_Handler *h = new Gated_Handler(this->sp.fd[0], &destroyed);
  ASSERT_EQ(0, this->reactor.register_handler(h, EH::READ_MASK));
  h->remove_reference(); // the reactor's reference is the only one left
  std::future<void> entered = h->entered.get_future();
  this->sp.put(2); // one for the gated upcall, one left waiting
  Loop_Threads<TypeParam> loops(this->reactor, 2);
  ASSERT_EQ(std::future_status::ready,
            entered.wait_for(std::chrono::seconds(30)));
  ASSERT_EQ(0, this->reactor.remove_handler(this->sp.fd[0], EH::READ_MASK));
  EXPECT_FALSE(destroyed.load());
  // A new handler took the handle and was suspended: the old upcall's end
  // must not resume it. It asks for input only once suspended, or a loop
  // thread would dispatch the byte waiting first.
  EXPECT_EQ(0, this->reactor.register_handler(&other, EH::EXCEPT_MASK));
  EXPECT_EQ(0, this->reactor.suspend_handler(this->sp.fd[0]));
  EXPECT_NE(-1, this->reactor.schedule_wakeup(this->sp.fd[0], EH::READ_MASK));
  h->proceed.set_value();
  loops.stop();
  EXPECT_TRUE(destroyed.load());
  // Run again (what is left are the wake-ups of the loop's end): the byte
  // still waiting must not reach the suspended handler.
  this->reactor.deactivate(0);
  for (int i = 0; i < 10 && this->poll() > 0; ++i) {
  }
  EXPECT_EQ(0, other.inputs);
  this->reactor.close();
}

TYPED_TEST_P(One_Event_Reactor, UpcallThatChangesItsMasksRunsAlone) {
  // Two loop threads. The first upcall gives up its events and asks for
  // input again, the handle still readable, and stays inside. The other
  // thread then serves a second handle twice: the walk over what select()
  // reported goes round, so a thread that could choose the first handle
  // again would have done so before the second handle's second upcall.
  typedef QEL_Event_Handler EH;
  for (const Mask_Change &change : mask_changes)
    for (int resume_flag : {0, 1}) {
      SCOPED_TRACE(::testing::Message()
                   << change.name << ", resume flag " << resume_flag);
      TypeParam reactor;
      Socket_Pair busy, probe;
      Remasking_Handler h(reactor, busy.fd[0], change, resume_flag);
      Chosen_Twice other(probe.fd[0]);
      ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
      ASSERT_EQ(0, reactor.register_handler(&other, EH::READ_MASK));
      {
        Loop_Threads<TypeParam> loops(reactor, 2);
        busy.put();
        EXPECT_TRUE(h.remasked.wait());
        EXPECT_TRUE(h.changed.load());
        probe.put();
        EXPECT_TRUE(other.done.wait());
        EXPECT_EQ(1, h.most.load()) << "upcalls of one handler at once";
        h.let_go.count_down();
        // Watched again once the upcall is over.
        EXPECT_TRUE(h.served_again.wait());
        loops.stop();
        EXPECT_EQ(0, loops.bad_exits.load());
      }
      reactor.remove_handler(busy.fd[0], EH::ALL_EVENTS_MASK | EH::DONT_CALL);
      reactor.remove_handler(probe.fd[0], EH::ALL_EVENTS_MASK | EH::DONT_CALL);
    }
}

TYPED_TEST_P(One_Event_Reactor, MaskChangesFromOutsideNeverRunAnUpcallTwice) {
  // Four loop threads serve a handle that is always writable while another
  // thread keeps asking for output for it, as a thread that queues data
  // for a connection does. Such a request that comes after a loop thread
  // took the handle's event, and before that thread marked the handle as
  // in an upcall, must not let a second thread take the handle too.
  typedef QEL_Event_Handler EH;
  Overlap_Counter h(this->sp.fd[0]);
  ASSERT_EQ(0, this->reactor.register_handler(&h, EH::WRITE_MASK));
  {
    Loop_Threads<TypeParam> loops(this->reactor, 4);
    std::atomic<bool> enough{false};
    std::thread asker([&] {
      while (!enough.load())
        this->reactor.schedule_wakeup(&h, EH::WRITE_MASK);
    });
    EXPECT_TRUE(eventually([&] { return h.calls.load() >= 2000; }));
    enough = true;
    asker.join();
    loops.stop();
    EXPECT_EQ(0, loops.bad_exits.load());
  }
  EXPECT_EQ(1, h.most.load()) << "upcalls of one handler at once";
  this->reactor.remove_handler(this->sp.fd[0],
                               EH::ALL_EVENTS_MASK | EH::DONT_CALL);
}

REGISTER_TYPED_TEST_SUITE_P(One_Event_Reactor,
                            PositiveResultCallsAgainAtOnceOnOneThread,
                            DueTimerGoesBeforeAReadySocket,
                            NegativeResultRemovesOnlyTheDispatchedMask,
                            NegativeResultOfTheOnlyMaskUnbindsTheHandler,
                            HandlerThatResumesItselfWaitsUntilItDoes,
                            DeactivatedOrClosedReactorRefusesToLoop,
                            HandlerRemovedDuringItsUpcallLivesUntilItEnds,
                            UpcallThatChangesItsMasksRunsAlone,
                            MaskChangesFromOutsideNeverRunAnUpcallTwice);

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_ONE_EVENT_REACTOR_TESTS_H
