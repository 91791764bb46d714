/*
 * Runs tasks on threads of a manager and checks that the thread count returns to zero and close(0)
 * is called once per thread, however svc is left. Threads announce themselves through one Arrivals
 * object and, when they are to return normally, block on another until the test lets them go. A
 * test therefore has to signal release before it waits or joins, or it would hang. Other tests
 * cover tasks that were never activated, failed activation and unsupported suspension.
 */
#include "qel/Task.h"

#include <cerrno>
#include <cstdint>
#include <pthread.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "qel/OS_NS_Thread.h"
#include "qel/Thread_Manager.h"
#include "support/Arrivals.h"

namespace {

using qel_test::Arrivals;

// How a task thread leaves svc().
enum class Leave { Return, Manager_Exit, Thread_Exit, Cancellation };

// Counts its threads' close(0) calls and what the thread count was then.
class Counting_Task : public QEL_Task_Base {
public:
  explicit Counting_Task(QEL_Thread_Manager *manager,
                         Leave leave = Leave::Return)
      : QEL_Task_Base(manager), leave_(leave) {}

  // Every step lives in a function of its own: a thread that is cancelled
  // or exits unwinds svc() without returning from it, and AddressSanitizer
  // then keeps the stack guards of every unwound frame that has guarded
  // locals (and reports false overflows once the thread ends).
  int svc() override {
    note_running();
    switch (leave_) {
    case Leave::Return:
      return wait_for_release();
    case Leave::Manager_Exit:
      thr_mgr()->exit(nullptr, true);
      break;
    case Leave::Thread_Exit:
      // Needs no break, because the thread ends here and control never reaches the cancellation
      // loop.
      QEL_OS::thr_exit(nullptr);
    // The loop has no exit of its own; pthread_testcancel gives a pending cancellation a point at
    // which to act.
    case Leave::Cancellation:
      for (;;)
        pthread_testcancel();
    }
    return -1;
  }

  [[gnu::noinline]] void note_running() { running.arrive(); }
  [[gnu::noinline]] int wait_for_release() {
    // A single arrival is enough for all waiting threads, so tests signal release once whatever
    // the thread count.
    release.wait_for(1);
    return 5;
  }

  int close(unsigned long flags) override {
    if (flags == 0)
      ++closes;
    return 0;
  }

  Arrivals running;
  Arrivals release;
  // Atomic because several threads of the task may be closing at the same time.
  std::atomic<int> closes{0};

private:
  Leave leave_;
};

const long joinable = THR_NEW_LWP | THR_JOINABLE;

TEST(Task, ThreeThreadsCloseThreeTimesAndCountDownToZero) {
  QEL_Thread_Manager manager;
  Counting_Task task(&manager);
  EXPECT_EQ(0, task.activate(joinable, 3));
  EXPECT_EQ(1, task.grp_id());
  EXPECT_EQ(3u, task.thr_count());
  EXPECT_EQ(3, manager.num_threads_in_task(&task));

  // Active: a second activation needs the force switch, which keeps the
  // task's group whatever group is asked for.
  EXPECT_EQ(1, task.activate(joinable, 1));
  // The forced call adds one thread to the three running, giving four, and the requested group 42
  // is ignored: group 1 lists all four below.
  EXPECT_EQ(0, task.activate(joinable, 1, 1, QEL_DEFAULT_THREAD_PRIORITY, 42));
  EXPECT_EQ(4u, task.thr_count());
  // Larger than the expected four, so a surplus thread would show up in the returned count.
  QEL_thread_t ids[8];
  EXPECT_EQ(4, manager.thread_grp_list(1, ids, 8));

  task.release.arrive();
  EXPECT_EQ(0, task.wait());
  EXPECT_EQ(4, task.closes.load());
  EXPECT_EQ(0u, task.thr_count());
  EXPECT_FALSE(QEL_OS::thr_equal(QEL_thread_t(), task.last_thread()));
  EXPECT_EQ(0u, manager.count_threads());
}

TEST(Task, TheThreadsResultIsSvcsResult) {
  QEL_Thread_Manager manager;
  Counting_Task task(&manager);
  QEL_thread_t id;
  ASSERT_EQ(0, task.activate(joinable, 1, 0, QEL_DEFAULT_THREAD_PRIORITY, -1,
                             nullptr, nullptr, nullptr, nullptr, &id));
  task.release.arrive();
  void *status = nullptr;
  EXPECT_EQ(0, manager.join(id, &status));
  // The int 5 returned by wait_for_release comes back through join as a pointer-sized value.
  EXPECT_EQ(reinterpret_cast<void *>(intptr_t{5}), status);
  EXPECT_EQ(1, task.closes.load());
}

struct Leave_Case {
  const char *name;
  Leave leave;
};

class Leaving_Test : public ::testing::TestWithParam<Leave_Case> {};

// Runs two threads per way of leaving, and expects two close(0) calls and a count of zero each
// time.
TEST_P(Leaving_Test, EveryWayOutOfSvcCountsDown) {
  QEL_Thread_Manager manager;
  Counting_Task task(&manager, GetParam().leave);
  ASSERT_EQ(0, task.activate(joinable, 2));
  if (GetParam().leave == Leave::Cancellation) {
    // Waiting until both threads are inside svc makes sure that the cancellation unwinds svc, not
    // a thread still starting up.
    ASSERT_TRUE(task.running.wait_for(2));
    EXPECT_EQ(0, manager.cancel_task(&task, 1));
  }
  // Matters only to the Return case; the other ways out never wait for it.
  task.release.arrive();
  EXPECT_EQ(0, task.wait());
  EXPECT_EQ(2, task.closes.load());
  EXPECT_EQ(0u, task.thr_count());
}

INSTANTIATE_TEST_SUITE_P(
    Task, Leaving_Test,
    ::testing::Values(Leave_Case{"Return", Leave::Return},
                      Leave_Case{"ManagerExit", Leave::Manager_Exit},
                      Leave_Case{"ThreadExit", Leave::Thread_Exit},
                      Leave_Case{"Cancellation", Leave::Cancellation}),
    [](const ::testing::TestParamInfo<Leave_Case> &info) {
      // Becomes part of the test's name, where gtest accepts only letters, digits and underscores,
      // hence "ManagerExit" without a space.
      return std::string(info.param.name);
    });

TEST(Task, ATaskNeverActivatedHasNothingToWaitFor) {
  QEL_Task_Base task;
  EXPECT_EQ(0, task.wait());
  EXPECT_EQ(0, task.suspend());
  EXPECT_EQ(0, task.resume());
  EXPECT_EQ(-1, task.grp_id());
  EXPECT_EQ(0u, task.thr_count());
  EXPECT_EQ(nullptr, task.thr_mgr());
  EXPECT_EQ(0, task.open());
  EXPECT_EQ(0, task.svc());
}

TEST(Task, SuspendingARunningTaskIsNotSupported) {
  QEL_Thread_Manager manager;
  Counting_Task task(&manager);
  ASSERT_EQ(0, task.activate(joinable, 1));
  // Cleared first so that the value checked below can only come from suspend.
  errno = 0;
  EXPECT_EQ(-1, task.suspend());
  EXPECT_EQ(EOPNOTSUPP, errno);
  // The refused suspend leaves the thread running, so it still has to be released and waited for.
  task.release.arrive();
  EXPECT_EQ(0, task.wait());
}

TEST(Task, AFailedActivationCountsOnlyTheThreadsThatStarted) {
  QEL_Thread_Manager manager;
  Counting_Task task(&manager);
  // A stack no system can map makes the third creation fail.
  size_t stack_sizes[3] = {0, 0, size_t(1) << 60};
  // The call reports failure although two threads are already running; they are not rolled back,
  // so the test must still release them and wait.
  EXPECT_EQ(-1, task.activate(joinable, 3, 0, QEL_DEFAULT_THREAD_PRIORITY, -1,
                              nullptr, nullptr, nullptr, stack_sizes));
  EXPECT_EQ(2u, task.thr_count());
  task.release.arrive();
  EXPECT_EQ(0, task.wait());
  EXPECT_EQ(2, task.closes.load());
  EXPECT_EQ(0u, task.thr_count());
}

TEST(Task, WithoutAManagerTheProcessWideOneIsUsed) {
  Counting_Task task(nullptr);
  ASSERT_EQ(0, task.activate(joinable, 1));
  // Activation fills in the manager; a task that was never activated still reports null, as tested
  // above.
  EXPECT_EQ(QEL_Thread_Manager::instance(), task.thr_mgr());
  task.release.arrive();
  EXPECT_EQ(0, task.wait());
  EXPECT_EQ(1, task.closes.load());
}

} // namespace
