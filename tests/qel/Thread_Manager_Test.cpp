/*
 * Exercises the thread manager's record keeping: spawning, joining, waiting, signalling,
 * cancelling, listing and at-exit hooks. Thread functions talk to the test through a struct or
 * counter passed as their argument; the thread reports with arrive() and the test blocks in
 * wait_for(), so checks on a running thread need no sleeps. A parked thread has to be released
 * before anything waits for its end, and its struct must outlive it. Process exit and a thread
 * that outlives its manager are tried in a child process, whose exit code names the step that
 * failed.
 */
#include "qel/Thread_Manager.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qel/At_Thread_Exit.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Task.h"
#include "qel/Time_Value.h"
#include "support/Arrivals.h"
#include "support/Thread_End.h"
#include "support/Child_Process.h"

namespace {

using qel_test::Arrivals;

void *as_status(intptr_t value) {
  return reinterpret_cast<void *>(value);
}

extern "C" void *managed_return_nothing(void *) {
  return nullptr;
}

// A thread that reports that it runs and then waits until it is let go.
// A detached one may still be inside `release` after it was let go, so a
// test waits for its end (by kernel id) before its Parked goes away.
struct Parked {
  std::atomic<pid_t> tid{0};
  Arrivals running;
  Arrivals release;

  // Call this only after running has been waited for: until then tid may still be 0, which is not
  // the id of the thread.
  bool let_go_and_wait_for_end() {
    release.arrive();
    return qel_test::wait_for_thread_end(tid.load());
  }
};

extern "C" void *park(void *arg) {
  Parked *parked = static_cast<Parked *>(arg);
  // Stored before arriving, so whoever has seen the arrival also finds the kernel id.
  parked->tid.store(qel_test::kernel_thread_id());
  parked->running.arrive();
  // One arrival on release lets go all threads parked on the same object, which the tests that
  // spawn two threads on one Parked rely on.
  parked->release.wait_for(1);
  return nullptr;
}

TEST(Thread_Manager, GroupIdsStartAtOneAndAnEmptySpawnStillTakesOne) {
  QEL_Thread_Manager manager;
  EXPECT_EQ(1, manager.spawn(managed_return_nothing));
  EXPECT_EQ(2, manager.spawn(managed_return_nothing));
  EXPECT_EQ(3, manager.spawn_n(0, managed_return_nothing));
  // A group id given by the caller is used and returned as it is: 7 here, although the ids handed
  // out so far end at 3.
  EXPECT_EQ(7, manager.spawn_n(2, managed_return_nothing, nullptr,
                               THR_NEW_LWP | THR_JOINABLE,
                               QEL_DEFAULT_THREAD_PRIORITY, 7));
  EXPECT_EQ(0, manager.wait());
  EXPECT_EQ(0u, manager.count_threads());
}

struct Early_End {
  QEL_Thread_Manager *manager;
  Arrivals terminated;
};

// Ends its record first (as a thread leaving through the manager does),
// then returns its status: a join after that finds the ended record.
extern "C" void *end_record_then_return(void *arg) {
  Early_End *early = static_cast<Early_End *>(arg);
  // With false, exit() ends the record but returns to the caller, so the thread can still report
  // and deliver 42 as its status.
  early->manager->exit(nullptr, false);
  early->terminated.arrive();
  return as_status(42);
}

TEST(Thread_Manager, ALateJoinGetsTheStatusOnceAndASecondJoinFails) {
  QEL_Thread_Manager manager;
  Early_End early{&manager, {}};
  QEL_thread_t id;
  ASSERT_NE(-1, manager.spawn(end_record_then_return, &early,
                              THR_NEW_LWP | THR_JOINABLE, &id));
  ASSERT_TRUE(early.terminated.wait_for(1));
  // The manager no longer counts the thread as its own, yet the join below still finds the ended
  // record and gets the status from it.
  EXPECT_EQ(0, manager.thread_within(id));

  void *status = nullptr;
  EXPECT_EQ(0, manager.join(id, &status));
  EXPECT_EQ(as_status(42), status);
  // The first join used up the record, so there is nothing left to find under this id.
  EXPECT_EQ(-1, manager.join(id, &status));
}

TEST(Thread_Manager, JoinWaitsForARunningThreadAndRefusesADetachedOne) {
  QEL_Thread_Manager manager;
  Parked joinable, detached;
  QEL_thread_t joinable_id, detached_id;
  ASSERT_NE(-1, manager.spawn(park, &joinable, THR_JOINABLE, &joinable_id));
  ASSERT_NE(-1, manager.spawn(park, &detached, THR_DETACHED, &detached_id));
  ASSERT_TRUE(detached.running.wait_for(1));

  EXPECT_EQ(-1, manager.join(detached_id));
  // The thread may not have reached its wait yet; the arrival is counted, so it is not lost.
  joinable.release.arrive();
  EXPECT_EQ(0, manager.join(joinable_id));
  EXPECT_TRUE(detached.let_go_and_wait_for_end());
  EXPECT_EQ(0, manager.wait());
}

TEST(Thread_Manager, WaitWithAZeroRelativeTimeOutGivesETIME) {
  QEL_Thread_Manager manager;
  Parked parked;
  ASSERT_NE(-1, manager.spawn(park, &parked));
  QEL_Time_Value none(0);
  errno = 0;
  // The second argument would abandon detached threads. The third, false, makes the zero a
  // duration from now, so the call gives up at once while the thread is parked and its record
  // stays.
  EXPECT_EQ(-1, manager.wait(&none, false, false));
  EXPECT_EQ(ETIME, errno);
  EXPECT_EQ(1u, manager.count_threads());

  parked.release.arrive();
  EXPECT_EQ(0, manager.wait());
  EXPECT_EQ(0u, manager.count_threads());
}

TEST(Thread_Manager, WaitCanAbandonDetachedThreads) {
  QEL_Thread_Manager manager;
  Parked parked;
  ASSERT_NE(-1, manager.spawn(park, &parked, THR_DETACHED));
  ASSERT_TRUE(parked.running.wait_for(1));
  // With true, wait() drops the record of the detached thread and returns while that thread is
  // still parked; without a time-out it would otherwise have to wait for the release below.
  EXPECT_EQ(0, manager.wait(nullptr, true));
  EXPECT_EQ(0u, manager.count_threads());
  EXPECT_TRUE(parked.let_go_and_wait_for_end());
}

TEST(Thread_Manager, WaitGroupAndWaitTaskJoinOnlyTheirThreads) {
  QEL_Thread_Manager manager;
  QEL_Task_Base task;
  Parked grouped, tasked, other;
  const int grp = manager.spawn_n(2, park, &grouped);
  ASSERT_NE(-1, grp);
  // The -1 leaves the choice of group id to the manager, and the last argument ties the thread to
  // task, which wait_task() selects by.
  ASSERT_NE(-1, manager.spawn_n(1, park, &tasked, THR_JOINABLE,
                                QEL_DEFAULT_THREAD_PRIORITY, -1, &task));
  ASSERT_NE(-1, manager.spawn(park, &other));

  grouped.release.arrive();
  // This call and wait_task() must return while other is still parked. If either one waited for
  // all threads, the test would hang, as other is released only at the end.
  EXPECT_EQ(0, manager.wait_grp(grp));
  tasked.release.arrive();
  EXPECT_EQ(0, manager.wait_task(&task));
  EXPECT_EQ(0, manager.num_threads_in_task(&task));
  EXPECT_TRUE(other.running.wait_for(1));
  EXPECT_EQ(1u, manager.count_threads());
  other.release.arrive();
  EXPECT_EQ(0, manager.wait());
}

TEST(Thread_Manager, SuspensionIsNotSupported) {
  QEL_Thread_Manager manager;
  // With no threads there is nothing that could fail, so the result is 0; the same call with one
  // thread gives -1 below.
  EXPECT_EQ(0, manager.suspend_all());
  Parked parked;
  QEL_thread_t id;
  ASSERT_NE(-1, manager.spawn(park, &parked, THR_JOINABLE, &id));
  errno = 0;
  EXPECT_EQ(-1, manager.suspend_all());
  EXPECT_EQ(EOPNOTSUPP, errno);
  errno = 0;
  EXPECT_EQ(-1, manager.resume(id));
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(1, manager.testresume(id));
  errno = 0;
  // The test's own thread has no record in this manager, so the lookup fails with ENOENT before
  // the missing support for suspension plays a part.
  EXPECT_EQ(-1, manager.suspend(QEL_OS::thr_self()));
  EXPECT_EQ(ENOENT, errno);
  parked.release.arrive();
  EXPECT_EQ(0, manager.wait());
}

// Runs into a cancellation point until cancelled.
extern "C" void *pause_until_cancelled(void *arg) {
  static_cast<Arrivals *>(arg)->arrive();
  for (;;)
    pthread_testcancel();
  return nullptr;
}

TEST(Thread_Manager, CancelMarksTheThreadAndAsynchronousCancelEndsIt) {
  QEL_Thread_Manager manager;
  Arrivals running;
  QEL_thread_t id;
  ASSERT_NE(-1,
            manager.spawn(pause_until_cancelled, &running, THR_JOINABLE, &id));
  EXPECT_EQ(0, manager.testcancel(id));
  // Without the second argument cancel() only marks the record, which testcancel() then reports as
  // 1; the thread itself runs on. The later call with 1 sends a real pthread cancellation, and the
  // thread's pthread_testcancel() loop acts on it.
  EXPECT_EQ(0, manager.cancel(id));
  EXPECT_EQ(1, manager.testcancel(id));
  ASSERT_TRUE(running.wait_for(1));
  EXPECT_EQ(0, manager.cancel(id, 1));
  void *status = nullptr;
  EXPECT_EQ(0, manager.join(id, &status));
  EXPECT_EQ(PTHREAD_CANCELED, status);
  EXPECT_EQ(0u, manager.count_threads());
}

struct Signal_Wait {
  Arrivals blocked;
  int received = 0;
};

extern "C" void *wait_for_usr1(void *arg) {
  Signal_Wait *wait = static_cast<Signal_Wait *>(arg);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  // Blocked before arriving: a SIGUSR1 that came while it was unblocked would take its default
  // action and end the whole process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  wait->blocked.arrive();
  int signum = 0;
  // received stays 0 if sigwait() fails, and the comparison with SIGUSR1 in the test then fails
  // too.
  if (sigwait(&set, &signum) == 0)
    wait->received = signum;
  return nullptr;
}

TEST(Thread_Manager, KillTaskDeliversTheGivenSignal) {
  QEL_Thread_Manager manager;
  QEL_Task_Base task;
  Signal_Wait wait;
  ASSERT_NE(-1, manager.spawn_n(1, wait_for_usr1, &wait, THR_JOINABLE,
                                QEL_DEFAULT_THREAD_PRIORITY, -1, &task));
  ASSERT_TRUE(wait.blocked.wait_for(1));
  // Blocked in the target thread, the signal stays pending for it.
  EXPECT_EQ(0, manager.kill_task(&task, SIGUSR1));
  EXPECT_EQ(0, manager.wait_task(&task));
  EXPECT_EQ(SIGUSR1, wait.received);
}

TEST(Thread_Manager, SignallingAThreadThatEndedUnreportedDropsItsRecord) {
  QEL_Thread_Manager manager;
  // A thread the manager did not start, so nothing reports its end.
  QEL_thread_t id;
  QEL_hthread_t handle;
  ASSERT_EQ(0, QEL_OS::thr_create(managed_return_nothing, nullptr, THR_JOINABLE,
                                  &id, &handle));
  const int grp = manager.insert_thr(id, handle);
  ASSERT_NE(-1, grp);
  // A thread can have only one record, so inserting the same id again is refused.
  EXPECT_EQ(-1, manager.insert_thr(id, handle));
  // Until the kernel has let the thread go.
  clockid_t clock;
  // The thread has not been joined, so its handle is still valid to ask about; ESRCH appears once
  // the kernel thread is gone.
  while (pthread_getcpuclockid(handle, &clock) != ESRCH)
    QEL_OS::thr_yield();

  errno = 0;
  // Signal 0 delivers nothing and only probes the target. The ESRCH it brings back is what tells
  // the manager that the record is stale.
  EXPECT_EQ(-1, manager.kill_grp(grp, 0));
  EXPECT_EQ(ESRCH, errno);
  EXPECT_EQ(0u, manager.count_threads());
  // Dropping the record did not join the thread, so its resources are held until this join.
  EXPECT_EQ(0, QEL_OS::thr_join(handle, nullptr));
}

TEST(Thread_Manager, ABadSignalNumberKeepsTheRecord) {
  QEL_Thread_Manager manager;
  Parked parked;
  QEL_thread_t id;
  ASSERT_NE(-1, manager.spawn(park, &parked, THR_JOINABLE, &id));
  errno = 0;
  // The number is far above the range of signals, so EINVAL speaks about the signal and not about
  // the thread. Unlike ESRCH, it must not cost a live thread its record.
  EXPECT_EQ(-1, manager.kill(id, 100000));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(1, manager.thread_within(id));
  parked.release.arrive();
  EXPECT_EQ(0, manager.wait());
}

TEST(Thread_Manager, GroupsAndTasksAreListedOnce) {
  QEL_Thread_Manager manager;
  QEL_Task_Base task, idle_task;
  Parked parked;
  const int grp = manager.spawn_n(2, park, &parked, THR_JOINABLE,
                                  QEL_DEFAULT_THREAD_PRIORITY, -1, &task);
  ASSERT_NE(-1, grp);

  QEL_Task_Base *tasks[4] = {};
  // Both threads of the group belong to one task, so the task is listed once here, while
  // thread_grp_list() below gives 2.
  EXPECT_EQ(1, manager.task_list(grp, tasks, 4));
  EXPECT_EQ(&task, tasks[0]);
  EXPECT_EQ(1, manager.task_all_list(tasks, 4));
  EXPECT_EQ(1, manager.num_tasks_in_group(grp));
  EXPECT_EQ(2, manager.num_threads_in_task(&task));
  QEL_thread_t ids[4];
  EXPECT_EQ(2, manager.thread_grp_list(grp, ids, 4));
  // The size of the array caps the result: the task has two threads, but only one slot is offered.
  EXPECT_EQ(1, manager.thread_list(&task, ids, 1));

  int found = 0;
  EXPECT_EQ(0, manager.get_grp(&task, found));
  EXPECT_EQ(grp, found);
  EXPECT_EQ(-1, manager.get_grp(&idle_task, found));
  // The change reaches the records of the task's threads, so a lookup by thread id gives 99 as
  // well.
  EXPECT_EQ(0, manager.set_grp(&task, 99));
  EXPECT_EQ(0, manager.get_grp(ids[0], found));
  EXPECT_EQ(99, found);

  parked.release.arrive();
  EXPECT_EQ(0, manager.wait());
}

struct Self_View {
  QEL_Thread_Manager *manager;
  // Neither 0 nor -1, so a thread function that never ran cannot pass for either result of
  // thr_self().
  int found = -2;
  QEL_hthread_t handle{};
  QEL_Task_Base *task = nullptr;
  bool same = false;
};

extern "C" void *look_at_self(void *arg) {
  Self_View *view = static_cast<Self_View *>(arg);
  view->found = view->manager->thr_self(view->handle);
  view->same = QEL_OS::thr_equal(view->handle, pthread_self()) != 0;
  view->task = view->manager->task();
  return nullptr;
}

TEST(Thread_Manager, AManagedThreadFindsItsOwnRecordAtOnce) {
  QEL_Thread_Manager manager;
  QEL_Task_Base task;
  Self_View view{&manager};
  // The thread may look itself up before spawn_n() has returned, so its record has to be in place,
  // with its task, before its function runs.
  ASSERT_NE(-1, manager.spawn_n(1, look_at_self, &view, THR_JOINABLE,
                                QEL_DEFAULT_THREAD_PRIORITY, -1, &task));
  EXPECT_EQ(0, manager.wait());
  EXPECT_EQ(0, view.found);
  EXPECT_TRUE(view.same);
  EXPECT_EQ(&task, view.task);

  QEL_hthread_t handle;
  // The test's own thread was not started by the manager, so the same two lookups find nothing
  // here.
  EXPECT_EQ(-1, manager.thr_self(handle));
  EXPECT_EQ(nullptr, manager.task());
}

struct Detach_State {
  int state = -1;
};

// Asks the pthread library about the running thread rather than the manager about its record. If
// the query fails, state stays -1, which matches neither of the expected constants.
extern "C" void *read_detach_state(void *arg) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getdetachstate(&attr,
                                &static_cast<Detach_State *>(arg)->state);
    pthread_attr_destroy(&attr);
  }
  return nullptr;
}

TEST(Thread_Manager, AThreadTheManagerWillNotJoinIsCreatedDetached) {
  QEL_Thread_Manager manager;
  Detach_State daemon, daemon_joinable;
  ASSERT_NE(-1, manager.spawn(read_detach_state, &daemon, THR_DAEMON));
  // THR_JOINABLE next to THR_DAEMON keeps the thread joinable; THR_DAEMON alone gives a detached
  // one.
  ASSERT_NE(-1, manager.spawn(read_detach_state, &daemon_joinable,
                              THR_DAEMON | THR_JOINABLE));
  EXPECT_EQ(0, manager.wait());
  EXPECT_EQ(PTHREAD_CREATE_DETACHED, daemon.state);
  EXPECT_EQ(PTHREAD_CREATE_JOINABLE, daemon_joinable.state);
}

// At-exit hooks run when the record is terminated, most recent first, and
// without the manager's lock: a hook may use the manager.
struct Exit_Order {
  QEL_Thread_Manager *manager;
  std::vector<int> order;
  size_t threads_seen_by_hook = 0;
};

void note_first(void *object, void *) {
  static_cast<Exit_Order *>(object)->order.push_back(1);
}

void note_second(void *object, void *) {
  Exit_Order *exit_order = static_cast<Exit_Order *>(object);
  exit_order->order.push_back(2);
  exit_order->threads_seen_by_hook = exit_order->manager->count_threads();
}

extern "C" void *push_hooks(void *arg) {
  Exit_Order *exit_order = static_cast<Exit_Order *>(arg);
  QEL_Thread_Descriptor *td =
      exit_order->manager->thread_descriptor(QEL_OS::thr_self());
  // Without a descriptor no hook is pushed, order stays empty and the test's comparison with {2,
  // 1} fails.
  if (td != nullptr) {
    td->at_exit(exit_order, note_first, nullptr);
    td->at_exit(exit_order, note_second, nullptr);
  }
  return nullptr;
}

TEST(Thread_Manager, AtExitHooksRunNewestFirstAndMayCallTheManager) {
  QEL_Thread_Manager manager;
  Exit_Order exit_order{&manager, {}};
  ASSERT_NE(-1, manager.spawn(push_hooks, &exit_order));
  EXPECT_EQ(0, manager.wait());
  EXPECT_EQ((std::vector<int>{2, 1}), exit_order.order);
  // The thread's own record is still counted while its hooks run, hence 1 and not 0.
  EXPECT_EQ(1u, exit_order.threads_seen_by_hook);
}

class Counting_Hook : public QEL_At_Thread_Exit {
public:
  void apply() override { ++applied; }
  // Called here and not left to the base class: once the base destructor runs, apply() no longer
  // reaches this override.
  ~Counting_Hook() override { do_apply(); }
  int applied = 0;
};

TEST(Thread_Manager, DescriptorHookStack) {
  QEL_Thread_Descriptor td;
  // Popping an empty stack does nothing.
  EXPECT_EQ(0, td.at_exit(nullptr, nullptr, nullptr));
  // The cast picks the overload that takes a hook object. There a null is an error, while three
  // nulls in the other form mean a pop.
  EXPECT_EQ(-1, td.at_exit(static_cast<QEL_At_Thread_Exit *>(nullptr)));

  // An owner-held hook destroyed before the thread ends runs once, even
  // when it is not the most recent one.
  Counting_Hook newer;
  {
    Counting_Hook older;
    EXPECT_EQ(0, td.at_exit(older));
    EXPECT_EQ(0, td.at_exit(newer));
  }
  // older went away from beneath newer on the stack; that must neither run newer nor lose it.
  EXPECT_EQ(0, newer.applied);
  td.do_at_exit();
  EXPECT_EQ(1, newer.applied);
  // The first run emptied the stack, so a second one has nothing to apply and the count stays at
  // 1.
  td.do_at_exit();
  EXPECT_EQ(1, newer.applied);
}

TEST(Thread_Manager, ManySpawnAndExitCyclesLeaveNothingBehind) {
  QEL_Thread_Manager manager;
  for (int i = 0; i < 10000; ++i) {
    QEL_thread_t id;
    ASSERT_NE(
        -1, manager.spawn(managed_return_nothing, nullptr, THR_JOINABLE, &id));
    // Each thread is joined before the next one starts, so at most one should exist at a time, and
    // anything left behind by a round would pile up 10000 times.
    ASSERT_EQ(0, manager.join(id));
  }
  EXPECT_EQ(0u, manager.count_threads());
  EXPECT_EQ(0, manager.wait());
}

TEST(Thread_Manager, TheProcessWideManagerIsClosedAtExit) {
  // Process shut-down: in a child, which exits normally.
  const pid_t pid = qel_test::spawn([] {
    QEL_Thread_Manager *manager = QEL_Thread_Manager::instance();
    if (manager == nullptr || manager != QEL_Thread_Manager::instance())
      return 1;
    Early_End early{manager, {}};
    if (manager->spawn(end_record_then_return, &early) == -1 ||
        !early.terminated.wait_for(1))
      return 2;
    // std::exit() does not unwind this function, so parked and early remain valid for their
    // threads while the process shuts down.
    Parked parked;
    if (manager->spawn(park, &parked, THR_DETACHED) == -1 ||
        !parked.running.wait_for(1))
      return 3;
    // The ended joinable thread is joined at exit, the parked detached one
    // is forgotten.
    std::exit(0);
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// A key whose destructor reports that a thread's thread-specific clean-up
// (its exit report included) is over.
pthread_key_t done_key;
Arrivals *done_arrivals = nullptr;
extern "C" void report_done(void *) {
  done_arrivals->arrive();
}

extern "C" void *park_reporting_done(void *arg) {
  // A key's destructor runs only for a non-null value. arg serves as that value, and report_done()
  // ignores it.
  pthread_setspecific(done_key, arg);
  return park(arg);
}

TEST(Thread_Manager, AThreadOutlivingItsManagerReportsToNobody) {
  const pid_t pid = qel_test::spawn([] {
    // The exit objects' key comes first, so their reports run before ours.
    QEL_Thread_Manager first;
    if (first.spawn(managed_return_nothing) == -1 || first.wait() == -1)
      return 1;
    Arrivals done;
    done_arrivals = &done;
    if (pthread_key_create(&done_key, report_done) != 0)
      return 2;

    auto manager = std::make_unique<QEL_Thread_Manager>();
    Parked parked;
    if (manager->spawn(park_reporting_done, &parked, THR_DETACHED) == -1 ||
        !parked.running.wait_for(1))
      return 3;
    // The manager is destroyed while its thread is parked, so the thread's exit report comes when
    // there is no manager to receive it.
    manager.reset();
    parked.release.arrive();
    // The arrival comes from the key's destructor, so 0 means that the thread got through its
    // whole clean-up without the manager.
    return done.wait_for(1) ? 0 : 4;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

} // namespace
