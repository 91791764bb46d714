/*
 * Tests thread creation, locks, conditions, semaphores, thread-specific storage, thread identity
 * and scheduling through the QEL_OS calls. Their common contract is 0 on success and -1 with the
 * cause in errno, so errno is usually cleared before a call that should fail. Thread creation is
 * driven by a table: each row gives flags and the attributes that the new thread should then
 * report about itself. Results from other threads are read after a join or a semaphore wait, and a
 * change to process-wide state is made in a forked child.
 */
#include "qel/OS_NS_Thread.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Base_Thread_Adapter.h"
#include "qel/Sched_Params.h"
#include "support/Thread_End.h"

namespace {

// As an absolute time this lies just after the epoch, so a wait that would have to block expires
// at once.
const QEL_Time_Value long_ago(1, 0);

// What a created thread finds out about itself, read through its own
// attributes.
struct Probe {
  // The semaphore starts at 0, so the creating test blocks until the new thread has filled in the
  // other fields.
  Probe() { sem_init(&done, 0, 0); }
  ~Probe() { sem_destroy(&done); }
  sem_t done;
  pthread_t self{};
  // These starting values match no expected attribute, so a failed query shows up as a mismatch.
  int detach_state = -1;
  size_t stack_size = 0;
  int policy = -1;
  int priority = -1;
  pid_t tid = 0;
};

// Takes over the heap-allocated shared_ptr passed as the argument: it copies the pointer, then
// deletes the holder. The thread's own reference keeps the probe alive even if a detached thread
// outlasts the test body.
extern "C" void *probe_thread(void *arg) {
  auto *holder = static_cast<std::shared_ptr<Probe> *>(arg);
  std::shared_ptr<Probe> probe = *holder;
  delete holder;
  probe->self = pthread_self();
  probe->tid = qel_test::kernel_thread_id();
  pthread_attr_t attr;
  // This call fills attr from the running thread, so the values are those in force and not merely
  // those requested. It sets attr up itself, so attr is destroyed only on success.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getdetachstate(&attr, &probe->detach_state);
    pthread_attr_getstacksize(&attr, &probe->stack_size);
    pthread_attr_getschedpolicy(&attr, &probe->policy);
    sched_param param{};
    pthread_attr_getschedparam(&attr, &param);
    probe->priority = param.sched_priority;
    pthread_attr_destroy(&attr);
  }
  // Posting comes after all the writes, because the test reads the probe as soon as its wait
  // returns.
  sem_post(&probe->done);
  return reinterpret_cast<void *>(42);
}

// A freshly initialised attribute object carries the default size, which serves as the reference
// for rows that ask for no particular stack.
size_t default_stack_size() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

// ANY_PRIORITY turns the priority check off, and the other values select what expected_priority
// returns.
enum Expected_Priority { ANY_PRIORITY, MIDPOINT, MAXIMUM, MINIMUM, ZERO };

struct Create_Case {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char *name;
  long flags;
  long priority;
  size_t stacksize;
  bool detached;
  int policy;
  Expected_Priority priority_is;
  // Set when the requested stack is below the minimum. The size is then expected to lie from that
  // minimum up to, but not including, the default.
  bool small_stack;
};

// The limits come from the system for the row's policy. On Linux SCHED_FIFO runs from 1 to 99, so
// the midpoint is (1 + 99) / 2 = 50.
int expected_priority(const Create_Case &c) {
  switch (c.priority_is) {
  case MIDPOINT:
    return (sched_get_priority_min(c.policy) +
            sched_get_priority_max(c.policy)) /
           2;
  case MAXIMUM:
    return sched_get_priority_max(c.policy);
  case MINIMUM:
    return sched_get_priority_min(c.policy);
  default:
    return 0;
  }
}

class Thr_Create_Test : public ::testing::TestWithParam<Create_Case> {};

TEST_P(Thr_Create_Test, AttributesSeenByTheNewThread) {
  const Create_Case &c = GetParam();
  auto probe = std::make_shared<Probe>();
  auto *holder = new std::shared_ptr<Probe>(probe);
  QEL_thread_t id{};
  QEL_hthread_t handle{};
  int rc = QEL_OS::thr_create(probe_thread, holder, c.flags, &id, &handle,
                              c.priority, nullptr, c.stacksize);
  if (rc != 0) {
    // errno is saved first because the delete may change it. No thread was started to take over
    // the holder, so it is freed here.
    int error = errno;
    delete holder;
    // Real-time policies usually need a privilege, so a refusal skips those rows. The same error
    // for SCHED_OTHER is a failure.
    if (error == EPERM && c.policy != SCHED_OTHER)
      GTEST_SKIP() << "real-time scheduling not permitted here";
    FAIL() << "thr_create: " << std::strerror(error);
  }
  // A semaphore is used because a detached thread cannot be joined.
  ASSERT_EQ(0, sem_wait(&probe->done));
  EXPECT_TRUE(pthread_equal(id, handle));
  EXPECT_TRUE(pthread_equal(id, probe->self));
  EXPECT_EQ(c.detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE,
            probe->detach_state);
  if (c.small_stack) {
    EXPECT_GE(probe->stack_size, QEL_THR_MIN_STACKSIZE);
    EXPECT_LT(probe->stack_size, default_stack_size());
  } else {
    EXPECT_EQ(default_stack_size(), probe->stack_size);
  }
  EXPECT_EQ(c.policy, probe->policy);
  if (c.priority_is != ANY_PRIORITY) {
    EXPECT_EQ(expected_priority(c), probe->priority);
  }
  // A joinable thread is joined to release it and to check its return value. A detached one is
  // followed by its kernel thread id until it ends, so that it does not run on into later tests.
  if (!c.detached) {
    void *status = nullptr;
    ASSERT_EQ(0, QEL_OS::thr_join(handle, &status));
    EXPECT_EQ(reinterpret_cast<void *>(42), status);
  } else {
    EXPECT_TRUE(qel_test::wait_for_thread_end(probe->tid));
  }
}

// Stands for no priority requested. With THR_SCHED_FIFO alone it yields the midpoint of the
// policy's range.
const long no_prio = QEL_DEFAULT_THREAD_PRIORITY;

// Out-of-range priorities are clamped: on Linux 1000 under FIFO becomes 99, and -5 under round
// robin becomes 1. THR_SCHED_IO alone, or THR_SCHED_DEFAULT together with FIFO, ends in
// SCHED_OTHER at priority 0. THR_SUSPENDED has no effect, since the test would otherwise never get
// past its semaphore wait.
INSTANTIATE_TEST_SUITE_P(
    Flags, Thr_Create_Test,
    ::testing::Values(
        Create_Case{"NoFlagsJoinable", 0, no_prio, 0, false, SCHED_OTHER,
                    ANY_PRIORITY, false},
        Create_Case{"Detached", THR_DETACHED, no_prio, 0, true, SCHED_OTHER,
                    ANY_PRIORITY, false},
        Create_Case{"DaemonStaysJoinable", THR_DAEMON, no_prio, 0, false,
                    SCHED_OTHER, ANY_PRIORITY, false},
        Create_Case{"TinyStackRaised", THR_JOINABLE, no_prio, 1000, false,
                    SCHED_OTHER, ANY_PRIORITY, true},
        Create_Case{"IgnoredFlags",
                    THR_BOUND | THR_NEW_LWP | THR_SUSPENDED | THR_SCOPE_PROCESS,
                    no_prio, 0, false, SCHED_OTHER, ANY_PRIORITY, false},
        Create_Case{"SchedIoAloneUsesDefaultPolicy", THR_SCHED_IO, 5, 0, false,
                    SCHED_OTHER, ZERO, false},
        Create_Case{"DefaultWinsOverFifo", THR_SCHED_FIFO | THR_SCHED_DEFAULT,
                    no_prio, 0, false, SCHED_OTHER, ZERO, false},
        Create_Case{"FifoMidpoint", THR_SCHED_FIFO, no_prio, 0, false,
                    SCHED_FIFO, MIDPOINT, false},
        Create_Case{"FifoClampedHigh", THR_SCHED_FIFO | THR_DETACHED, 1000, 0,
                    true, SCHED_FIFO, MAXIMUM, false},
        Create_Case{"RoundRobinClampedLow", THR_SCHED_RR, -5, 0, false,
                    SCHED_RR, MINIMUM, false}),
    [](const ::testing::TestParamInfo<Create_Case> &info) {
      // Labels each instance with its row, so a failure names the case, such as FifoMidpoint, and
      // not just an index.
      return std::string(info.param.name);
    });

// Shared by the tests below, so each sets it to 0 first. It is atomic because created threads
// increment it.
std::atomic<int> ran{0};

extern "C" void *count_run(void *) {
  ++ran;
  return nullptr;
}

TEST(Thr_Create, SchedIoWithRoundRobinIsNotSupported) {
  ran = 0;
  QEL_thread_t id{};
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::thr_create(count_run, nullptr,
                                   THR_SCHED_RR | THR_SCHED_IO, &id));
  EXPECT_EQ(ENOSYS, errno);
  // The combination is refused outright, so the thread function must not have run.
  EXPECT_EQ(0, ran.load());
}

TEST(Thr_Create, NullIdIsAllowedAndErrorsComeThroughErrno) {
  ran = 0;
  QEL_hthread_t handle{};
  ASSERT_EQ(0, QEL_OS::thr_create(count_run, nullptr, 0, nullptr, &handle));
  ASSERT_EQ(0, QEL_OS::thr_join(handle, nullptr));
  EXPECT_EQ(1, ran.load());
  errno = 0;
  // Joining oneself can never succeed. pthread_join returns its error code directly, and the
  // wrapper has to turn that into -1 and errno.
  EXPECT_EQ(-1, QEL_OS::thr_join(pthread_self(), nullptr));
  EXPECT_EQ(EDEADLK, errno);
}

// ---------------------------------------------------------------- mutexes

TEST(Mutex, TimedLockOnHeldMutexReportsEtime) {
  QEL_mutex_t m;
  ASSERT_EQ(0, QEL_OS::mutex_init(&m));
  ASSERT_EQ(0, QEL_OS::mutex_lock(&m));
  int rc = 0, error = 0, trylock_rc = 0, trylock_error = 0;
  // The attempts are made from a second thread because the mutex is held by this one.
  std::thread t([&] {
    errno = 0;
    rc = QEL_OS::mutex_lock(&m, long_ago);
    // errno belongs to each thread, so it is copied here for the checks after the join.
    error = errno;
    trylock_rc = QEL_OS::mutex_trylock(&m);
    trylock_error = errno;
  });
  t.join();
  EXPECT_EQ(-1, rc);
  EXPECT_EQ(ETIME, error);
  EXPECT_EQ(-1, trylock_rc);
  EXPECT_EQ(EBUSY, trylock_error);
  ASSERT_EQ(0, QEL_OS::mutex_unlock(&m));

  // A free mutex is taken whatever the deadline; a null one means no limit.
  EXPECT_EQ(0, QEL_OS::mutex_lock(&m, long_ago));
  EXPECT_EQ(0, QEL_OS::mutex_unlock(&m));
  EXPECT_EQ(0, QEL_OS::mutex_lock(&m, static_cast<QEL_Time_Value *>(nullptr)));
  EXPECT_EQ(0, QEL_OS::mutex_unlock(&m));
  EXPECT_EQ(0, QEL_OS::mutex_destroy(&m));
}

TEST(Mutex, LockTypeAndAttributes) {
  QEL_mutex_t recursive;
  ASSERT_EQ(0, QEL_OS::mutex_init(&recursive, USYNC_THREAD, "r", nullptr,
                                  nullptr, QEL_MUTEX_RECURSIVE));
  EXPECT_EQ(0, QEL_OS::mutex_lock(&recursive));
  // The owner can take a recursive mutex again, but each successful lock needs its own unlock,
  // hence the two below.
  EXPECT_EQ(0, QEL_OS::mutex_trylock(&recursive));
  EXPECT_EQ(0, QEL_OS::mutex_unlock(&recursive));
  EXPECT_EQ(0, QEL_OS::mutex_unlock(&recursive));
  EXPECT_EQ(0, QEL_OS::mutex_destroy(&recursive));

  // Caller attributes are used as given: error checking reports a second
  // lock by the owner.
  QEL_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  QEL_mutex_t checked;
  ASSERT_EQ(0, QEL_OS::mutex_init(&checked, USYNC_THREAD, L"wide", &attr));
  // A mutex keeps its settings from initialisation, so the attribute object may go before the
  // mutex is used.
  pthread_mutexattr_destroy(&attr);
  EXPECT_EQ(0, QEL_OS::mutex_lock(&checked));
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::mutex_lock(&checked));
  EXPECT_EQ(EDEADLK, errno);
  EXPECT_EQ(0, QEL_OS::mutex_unlock(&checked));
  EXPECT_EQ(0, QEL_OS::mutex_destroy(&checked));
}

TEST(Mutex, AbandonedFormsAreNotSupported) {
  QEL_mutex_t m;
  ASSERT_EQ(0, QEL_OS::mutex_init(&m));
  // Passing an int selects the overloads that would report an abandoned mutex.
  int abandoned = 0;
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::mutex_lock(&m, abandoned));
  EXPECT_EQ(EOPNOTSUPP, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::mutex_trylock(&m, abandoned));
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(0, QEL_OS::mutex_destroy(&m));
}

struct Cleanup_Run {
  QEL_mutex_t m;
  QEL_cond_t cv;
  // Guarded by m. Once the test sees it true while holding m, the thread has pushed its handler
  // and is inside the wait.
  bool waiting = false;
};

extern "C" void *wait_until_cancelled(void *arg) {
  auto *run = static_cast<Cleanup_Run *>(arg);
  QEL_OS::mutex_lock(&run->m);
  // Pushed only after the lock is taken, so the handler does not unlock a mutex that the thread
  // does not hold.
  pthread_cleanup_push(QEL_MUTEX_LOCK_CLEANUP_ADAPTER_NAME, &run->m);
  run->waiting = true;
  QEL_OS::cond_signal(&run->cv);
  for (;;)
    QEL_OS::cond_wait(&run->cv, &run->m);
  // The loop above has no exit, so this is not reached, but POSIX requires each push to be paired
  // with a pop in the same scope.
  pthread_cleanup_pop(1);
  return nullptr;
}

TEST(Mutex, CleanupAdapterUnlocksOnCancellation) {
  Cleanup_Run run;
  ASSERT_EQ(0, QEL_OS::mutex_init(&run.m));
  ASSERT_EQ(0, QEL_OS::cond_init(&run.cv));
  QEL_hthread_t handle{};
  ASSERT_EQ(
      0, QEL_OS::thr_create(wait_until_cancelled, &run, 0, nullptr, &handle));
  // Getting the mutex with waiting set means that cond_wait has released it. The cancel below
  // therefore reaches a thread at a cancellation point with its handler in place.
  QEL_OS::mutex_lock(&run.m);
  while (!run.waiting)
    QEL_OS::cond_wait(&run.cv, &run.m);
  QEL_OS::mutex_unlock(&run.m);
  ASSERT_EQ(0, QEL_OS::thr_cancel(handle));
  void *status = nullptr;
  ASSERT_EQ(0, QEL_OS::thr_join(handle, &status));
  EXPECT_EQ(PTHREAD_CANCELED, status);
  // The handler released the mutex that the cancelled wait re-acquired.
  EXPECT_EQ(0, QEL_OS::mutex_trylock(&run.m));
  EXPECT_EQ(0, QEL_OS::mutex_unlock(&run.m));
  EXPECT_EQ(0, QEL_OS::cond_destroy(&run.cv));
  EXPECT_EQ(0, QEL_OS::mutex_destroy(&run.m));
}

// --------------------------------------------- conditions, rwlocks, semas

TEST(Cond, TimedWaitInThePastReportsEtime) {
  QEL_mutex_t m;
  QEL_cond_t cv;
  ASSERT_EQ(0, QEL_OS::mutex_init(&m));
  ASSERT_EQ(0, QEL_OS::cond_init(&cv, USYNC_PROCESS));
  ASSERT_EQ(0, QEL_OS::mutex_lock(&m));
  errno = 0;
  // Nobody signals cv and the deadline has passed, so the wait expires. The wrapper reports ETIME
  // where the native call gives ETIMEDOUT.
  EXPECT_EQ(-1, QEL_OS::cond_timedwait(&cv, &m, &long_ago));
  EXPECT_EQ(ETIME, errno);
  // The mutex is held again after the expired wait.
  EXPECT_EQ(0, QEL_OS::mutex_unlock(&m));
  EXPECT_EQ(0, QEL_OS::cond_destroy(&cv));
  EXPECT_EQ(0, QEL_OS::mutex_destroy(&m));
}

TEST(RW_Lock, ReadersShareWritersExclude) {
  QEL_rwlock_t rw;
  ASSERT_EQ(0, QEL_OS::rwlock_init(&rw));
  EXPECT_EQ(0, QEL_OS::rw_rdlock(&rw));
  EXPECT_EQ(0, QEL_OS::rw_tryrdlock(&rw));
  errno = 0;
  // Two read locks are held at this point, so a writer is refused, and it takes both unlocks below
  // to let one in.
  EXPECT_EQ(-1, QEL_OS::rw_trywrlock(&rw));
  EXPECT_EQ(EBUSY, errno);
  EXPECT_EQ(0, QEL_OS::rw_unlock(&rw));
  EXPECT_EQ(0, QEL_OS::rw_unlock(&rw));
  EXPECT_EQ(0, QEL_OS::rw_wrlock(&rw));
  EXPECT_EQ(-1, QEL_OS::rw_tryrdlock(&rw));
  EXPECT_EQ(0, QEL_OS::rw_unlock(&rw));
  EXPECT_EQ(0, QEL_OS::rwlock_destroy(&rw));
}

TEST(Sema, UnnamedCountsAndTimesOut) {
  QEL_sema_t *s = nullptr;
  ASSERT_EQ(0, QEL_OS::sema_init(&s, 0));
  errno = 0;
  // An empty semaphore is reported as EBUSY, where the native sem_trywait uses EAGAIN.
  EXPECT_EQ(-1, QEL_OS::sema_trywait(s));
  EXPECT_EQ(EBUSY, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::sema_wait(s, long_ago));
  EXPECT_EQ(ETIME, errno);
  EXPECT_EQ(0, QEL_OS::sema_post(s, 2));
  // An available count is taken even though the deadline has passed. The post raised the count to
  // 2, this wait leaves 1, the next leaves 0, and the trywait after them fails.
  EXPECT_EQ(0, QEL_OS::sema_wait(s, long_ago));
  EXPECT_EQ(0, QEL_OS::sema_wait(s));
  EXPECT_EQ(-1, QEL_OS::sema_trywait(s));
  EXPECT_EQ(0, QEL_OS::sema_destroy(s));
}

TEST(Sema, NamedIsCreatedOnceWithItsCount) {
  // The process id keeps runs at the same time from sharing a semaphore.
  std::string name = "/qel_os_thread_test_" + std::to_string(getpid());
  QEL_sema_t *first = nullptr;
  QEL_sema_t *second = nullptr;
  ASSERT_EQ(0, QEL_OS::sema_init(&first, 1, USYNC_PROCESS, name.c_str()));
  // The second open finds the existing semaphore; its count is not reset.
  ASSERT_EQ(0, QEL_OS::sema_init(&second, 5, USYNC_PROCESS, name.c_str()));
  // Takes the single count, so the attempt through the second handle fails. Had the second init
  // set the count to 5, it would have succeeded.
  EXPECT_EQ(0, QEL_OS::sema_trywait(first));
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::sema_trywait(second));
  EXPECT_EQ(EBUSY, errno);
  EXPECT_EQ(0, QEL_OS::sema_post(second));
  EXPECT_EQ(0, QEL_OS::sema_trywait(first));
  EXPECT_EQ(0, QEL_OS::sema_close(second));
  EXPECT_EQ(0, QEL_OS::sema_close(first));
  EXPECT_EQ(0, QEL_OS::sema_unlink(name.c_str()));
  // The name went with the first unlink, so a second one has nothing to remove.
  EXPECT_EQ(-1, QEL_OS::sema_unlink(name.c_str()));
}

// ------------------------------------------------ thread-specific storage

std::atomic<void *> destroyed_value{nullptr};

// Runs in the exiting thread while the test reads the value from its own, which is why the
// variable is atomic.
extern "C" void record_destruction(void *value) {
  destroyed_value = value;
}

struct Key_Run {
  QEL_thread_key_t key;
  int set_rc = -1;
  void *read_back = nullptr;
};

// Stores the address of the run itself as the value, so the test can recognise it both when read
// back and in the destructor.
extern "C" void *set_key_value(void *arg) {
  auto *run = static_cast<Key_Run *>(arg);
  run->set_rc = QEL_OS::thr_setspecific(run->key, run);
  QEL_OS::thr_getspecific(run->key, &run->read_back);
  return nullptr;
}

TEST(Thread_Key, DestructorRunsAtThreadExitAndFreeFailsWithErrno) {
  Key_Run run;
  ASSERT_EQ(0, QEL_OS::thr_keycreate(&run.key, record_destruction));
  destroyed_value = nullptr;
  QEL_hthread_t handle{};
  ASSERT_EQ(0, QEL_OS::thr_create(set_key_value, &run, 0, nullptr, &handle));
  // Key destructors run before a thread finishes, so the recorded value is ready once the join
  // returns.
  ASSERT_EQ(0, QEL_OS::thr_join(handle, nullptr));
  EXPECT_EQ(0, run.set_rc);
  EXPECT_EQ(&run, run.read_back);
  EXPECT_EQ(&run, destroyed_value.load());

  // This thread never set a value.
  void *mine = &run;
  EXPECT_EQ(0, QEL_OS::thr_getspecific(run.key, &mine));
  EXPECT_EQ(nullptr, mine);

  EXPECT_EQ(0, QEL_OS::thr_keyfree(run.key));
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::thr_keyfree(run.key));
  EXPECT_EQ(EINVAL, errno);

  // errno still holds EINVAL from the call above, so EOPNOTSUPP can only come from this one.
  EXPECT_EQ(-1, QEL_OS::thr_key_used(run.key));
  EXPECT_EQ(EOPNOTSUPP, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::thr_key_detach(run.key));
  EXPECT_EQ(EOPNOTSUPP, errno);
}

// ------------------------------------------------------ identities, misc

TEST(Identity, UniqueNameIsAddressThenPid) {
  int object = 0;
  char expected[64];
  // The address and the process id are joined with no separator.
  std::snprintf(expected, sizeof expected, "%p%d", static_cast<void *>(&object),
                static_cast<int>(getpid()));
  char name[64];
  QEL_OS::unique_name(&object, name, sizeof name);
  EXPECT_STREQ(expected, name);

  // Bounded by the length given, still terminated.
  char short_name[6];
  // The fill would expose a missing terminator. Six bytes leave room for five characters and the
  // null.
  std::memset(short_name, 'x', sizeof short_name);
  QEL_OS::unique_name(&object, short_name, sizeof short_name);
  EXPECT_EQ(std::string(expected, 5), std::string(short_name));
}

TEST(Identity, ThreadIdPrintsItsHandle) {
  QEL_Thread_ID self;
  char buffer[32];
  self.to_string(buffer, sizeof buffer);
  EXPECT_EQ(std::to_string(static_cast<unsigned long>(pthread_self())), buffer);
  EXPECT_TRUE(self == QEL_Thread_ID(pthread_self(), pthread_self()));

  QEL_Thread_ID other;
  pid_t other_tid = 0;
  std::thread t([&] {
    // The default constructor captures the calling thread, so the object has to be built inside
    // the new one.
    other = QEL_Thread_ID();
    other_tid = QEL_OS::thr_gettid();
  });
  t.join();
  EXPECT_TRUE(self != other);
  EXPECT_NE(0, other_tid);
  EXPECT_NE(getpid(), other_tid);
  // On Linux the main thread's id equals the process id, so this check relies on the test running
  // in the main thread.
  EXPECT_EQ(getpid(), QEL_OS::thr_gettid());
}

TEST(Sched, ParamsAreCheckedBeforeUse) {
  struct Case {
    int scope;
    QEL_Time_Value quantum;
  };
  // One row each for a time quantum, the LWP scope and a scope value that is not recognised.
  const Case refused[] = {{QEL_SCOPE_THREAD, QEL_Time_Value(0, 1)},
                          {QEL_SCOPE_LWP, QEL_Time_Value::zero},
                          {7, QEL_Time_Value::zero}};
  for (const Case &c : refused) {
    errno = 0;
    EXPECT_EQ(-1, QEL_OS::sched_params(QEL_Sched_Params(QEL_SCHED_OTHER, 0,
                                                        c.scope, c.quantum)));
    EXPECT_EQ(EINVAL, errno);
  }
  // The default policy at priority 0 needs no privilege.
  EXPECT_EQ(0, QEL_OS::sched_params(
                   QEL_Sched_Params(QEL_SCHED_OTHER, 0, QEL_SCOPE_THREAD)));
  int priority = -1, policy = -1;
  ASSERT_EQ(0, QEL_OS::thr_getprio(pthread_self(), priority, policy));
  EXPECT_EQ(SCHED_OTHER, policy);
  EXPECT_EQ(0, priority);
  EXPECT_EQ(0, QEL_OS::thr_setprio(0));
}

TEST(Sched, UnsupportedCallsReportEopnotsupp) {
  QEL_Sched_Params params(QEL_SCHED_OTHER, 0);
  int id = 0;
  char mask[16] = {};
  const int results[] = {
      QEL_OS::lwp_getparams(params),
      QEL_OS::lwp_setparams(params),
      QEL_OS::scheduling_class("TS", id),
      QEL_OS::set_scheduling_params(params),
      QEL_OS::thr_get_affinity(pthread_self(), sizeof mask, mask),
      QEL_OS::thr_set_affinity(pthread_self(), sizeof mask, mask),
  };
  for (int rc : results)
    EXPECT_EQ(-1, rc);
  errno = 0;
  // The call is repeated after clearing errno, so the value checked is known to come from it.
  QEL_OS::thr_set_affinity(pthread_self(), sizeof mask, mask);
  EXPECT_EQ(EOPNOTSUPP, errno);
}

int close_hook_calls = 0;
int counting_close_hook() {
  ++close_hook_calls;
  // An unusual value that shows cleanup_tss passing the hook's result back.
  return 7;
}

TEST(Cleanup_Tss, RunsTheLoggerHookOnlyForTheMainThread) {
  EXPECT_EQ(0, QEL_OS::cleanup_tss(1)); // no logger hook installed
  // Installing a hook changes process-wide state: do it in a child.
  pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0) {
    QEL_Base_Thread_Adapter::close_log_msg_hook_ = counting_close_hook;
    int code = 0;
    // Exit code 1 means that the hook ran for a thread other than the main one, or that the call
    // failed. Code 2 means that the main-thread call did not run it exactly once or lost its
    // result.
    if (QEL_OS::cleanup_tss(0) != 0 || close_hook_calls != 0)
      code = 1;
    else if (QEL_OS::cleanup_tss(1) != 7 || close_hook_calls != 1)
      code = 2;
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // runner.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

} // namespace
