/*
 * Runs the epoll reactor through registration, dispatch, timers, notifications, signals, closing
 * and loop threads. Most single-threaded tests register a scripted handler on one end of a socket
 * pair, make that end ready, call handle_events() and compare its result with the handler's upcall
 * counters. A call is expected to dispatch one event, so the tests make a call for each event they
 * expect, and a call with a zero wait shows that nothing more is due. Checks that depend on the
 * process's descriptor limit run in a child where they could disturb other tests, and threaded
 * tests wait on promises with a time limit.
 */
#include "qel/Dev_Poll_Reactor.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Handle_Set.h"
#include "qel/QEL.h"
#include "qel/Sig_Handler.h"
#include "qel/Timer_Heap.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/One_Event_Reactor_Tests.h"
#include "support/Reactor_Harness.h"

namespace {

typedef QEL_Event_Handler EH;
typedef qel_test::Loop_Threads<QEL_Dev_Poll_Reactor> Loop_Threads;
using qel_test::Scripted_Handler;
using qel_test::Socket_Pair;
using std::chrono::seconds;

// Bounds the waits on promises, so that a lost wake-up fails the test instead of hanging it. A
// passing run does not wait this long.
const auto patience = seconds(30);

QEL_Time_Value polling() {
  return QEL_Time_Value::zero;
}

// Bytes waiting to be read on a socket.
int pending_bytes(int handle) {
  // A failed ioctl() gives -1, which no test can mistake for an empty socket.
  int n = -1;
  return ::ioctl(handle, FIONREAD, &n) == 0 ? n : -1;
}

class Dev_Poll_Reactor_Test : public ::testing::Test {
protected:
  // A fatal failure here makes gtest skip the test body, so the tests may take an open reactor for
  // granted.
  void SetUp() override { ASSERT_TRUE(reactor.initialized()); }
  // Declared before the sockets and so destroyed after them. Handlers are locals of the test
  // bodies and are gone before either, so the reactor must not call them from its destructor.
  QEL_Dev_Poll_Reactor reactor;
  Socket_Pair sp;
};

// ------------------------------------------------------- one event a call

TEST_F(Dev_Poll_Reactor_Test, OutputGoesFirstAndInputFollowsOnALaterEvent) {
  Scripted_Handler h(&reactor, sp.fd[0]);
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK | EH::WRITE_MASK));
  sp.put();
  QEL_Time_Value tv(5);
  // Both events are ready: a fresh socket is writable, and the byte makes it readable. One call
  // must pick one of them, and output wins.
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(1, h.outputs);
  EXPECT_EQ(0, h.inputs);
  // Re-armed for both; writable still, so output again unless cancelled.
  ASSERT_EQ(EH::READ_MASK | EH::WRITE_MASK,
            static_cast<unsigned long>(
                reactor.cancel_wakeup(sp.fd[0], EH::WRITE_MASK)));
  // cancel_wakeup() returned the mask from before the change. With output cancelled, the byte
  // still unread is the one event left.
  tv = QEL_Time_Value(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(1, h.outputs);
  EXPECT_EQ(1, h.inputs);
}

TEST_F(Dev_Poll_Reactor_Test, SuspensionDuringTheUpcallHolds) {
  Scripted_Handler h(&reactor, sp.fd[0]);
  // The byte stays unread, so the handle stays readable and a later result of 0 can come from the
  // suspension alone.
  h.consume = false;
  h.on_input = [&](int handle) {
    EXPECT_EQ(0, reactor.suspend_handler(handle));
  };
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  sp.put();
  QEL_Time_Value tv(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  tv = polling();
  // Re-arming the handle after the upcall must not undo the suspension made inside it. If it did,
  // this call would return 1.
  EXPECT_EQ(0, reactor.handle_events(tv));
  EXPECT_EQ(1, h.inputs);
  // Without this the second upcall would suspend the handle again.
  h.on_input = nullptr;
  ASSERT_EQ(0, reactor.resume_handler(sp.fd[0]));
  tv = QEL_Time_Value(5);
  // No new byte was sent: resuming must report the one that was there all along.
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(2, h.inputs);
}

TEST_F(Dev_Poll_Reactor_Test, HangUpAloneClosesAndUnregisters) {
  Scripted_Handler h(&reactor, sp.fd[0]);
  // Urgent data only: the peer's close is then a bare EPOLLHUP.
  ASSERT_EQ(0, reactor.register_handler(&h, EH::EXCEPT_MASK));
  const size_t registered = reactor.size();
  sp.close(1);
  QEL_Time_Value tv(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(0, h.inputs + h.outputs + h.notifications);
  EXPECT_EQ(1, h.closes);
  EXPECT_EQ(sp.fd[0], h.closed_handle);
  // A hang-up closes the handler for all events, though it was registered for EXCEPT_MASK alone.
  EXPECT_EQ(EH::ALL_EVENTS_MASK, h.closed_mask);
  EXPECT_EQ(nullptr, reactor.find_handler(sp.fd[0]));
  EXPECT_EQ(registered - 1, reactor.size());
  tv = polling();
  // This end of the pair is still open and still hung up. Had it stayed in the interest set, epoll
  // would report it again on every pass and the loop would spin.
  EXPECT_EQ(0, reactor.handle_events(tv));
}

TEST_F(Dev_Poll_Reactor_Test, RegistrationsOfOneHandleMergeForOneHandlerOnly) {
  // The second handler needs no handle of its own; it serves as a different address for the
  // reactor to compare.
  Scripted_Handler h(&reactor, sp.fd[0]), other(&reactor, -1);
  const size_t before = reactor.size();
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  EXPECT_EQ(0, reactor.register_handler(sp.fd[0], &h, EH::WRITE_MASK));
  // size() counts handles, not registrations, so the merged WRITE_MASK adds no entry.
  EXPECT_EQ(before + 1, reactor.size());
  EXPECT_EQ(0, reactor.handler(sp.fd[0], EH::READ_MASK | EH::WRITE_MASK));
  // Cleared so that a value left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(-1, reactor.register_handler(sp.fd[0], &other, EH::EXCEPT_MASK));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ(-1, reactor.handler(sp.fd[0], EH::EXCEPT_MASK));
  // The refused registration must leave the mask as it was, without EXCEPT_MASK.
  EXPECT_EQ(static_cast<int>(EH::READ_MASK | EH::WRITE_MASK),
            reactor.mask_ops(sp.fd[0], 0, QEL_Reactor_Impl::GET_MASK));
  // An empty mask or no handle is refused.
  errno = 0;
  EXPECT_EQ(-1, reactor.register_handler(sp.fd[1], &other, EH::NULL_MASK));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, reactor.register_handler(-1, &other, EH::READ_MASK));
}

TEST_F(Dev_Poll_Reactor_Test, NothingReadyWithAZeroWaitGivesZero) {
  QEL_Time_Value tv = polling();
  EXPECT_EQ(0, reactor.handle_events(tv));
  EXPECT_EQ(0, reactor.work_pending(QEL_Time_Value::zero));
}

TEST_F(Dev_Poll_Reactor_Test, WorkPendingLeavesTheEventToTheLoop) {
  Scripted_Handler h(&reactor, sp.fd[0]);
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  sp.put();
  EXPECT_EQ(1, reactor.work_pending(QEL_Time_Value(5)));
  // Asking twice shows that the first call did not use up the event.
  EXPECT_EQ(1, reactor.work_pending(QEL_Time_Value(5)));
  QEL_Time_Value tv(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(1, h.inputs);
  EXPECT_EQ(0, reactor.work_pending(QEL_Time_Value::zero));
}

TEST_F(Dev_Poll_Reactor_Test, TimerAloneEndsTheWaitAndCancelledOnesDoNot) {
  Scripted_Handler h(&reactor, -1);
  const long kept =
      reactor.schedule_timer(&h, nullptr, QEL_Time_Value(0, 20000));
  const long cancelled =
      reactor.schedule_timer(&h, nullptr, QEL_Time_Value(0, 10000));
  ASSERT_NE(-1, kept);
  // The cancelled timer was due first, at 10 ms against 20 ms, so the wait may end early for it
  // with nothing to dispatch. The loop below therefore accepts passes that return 0.
  ASSERT_EQ(1, reactor.cancel_timer(cancelled));
  // A timer due within the wait makes the wait end without an I/O event.
  while (h.timeouts == 0) {
    QEL_Time_Value tv(5);
    ASSERT_NE(-1, reactor.handle_events(tv));
  }
  EXPECT_EQ(1, h.timeouts);
}

TEST_F(Dev_Poll_Reactor_Test, TimerAloneEndsTheWaitWhenDueNotBefore) {
  // The wait must not end on a time-out cut short to whole milliseconds.
  Scripted_Handler h(&reactor, -1);
  // Cut to whole milliseconds, 300 us would become no wait at all and 1900 us would end 900 us
  // early. Either way handle_events() would come back before the timer was due and return 0
  // instead of 1.
  const int delays_us[] = {300, 1900, 10500};
  for (int delay : delays_us) {
    ASSERT_NE(-1,
              reactor.schedule_timer(&h, nullptr, QEL_Time_Value(0, delay)));
    QEL_Time_Value tv(5);
    EXPECT_EQ(1, reactor.handle_events(tv)) << delay << " us";
  }
  EXPECT_EQ(3, h.timeouts);
}

TEST_F(Dev_Poll_Reactor_Test, HandleClosedBeforeItsRemovalIsUnregistered) {
  // Closed with its file, the handle leaves the interest set with it; closed
  // while another handle keeps the file open, it stays there, and the same
  // number for the same file is in it already when registered again.
  for (const bool file_stays : {false, true}) {
    SCOPED_TRACE(file_stays ? "file kept open" : "file closed");
    Socket_Pair pair;
    // epoll ties an entry to the open file as well as to the number. The duplicate shares its file
    // with pair.fd[0], so closing the duplicate leaves the file, and with it the entry, alive.
    const int handle = file_stays ? ::dup(pair.fd[0]) : pair.fd[0];
    Scripted_Handler h(&reactor, -1);
    ASSERT_EQ(0, reactor.register_handler(handle, &h, EH::READ_MASK));
    const size_t registered = reactor.size();
    if (file_stays)
      ::close(handle);
    else
      pair.close(0);
    // The number is no longer an open descriptor, so the kernel may refuse to take it out. The
    // reactor must drop its own record and call handle_close() all the same.
    EXPECT_EQ(0, reactor.remove_handler(handle, EH::READ_MASK));
    EXPECT_EQ(1, h.closes);
    EXPECT_EQ(EH::READ_MASK, h.closed_mask);
    EXPECT_EQ(registered - 1, reactor.size());

    // The number, given out again, serves its new handler.
    std::unique_ptr<Socket_Pair> fresh(file_stays ? nullptr : new Socket_Pair);
    const int again = file_stays ? ::dup(pair.fd[0]) : fresh->fd[0];
    // POSIX gives out the lowest free number, which is the one just closed. The rest of the test
    // means nothing unless the number is the same.
    ASSERT_EQ(handle, again);
    Scripted_Handler next(&reactor, again);
    ASSERT_EQ(0, reactor.register_handler(&next, EH::READ_MASK));
    (file_stays ? pair : *fresh).put();
    QEL_Time_Value tv(5);
    EXPECT_EQ(1, reactor.handle_events(tv));
    EXPECT_EQ(1, next.inputs);
    // Unregistered while the handle is open and the handler alive, since both go at the end of
    // this round. DONT_CALL leaves out handle_close().
    reactor.remove_handler(again, EH::ALL_EVENTS_MASK | EH::DONT_CALL);
    if (file_stays)
      ::close(again);
  }
}

TEST_F(Dev_Poll_Reactor_Test,
       SuspendingAndResumingEveryHandlerKeepsTheWakeUps) {
  Scripted_Handler h(&reactor, -1);
  // The reactor's own notification handle is in the same interest set. Suspending and resuming
  // everything must leave it armed, or notify() would no longer end a wait.
  ASSERT_EQ(0, reactor.suspend_handlers());
  ASSERT_EQ(0, reactor.resume_handlers());
  // More than one round, because the notification handle has to be armed again after every event.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(0, reactor.notify(&h));
    QEL_Time_Value tv(5);
    ASSERT_EQ(1, reactor.handle_events(tv));
    EXPECT_EQ(i, h.notifications);
  }
  // The wake-up of a deactivation still reaches the loop.
  reactor.deactivate(1);
  EXPECT_EQ(1, reactor.deactivated());
  // The flag is cleared before the loop runs, so what the next call returns is the wake-up left
  // behind by deactivate(1), not the deactivated state.
  reactor.deactivate(0);
  QEL_Time_Value tv(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
}

TEST(Dev_Poll_Reactor_Timers, TimerComingAfterAnEmptyPassIsServed) {
  // However it gets into the queue: through the reactor, or straight into
  // a queue the reactor was given or handed out.
  enum Way { SCHEDULED, GIVEN_QUEUE, HANDED_OUT_QUEUE };
  for (const Way way : {SCHEDULED, GIVEN_QUEUE, HANDED_OUT_QUEUE}) {
    SCOPED_TRACE(way);
    // Declared before the reactor that may use it, so it is destroyed after it.
    QEL_Timer_Heap given;
    QEL_Dev_Poll_Reactor reactor(nullptr,
                                 way == GIVEN_QUEUE ? &given : nullptr);
    Scripted_Handler h(&reactor, -1);
    QEL_Time_Value tv = polling();
    // A pass over an empty queue. The reactor must not remember from it that there are no timers,
    // since a timer put straight into the queue does not go through the reactor.
    EXPECT_EQ(0, reactor.handle_events(tv));
    if (way == SCHEDULED) {
      ASSERT_NE(-1, reactor.schedule_timer(&h, nullptr, QEL_Time_Value::zero));
    } else {
      QEL_Timer_Queue *const queue =
          way == GIVEN_QUEUE ? &given : reactor.timer_queue();
      // The queue takes an absolute time by its own clock, where schedule_timer() takes a delay.
      // The present time makes the timer due at once, like the zero delay above.
      ASSERT_NE(-1, queue->schedule(&h, nullptr, queue->gettimeofday()));
    }
    tv = QEL_Time_Value(5);
    EXPECT_EQ(1, reactor.handle_events(tv));
    EXPECT_EQ(1, h.timeouts);
  }
}

TEST_F(Dev_Poll_Reactor_Test,
       UpcallThatReplacesItsRegistrationLeavesTheNewOne) {
  Scripted_Handler h(&reactor, sp.fd[0]), other(&reactor, sp.fd[0]);
  // With the byte left unread, the new registration would be called at once if it were armed.
  h.consume = false;
  // When this returns, the handle number is the same but belongs to another handler and is
  // suspended. The reactor must notice that the registration it dispatched is gone; re-arming by
  // number alone would undo the suspension and give other.inputs == 1.
  h.on_input = [&](int handle) {
    EXPECT_EQ(0, reactor.remove_handler(handle, EH::READ_MASK | EH::DONT_CALL));
    EXPECT_EQ(0, reactor.register_handler(&other, EH::READ_MASK));
    EXPECT_EQ(0, reactor.suspend_handler(handle));
  };
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  sp.put();
  QEL_Time_Value tv(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  tv = polling();
  EXPECT_EQ(0, reactor.handle_events(tv));
  EXPECT_EQ(0, other.inputs);
}

TEST_F(Dev_Poll_Reactor_Test, ClosedReactorTakesNoTimers) {
  ASSERT_EQ(0, reactor.close());
  EXPECT_FALSE(reactor.initialized());
  errno = 0;
  EXPECT_EQ(-1, reactor.schedule_timer(nullptr, nullptr, QEL_Time_Value(1)));
  // The error code shows that the call was refused for the closed reactor and not for the null
  // handler.
  EXPECT_EQ(ESHUTDOWN, errno);
}

TEST_F(Dev_Poll_Reactor_Test, CloseGivesEveryHandlerItsHandleClose) {
  Scripted_Handler a(&reactor, sp.fd[0]), b(&reactor, sp.fd[1]);
  ASSERT_EQ(0, reactor.register_handler(&a, EH::READ_MASK));
  ASSERT_EQ(0, reactor.register_handler(&b, EH::READ_MASK | EH::WRITE_MASK));
  EXPECT_EQ(0, reactor.close());
  // Closing reports the mask each handler was registered with, unlike a hang-up, which reports all
  // events.
  EXPECT_EQ(EH::READ_MASK, a.closed_mask);
  EXPECT_EQ(EH::READ_MASK | EH::WRITE_MASK, b.closed_mask);
  EXPECT_EQ(0u, reactor.size());
}

TEST_F(Dev_Poll_Reactor_Test, WhatItDoesNotSupportSaysSo) {
  size_t size = 0;
  const std::vector<int> results = {
      reactor.current_info(sp.fd[0], size), reactor.requeue_position(),
      reactor.ready_ops(sp.fd[0], EH::READ_MASK, QEL_Reactor_Impl::GET_MASK),
      reactor.register_handler(sp.fd[0], sp.fd[1], nullptr, EH::READ_MASK)};
  for (int r : results)
    EXPECT_EQ(-1, r);
  EXPECT_EQ(1, reactor.resumable_handler());
  EXPECT_EQ(0, reactor.uses_event_associations());
}

// ----------------------------------------------------------- notification

class Notifying_Test : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(reactor.initialized()); }
  // Declared before the reactor, which is given its address: it has to exist first and be
  // destroyed last.
  QEL_Dev_Poll_Reactor_Notify notifier;
  QEL_Dev_Poll_Reactor reactor{nullptr, nullptr, 0, &notifier};
};

TEST_F(Notifying_Test, EveryNotificationWritesOneByteAndAPassWritesOneBack) {
  Scripted_Handler h(&reactor, -1);
  // One notification comes from another thread and one from this thread. The join below makes sure
  // both bytes are written before they are counted.
  std::thread other([&] { EXPECT_EQ(0, reactor.notify(&h)); });
  EXPECT_EQ(0, reactor.notify(&h));
  other.join();
  EXPECT_EQ(2, pending_bytes(notifier.notify_handle()));
  QEL_Time_Value tv(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(1, h.notifications);
  // One byte has to remain for the notification still queued. Without it the next wait would have
  // nothing to wake it.
  EXPECT_EQ(1, pending_bytes(notifier.notify_handle()));
  tv = QEL_Time_Value(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(2, h.notifications);
  EXPECT_EQ(0, pending_bytes(notifier.notify_handle()));
}

// Answers a notification by the mask it came with.
class Mask_Recorder : public QEL_Event_Handler {
public:
  // The upcalls all go through note(), so the trace shows their order as well as their kind.
  int handle_input(int h) override { return note('i', h); }
  int handle_output(int h) override { return note('o', h); }
  int handle_exception(int h) override { return note('e', h); }
  int handle_close(int h, unsigned long mask) override {
    trace += "c" + std::to_string(h) + ":" + std::to_string(mask) + " ";
    return 0;
  }
  // For example, "o-1 c-1:2 " is handle_output(-1) followed by handle_close(-1, 2).
  std::string trace;
  // What the three event upcalls return; -1 asks the reactor to close the handler.
  int result = 0;

private:
  int note(char c, int h) {
    trace += c + std::to_string(h) + " ";
    return result;
  }
};

TEST_F(Notifying_Test, MaskChoosesTheUpcallAndFailureCloses) {
  Mask_Recorder m;
  const unsigned long masks[] = {EH::READ_MASK, EH::ACCEPT_MASK, EH::WRITE_MASK,
                                 EH::EXCEPT_MASK};
  for (unsigned long mask : masks) {
    ASSERT_EQ(0, reactor.notify(&m, mask));
    QEL_Time_Value tv(5);
    ASSERT_EQ(1, reactor.handle_events(tv));
  }
  // ACCEPT_MASK shares handle_input() with READ_MASK, hence two i entries. The handle is -1
  // because a notification belongs to no descriptor.
  EXPECT_EQ("i-1 i-1 o-1 e-1 ", m.trace);
  m.trace.clear();
  m.result = -1;
  ASSERT_EQ(0, reactor.notify(&m, EH::WRITE_MASK));
  QEL_Time_Value tv(5);
  ASSERT_EQ(1, reactor.handle_events(tv));
  // handle_close() gets the mask the notification was sent with, here WRITE_MASK, whose value is
  // 2.
  EXPECT_EQ("o-1 c-1:2 ", m.trace);
}

TEST_F(Notifying_Test, PurgedNotificationIsNotDispatched) {
  Scripted_Handler h(&reactor, -1);
  ASSERT_EQ(0, reactor.notify(&h));
  // The result is the number of notifications taken out of the queue.
  EXPECT_EQ(1, reactor.purge_pending_notifications(&h));
  QEL_Time_Value tv(5);
  // The byte still wakes the loop; there is nothing to call.
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(0, h.notifications);
}

TEST_F(Notifying_Test, NotifierRefusesTheSelectRolesAndOtherReactors) {
  int active = 1;
  QEL_Handle_Set set;
  QEL_Notification_Buffer buffer;
  errno = 0;
  EXPECT_EQ(-1, notifier.dispatch_notifications(active, set));
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(-1, notifier.is_dispatchable(buffer));
  {
    // Captures what the refused call logs, so the message can be compared. The block ends the
    // capture before the checks that follow.
    qel_test::Quiet_Log log;
    EXPECT_EQ(-1, notifier.handle_input(notifier.notify_handle()));
    EXPECT_EQ("SHOULD NOT BE HERE.\n", log.text());
  }
  QEL_Dev_Poll_Reactor_Notify unused;
  errno = 0;
  EXPECT_EQ(-1, unused.open(nullptr));
  EXPECT_EQ(EINVAL, errno);
  // Disabled, it opens nothing and drops what it is given.
  EXPECT_EQ(0, unused.open(&reactor, nullptr, 1));
  EXPECT_EQ(-1, unused.notify_handle());
  EXPECT_EQ(0, unused.notify(nullptr));
  unused.max_notify_iterations(0);
  // A limit of 0 reads back as 1.
  EXPECT_EQ(1, unused.max_notify_iterations());
}

// ----------------------------------------------------------------- signals

TEST(Dev_Poll_Reactor_Signals, InterruptedWaitCountsTheSignalAsTheEvent) {
  EXPECT_EQ(
      0, qel_test::signalled_wait<QEL_Dev_Poll_Reactor>(QEL_Time_Value(30), 1));
}

TEST(Dev_Poll_Reactor_Signals, RestartedWaitKeepsTheLimit) {
  EXPECT_EQ(0, qel_test::signalled_wait<QEL_Dev_Poll_Reactor>(
                   QEL_Time_Value(0, 200000), 0, size_t(64), true));
}

// ------------------------------------------------------------ construction

TEST(Dev_Poll_Reactor_Construction, SmallReactorLeavesTheDescriptorLimitAlone) {
  // Runs in a child because the descriptor limit belongs to the whole process and earlier tests
  // may have changed it here. Status 1 means the reactor did not come up as asked, 2 that the
  // limit moved.
  const pid_t pid = qel_test::spawn([] {
    const int before = QEL::max_handles();
    QEL_Dev_Poll_Reactor reactor(64, true);
    if (!reactor.initialized() || !reactor.restart())
      return 1;
    return QEL::max_handles() == before ? 0 : 2;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

TEST(Dev_Poll_Reactor_Construction, HandlesAboveTheSelectLimitAreServed) {
  QEL_Dev_Poll_Reactor reactor;
  if (QEL::max_handles() <= 1100)
    GTEST_SKIP() << "the descriptor limit is too low";
  Socket_Pair sp;
  // F_DUPFD_CLOEXEC gives the lowest free number from 1100 up. That is beyond the 1024 descriptors
  // a usual fd_set holds, so a reactor built on select() could not serve it.
  const int high = ::fcntl(sp.fd[0], F_DUPFD_CLOEXEC, 1100);
  ASSERT_GE(high, 1100);
  Scripted_Handler h(&reactor, high);
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  sp.put();
  QEL_Time_Value tv(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(1, h.inputs);
  reactor.remove_handler(high, EH::ALL_EVENTS_MASK | EH::DONT_CALL);
  ::close(high);
}

// ------------------------------------------------------------ real threads

TEST(Dev_Poll_Reactor_Threads, DeactivationEndsEveryLoopThread) {
  QEL_Dev_Poll_Reactor reactor;
  // No handler or timer is registered, so the threads have nothing but the deactivation to end
  // their waits.
  Loop_Threads loops(reactor, 4);
  loops.stop();
  EXPECT_EQ(0, loops.bad_exits.load());
}

TEST(Dev_Poll_Reactor_Threads, RegistrationFromAnotherThreadIsServed) {
  // The leader waits in epoll_wait(); a registration needs no token.
  QEL_Dev_Poll_Reactor reactor;
  Socket_Pair sp;
  std::promise<void> seen;
  Scripted_Handler h(&reactor, sp.fd[0]);
  // set_value() throws when called a second time, so a repeated upcall must not reach it.
  std::atomic<bool> once{false};
  h.on_input = [&](int) {
    if (!once.exchange(true))
      seen.set_value();
  };
  Loop_Threads loops(reactor, 2);
  // The byte is there before the registration, so the reactor must report a handle that was ready
  // when it was added, not just one that becomes ready later.
  sp.put();
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  EXPECT_EQ(std::future_status::ready, seen.get_future().wait_for(patience));
  loops.stop();
  // The handler is destroyed before the reactor, so it must be unregistered here, after the loops
  // have ended.
  reactor.remove_handler(sp.fd[0], EH::ALL_EVENTS_MASK | EH::DONT_CALL);
}

TEST(Dev_Poll_Reactor_Threads, TimerScheduledFromOutsideWakesTheLeader) {
  QEL_Dev_Poll_Reactor reactor;
  std::promise<void> fired;
  struct Timer_Handler : QEL_Event_Handler {
    std::promise<void> *fired;
    // The timer has no repeat interval, so it runs once and set_value() is not called twice.
    int handle_timeout(const QEL_Time_Value &, const void *) override {
      fired->set_value();
      return 0;
    }
  } h;
  h.fired = &fired;
  Loop_Threads loops(reactor, 2);
  // The leader may already be waiting with no timer to limit the wait. Scheduling must wake it to
  // work out a new limit, or this timer would not run in time.
  ASSERT_NE(-1, reactor.schedule_timer(&h, nullptr, QEL_Time_Value::zero));
  EXPECT_EQ(std::future_status::ready, fired.get_future().wait_for(patience));
  loops.stop();
  // Takes out a timer that did not fire, for instance after a failed wait, before its handler
  // goes.
  reactor.cancel_timer(&h);
}

TEST(Dev_Poll_Reactor_Threads, CloseEndsTheLoopThreadsWaiting) {
  // Repeated because the threads race with close(): in one round some may be waiting already and
  // in another not yet have entered the loop.
  for (int round = 0; round < 20; ++round) {
    QEL_Dev_Poll_Reactor reactor;
    Socket_Pair sp;
    Scripted_Handler h(&reactor, sp.fd[0]);
    ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
    Loop_Threads loops(reactor, 4);
    EXPECT_EQ(0, reactor.close());
    // Checked before stop(): handle_close() must have run by the time close() returns, and once
    // only, with four threads about.
    EXPECT_EQ(1, h.closes);
    loops.stop();
    EXPECT_EQ(0, loops.bad_exits.load());
  }
}

TEST(Dev_Poll_Reactor_Threads, EveryNotificationReachesOneLoopThreadOnce) {
  // Every waiting thread sees the pipe readable; one notification is taken
  // per read all the same.
  const int count = 1000;
  struct Counter : QEL_Event_Handler {
    int handle_exception(int) override {
      // The atomic increment gives each value to one thread, so just one of them sees 1000 and
      // sets the promise. A call too many would not set it again but would still be counted.
      if (++calls == count)
        all.set_value();
      return 0;
    }
    std::atomic<int> calls{0};
    std::promise<void> all;
  } counter;
  QEL_Dev_Poll_Reactor reactor;
  Loop_Threads loops(reactor, 4);
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(0, reactor.notify(&counter));
  EXPECT_EQ(std::future_status::ready,
            counter.all.get_future().wait_for(patience));
  loops.stop();
  // Read after the loops have ended, so that a notification delivered twice shows up as more than
  // 1000.
  EXPECT_EQ(count, counter.calls.load());
}

TEST(Dev_Poll_Reactor_Stress, EightThreadsOnSixteenBusyConnections) {
  QEL_Dev_Poll_Reactor reactor;
  qel_test::echo_stress(reactor, 16, 8, 200, 64);
}

TEST(Dev_Poll_Reactor_Stress, TwoThousandConnectionsEchoEveryByteOnce) {
  // Twice 2000 descriptors and more: the limit is raised in a child.
  const pid_t pid = qel_test::spawn([] {
    // Raised before the reactor is built, so that the reactor is made under the new limit.
    QEL::set_handle_limit(-1);
    // 2000 connections take two descriptors each, 4000 in all; the other 200 are room for the
    // reactor and whatever is open already. Status 77 lets the parent tell a low limit from a
    // failure.
    if (QEL::max_handles() < 4200)
      return 77;
    QEL_Dev_Poll_Reactor reactor;
    qel_test::echo_stress(reactor, 2000, 4, 3, 64);
    // gtest records failures in the child's own memory, so they reach the parent through the exit
    // status alone.
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  const int status = qel_test::wait_child(pid);
  if (status == 77)
    GTEST_SKIP() << "the hard descriptor limit is below 4200";
  EXPECT_EQ(0, status);
}

} // namespace

namespace qel_test {
// Runs the shared tests for reactors that dispatch one event a call on this reactor as well. gtest
// wants the instantiation in the namespace where the suite is defined, hence the separate block.
INSTANTIATE_TYPED_TEST_SUITE_P(Epoll, One_Event_Reactor, QEL_Dev_Poll_Reactor);
} // namespace qel_test
