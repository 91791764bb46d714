/*
 * Checks the errno convention of the QEL_OS layer: a failure is -1 with the reason in errno, even
 * where the system call returns an error number. The guard tests set errno, let fail_with
 * overwrite it and look again once the scope has ended. Scripted_Call feeds the restart helper a
 * fixed list of failures. The last test runs a table of wrappers against the locks and semaphore
 * that Wrapper_State prepares, which must be ready before the table is run.
 */
#include "qel/OS_Errno.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/OS_NS_Thread.h"
#include "qel/OS_NS_fcntl.h"
#include "qel/OS_NS_sys_socket.h"
#include "qel/OS_NS_time.h"
#include "qel/OS_NS_unistd.h"
#include "qel/Sched_Params.h"
#include "qel/Time_Value.h"

namespace {

// ------------------------------------------------------------ the guard

int fail_with(int error) {
  errno = error;
  return -1;
}

TEST(Errno_Guard, RestoresOnEveryWayOut) {
  errno = EDOM;
  {
    // The value is taken when the guard is constructed, so the guard must come before the first
    // call that may change errno.
    QEL_Errno_Guard guard;
    EXPECT_EQ(EDOM, guard.saved());
    fail_with(EBADF);
  }
  EXPECT_EQ(EDOM, errno);

  // An early return and an exception leave through the destructor too.
  auto early = [](bool leave) {
    QEL_Errno_Guard guard;
    fail_with(ENOENT);
    if (leave)
      return 1;
    fail_with(EIO);
    return 2;
  };
  errno = ERANGE;
  EXPECT_EQ(1, early(true));
  EXPECT_EQ(ERANGE, errno);

  errno = EAGAIN;
  try {
    QEL_Errno_Guard guard;
    fail_with(EPERM);
    throw std::runtime_error("out");
  } catch (const std::runtime_error &) {
    // Unwinding has destroyed the guard before the handler runs, so EPERM is already gone here.
    EXPECT_EQ(EAGAIN, errno);
  }
}

TEST(Errno_Guard, ResetChoosesTheErrnoTheCallerSees) {
  errno = EDOM;
  {
    QEL_Errno_Guard guard;
    fail_with(EBADF);
    // Replaces the value to be restored, so the destructor puts back EINVAL and neither the
    // original EDOM nor the later EIO.
    guard.reset(EINVAL);
    fail_with(EIO); // clean-up after the decision does not count
  }
  EXPECT_EQ(EINVAL, errno);
}

// ------------------------------------------------------- error numbers

TEST(Error_Result, ZeroIsSuccessAndLeavesErrnoAlone) {
  errno = EDOM;
  EXPECT_EQ(0, QEL_OS::error_result(0));
  EXPECT_EQ(EDOM, errno);
  EXPECT_EQ(-1, QEL_OS::error_result(EBUSY));
  EXPECT_EQ(EBUSY, errno);
  // Straight from a pthread call that reports its error as a number.
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  ASSERT_EQ(0, pthread_mutex_lock(&m));
  // pthread_mutex_trylock returns its error and does not promise to set errno. Starting from 0
  // shows that error_result stored EBUSY.
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::error_result(pthread_mutex_trylock(&m)));
  EXPECT_EQ(EBUSY, errno);
  pthread_mutex_unlock(&m);
}

// --------------------------------------------------------- restarting

// Fails with `errors` in turn, then returns `value`; counts its calls.
struct Scripted_Call {
  std::vector<int> errors;
  long value;
  int calls = 0;
  // `calls` is both the index into `errors` and the count. With {EINTR, EINTR}, calls 0 and 1
  // fail, the third returns `value`, and the count ends at 3.
  long operator()() {
    if (static_cast<size_t>(calls) < errors.size())
      return fail_with(errors[calls++]);
    ++calls;
    return value;
  }
};

TEST(Restart_On_Eintr, RepeatsOnlyInterruptedCalls) {
  Scripted_Call interrupted{{EINTR, EINTR}, 7};
  // std::ref is needed: a copy of the object would do the counting, and `calls` here would stay 0.
  EXPECT_EQ(7, QEL_OS::restart_on_eintr(std::ref(interrupted)));
  EXPECT_EQ(3, interrupted.calls);

  // Any other failure ends it at once, with its errno.
  Scripted_Call refused{{EINTR, EAGAIN}, 7};
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::restart_on_eintr(std::ref(refused)));
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_EQ(2, refused.calls);

  // A result of -1 counts as failure only with EINTR beside it; a call
  // that succeeds first time runs once.
  Scripted_Call plain{{}, 0};
  EXPECT_EQ(0, QEL_OS::restart_on_eintr(std::ref(plain)));
  EXPECT_EQ(1, plain.calls);
}

// -------------------------------- the wrappers keep to the convention

// Objects in a known state for the table below; this thread holds `held`
// and the write side of `rw`, `count` stands at zero.
struct Wrapper_State {
  // An error-checking mutex, which the constructor leaves locked by this thread for the cases that
  // lock it again.
  QEL_mutex_t held;
  QEL_cond_t cond;
  QEL_rwlock_t rw;
  QEL_sema_t *count = nullptr;

  // Only errors the system reports without a misuse a thread checker
  // would flag; `rw` is always taken before `held`.
  Wrapper_State() {
    // The chain stops at the first step that fails and leaves `ok` false, which the test asserts
    // before it runs the table. Each object is initialised before it is locked.
    ok = init_mutex(held) == 0 && QEL_OS::rwlock_init(&rw) == 0 &&
         QEL_OS::rw_wrlock(&rw) == 0 && QEL_OS::mutex_lock(&held) == 0 &&
         QEL_OS::cond_init(&cond) == 0 && QEL_OS::sema_init(&count, 0) == 0;
  }
  // Both locks are released before they are destroyed, because destroying a held lock is
  // undefined. `rw` and `cond` go while `held` is still locked.
  ~Wrapper_State() {
    QEL_OS::sema_destroy(count);
    QEL_OS::rw_unlock(&rw);
    QEL_OS::rwlock_destroy(&rw);
    QEL_OS::cond_destroy(&cond);
    QEL_OS::mutex_unlock(&held);
    QEL_OS::mutex_destroy(&held);
  }
  Wrapper_State(const Wrapper_State &) = delete;

  // The error-checking type makes a second lock by the holder return EDEADLK; a normal mutex would
  // block the test for good. Other types can be passed in to see them refused.
  static int init_mutex(QEL_mutex_t &m, int type = PTHREAD_MUTEX_ERRORCHECK) {
    return QEL_OS::mutex_init(&m, USYNC_THREAD,
                              static_cast<const char *>(nullptr), nullptr,
                              nullptr, type);
  }
  Wrapper_State &operator=(const Wrapper_State &) = delete;

  bool ok = false;
};

struct Wrapper_Case {
  const char *name;
  // Wrappers return different integer types; long takes them all, so that one comparison with -1
  // serves the whole table.
  std::function<long()> call;
  int expected_errno;
};

TEST(OS_Wrappers, BadArgumentsGiveMinusOneWithErrno) {
  Wrapper_State s;
  ASSERT_TRUE(s.ok);
  // One second after the epoch, an absolute time long gone, so the timed waits end at once. The
  // wrappers report that as ETIME, where the pthread calls use ETIMEDOUT.
  const QEL_Time_Value past(1, 0);
  // Valid keys are below PTHREAD_KEYS_MAX, so this one can never have been created.
  const QEL_thread_key_t no_key = PTHREAD_KEYS_MAX;
  // Its initialisation is meant to fail, so there is nothing to destroy afterwards; the same goes
  // for scratch_sema.
  QEL_mutex_t scratch;
  QEL_sema_t *scratch_sema = nullptr;
  sigset_t signals;
  sigemptyset(&signals);
  QEL_Sched_Params with_quantum(SCHED_OTHER, 0, QEL_SCOPE_THREAD,
                                QEL_Time_Value(1, 0));
  // A complete address, so that the handle -1 is the only thing wrong in the connect case and
  // EBADF is the only answer.
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const QEL_QoS_Params qos;
  const QEL_Accept_QoS_Params accept_qos;
  // The process id keeps the name apart from those of other runs, so that unlinking it gives
  // ENOENT.
  const std::string no_sema = "/qel-errno-test-" + std::to_string(::getpid());
  char byte;

  // The lambdas refer to the locals above, which must outlive the table. Blocking on a lock this
  // thread holds gives EDEADLK and trying it gives EBUSY. A semaphore at zero also gives EBUSY,
  // where plain sem_trywait sets EAGAIN.
  const Wrapper_Case cases[] = {
      {"mutex_init with an unknown type",
       [&] { return Wrapper_State::init_mutex(scratch, 12345); }, EINVAL},
      {"mutex_lock by its holder", [&] { return QEL_OS::mutex_lock(&s.held); },
       EDEADLK},
      {"mutex_lock timed by its holder",
       [&] { return QEL_OS::mutex_lock(&s.held, past); }, EDEADLK},
      {"mutex_trylock of a held mutex",
       [&] { return QEL_OS::mutex_trylock(&s.held); }, EBUSY},
      {"mutex_lock abandoned form",
       [&] {
         int abandoned = 0;
         return QEL_OS::mutex_lock(&s.held, abandoned);
       },
       EOPNOTSUPP},
      {"cond_timedwait past its time",
       [&] { return QEL_OS::cond_timedwait(&s.cond, &s.held, &past); }, ETIME},
      {"rw_wrlock by its writer", [&] { return QEL_OS::rw_wrlock(&s.rw); },
       EDEADLK},
      {"rw_tryrdlock of a written lock",
       [&] { return QEL_OS::rw_tryrdlock(&s.rw); }, EBUSY},
      {"rw_trywrlock of a written lock",
       [&] { return QEL_OS::rw_trywrlock(&s.rw); }, EBUSY},
      {"sema_init above the maximum count",
       [&] {
         // The cast comes before the addition: the maximum is INT_MAX on Linux, so adding 1 to it
         // as an int would overflow, while as unsigned it gives 2147483648.
         return QEL_OS::sema_init(&scratch_sema,
                                  static_cast<unsigned>(SEM_VALUE_MAX) + 1u);
       },
       EINVAL},
      {"sema_trywait at zero", [&] { return QEL_OS::sema_trywait(s.count); },
       EBUSY},
      {"sema_wait past its time",
       [&] { return QEL_OS::sema_wait(s.count, past); }, ETIME},
      {"sema_unlink of an unknown name",
       [&] { return QEL_OS::sema_unlink(no_sema.c_str()); }, ENOENT},
      {"thr_keyfree of no key", [&] { return QEL_OS::thr_keyfree(no_key); },
       EINVAL},
      {"thr_setspecific of no key",
       [&] { return QEL_OS::thr_setspecific(no_key, &s); }, EINVAL},
      {"thr_key_used", [&] { return QEL_OS::thr_key_used(0); }, EOPNOTSUPP},
      {"thr_join of the calling thread",
       [&] { return QEL_OS::thr_join(QEL_OS::thr_self(), nullptr); }, EDEADLK},
      {"thr_kill with no such signal",
       [&] { return QEL_OS::thr_kill(QEL_OS::thr_self(), 9999); }, EINVAL},
      {"thr_sigsetmask with an unknown action",
       [&] { return QEL_OS::thr_sigsetmask(9999, &signals, nullptr); }, EINVAL},
      {"thr_setcancelstate to an unknown state",
       [&] { return QEL_OS::thr_setcancelstate(9999, nullptr); }, EINVAL},
      {"thr_setcanceltype to an unknown type",
       [&] { return QEL_OS::thr_setcanceltype(9999, nullptr); }, EINVAL},
      {"sched_params with a quantum",
       [&] { return QEL_OS::sched_params(with_quantum); }, EINVAL},
      {"accept on no handle",
       [&] { return QEL_OS::accept(-1, nullptr, nullptr, accept_qos); }, EBADF},
      {"connect on no handle",
       [&] {
         return QEL_OS::connect(-1, reinterpret_cast<sockaddr *>(&loopback),
                                sizeof loopback, qos);
       },
       EBADF},
      {"join_leaf",
       [&] {
         // The handle is bad here too, but the call is not supported at all, so EOPNOTSUPP is
         // expected and not EBADF.
         return QEL_OS::join_leaf(-1, reinterpret_cast<sockaddr *>(&loopback),
                                  sizeof loopback, qos);
       },
       EOPNOTSUPP},
      {"read_n on no handle", [&] { return QEL_OS::read_n(-1, &byte, 1); },
       EBADF},
      {"pread on no handle", [&] { return QEL_OS::pread(-1, &byte, 1, 0); },
       EBADF},
      {"open of a missing file",
       [&] { return QEL_OS::open("/nonexistent-qel-dir/file", O_RDONLY); },
       ENOENT},
      {"mktime without a time", [&] { return QEL_OS::mktime(nullptr); },
       EINVAL},
  };
  for (const Wrapper_Case &c : cases) {
    // All cases share the two checks below, so a failure needs the case's name to be traced.
    SCOPED_TRACE(c.name);
    // Without this, an errno left by an earlier case could match the expected one, since several
    // neighbours expect the same value.
    errno = 0;
    EXPECT_EQ(-1, c.call());
    EXPECT_EQ(c.expected_errno, errno);
  }
}

} // namespace
