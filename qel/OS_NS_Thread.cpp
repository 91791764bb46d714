/*
 * Turns calls to POSIX threads, semaphores and the scheduler into the framework's calling style.
 * Pthread calls return an error number, so their results pass through error_result, or through
 * timed_error_result where a wait can expire; semaphore calls set errno themselves and need at
 * most one errno value translated. Init functions build a native attribute object, apply the scope
 * to it, use it once and destroy it on success and failure alike. Thread creation holds most of
 * the logic: it wraps the caller's function in an adapter, settles stack, policy and priority in
 * an attribute object, and gives the adapter to the new thread. The functions keep no state of
 * their own between calls.
 */
#include "qel/OS_NS_Thread.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "qel/Base_Thread_Adapter.h"
#include "qel/OS_NS_string.h"
#include "qel/OS_Thread_Adapter.h"
#include "qel/Sched_Params.h"

namespace {

using QEL_OS::error_result;

// Expired waits are reported as ETIME throughout the framework.
inline int timed_error_result(int rc) {
  if (rc == ETIMEDOUT || rc == EAGAIN)
    rc = ETIME;
  return error_result(rc);
}

// Any scope other than USYNC_PROCESS gives a private object, so an unknown value never shares by
// accident.
inline int process_sharing(int scope) {
  return scope == USYNC_PROCESS ? PTHREAD_PROCESS_SHARED
                                : PTHREAD_PROCESS_PRIVATE;
}

} // namespace

// ---------------------------------------------------------------- mutexes

int QEL_OS::mutex_init(QEL_mutex_t *m, int lock_scope, const char *,
                       QEL_mutexattr_t *attributes, void *, int lock_type) {
  pthread_mutexattr_t local;
  // Attributes passed by the caller are changed in place by the scope and type steps below, and
  // stay the caller's to destroy. Only the local set is destroyed here.
  pthread_mutexattr_t *attr = attributes;
  int rc = 0;
  if (attr == nullptr) {
    rc = pthread_mutexattr_init(&local);
    if (rc != 0)
      return error_result(rc);
    attr = &local;
  }
  // Zero for scope or type means "leave as the attributes have it", so a caller's process-shared
  // attributes survive the default scope USYNC_THREAD, which is 0.
  if (lock_scope != 0)
    rc = pthread_mutexattr_setpshared(attr, process_sharing(lock_scope));
  // Only QEL_MUTEX_RECURSIVE is translated; any other nonzero type goes to the native call
  // unchanged and must be a native type number. Each step runs only while rc is 0, so the first
  // error is the one returned.
  if (rc == 0 && lock_type != 0)
    rc = pthread_mutexattr_settype(attr, lock_type == QEL_MUTEX_RECURSIVE
                                             ? PTHREAD_MUTEX_RECURSIVE
                                             : lock_type);
  if (rc == 0)
    rc = pthread_mutex_init(m, attr);
  if (attr == &local)
    pthread_mutexattr_destroy(&local);
  return error_result(rc);
}

int QEL_OS::mutex_init(QEL_mutex_t *m, int lock_scope, const wchar_t *name,
                       QEL_mutexattr_t *attributes, void *security,
                       int lock_type) {
  // The null is cast to const char * to pick the narrow overload; a bare nullptr would fit both
  // overloads equally well.
  if (name == nullptr)
    return mutex_init(m, lock_scope, static_cast<const char *>(nullptr),
                      attributes, security, lock_type);
  std::unique_ptr<char[]> narrow = narrow_dup(name);
  if (narrow == nullptr)
    return -1;
  // The narrow copy lives only until this call returns, which is enough because the char overload
  // does not use the name.
  return mutex_init(m, lock_scope, narrow.get(), attributes, security,
                    lock_type);
}

int QEL_OS::mutex_destroy(QEL_mutex_t *m) {
  return error_result(pthread_mutex_destroy(m));
}

int QEL_OS::mutex_lock(QEL_mutex_t *m, const QEL_Time_Value &abs_time) {
  timespec ts = abs_time;
  return timed_error_result(pthread_mutex_timedlock(m, &ts));
}

int QEL_OS::mutex_lock(QEL_mutex_t *m, const QEL_Time_Value *abs_time) {
  // A null time means wait without limit, as in cond_timedwait.
  if (abs_time == nullptr)
    return mutex_lock(m);
  return mutex_lock(m, *abs_time);
}

int QEL_OS::mutex_lock(QEL_mutex_t *, int &) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::mutex_trylock(QEL_mutex_t *, int &) {
  errno = EOPNOTSUPP;
  return -1;
}

// Takes void * so that it fits the shape of a thread cancellation handler. The calling thread must
// hold the mutex, and the unlock result is dropped because a handler has nowhere to report it.
void QEL_OS::mutex_lock_cleanup(void *mutex) {
  pthread_mutex_unlock(static_cast<QEL_mutex_t *>(mutex));
}

// Gives the clean-up function C linkage, for use where a C function pointer is expected.
extern "C" void QEL_MUTEX_LOCK_CLEANUP_ADAPTER_NAME(void *args) {
  QEL_OS::mutex_lock_cleanup(args);
}

// ------------------------------------------------------------- conditions

int QEL_OS::condattr_init(QEL_condattr_t &attributes, int type) {
  int rc = pthread_condattr_init(&attributes);
  if (rc != 0)
    return error_result(rc);
  // If this step fails the attributes are destroyed again, so a caller destroys them only after a
  // return of 0. cond_init relies on this when it returns at once on failure.
  rc = pthread_condattr_setpshared(&attributes, process_sharing(type));
  if (rc != 0)
    pthread_condattr_destroy(&attributes);
  return error_result(rc);
}

int QEL_OS::condattr_destroy(QEL_condattr_t &attributes) {
  return error_result(pthread_condattr_destroy(&attributes));
}

int QEL_OS::cond_init(QEL_cond_t *cv, short type, const char *, void *) {
  pthread_condattr_t attr;
  if (condattr_init(attr, type) != 0)
    return -1;
  int rc = pthread_cond_init(cv, &attr);
  // The condition keeps no tie to the attributes it was made from, so they can go whether or not
  // the init worked.
  pthread_condattr_destroy(&attr);
  return error_result(rc);
}

int QEL_OS::cond_init(QEL_cond_t *cv, QEL_condattr_t &attributes, const char *,
                      void *) {
  return error_result(pthread_cond_init(cv, &attributes));
}

int QEL_OS::cond_destroy(QEL_cond_t *cv) {
  return error_result(pthread_cond_destroy(cv));
}

// The caller must hold m, and holds it again on return. Wakeups can be spurious, so callers test
// their own predicate in a loop.
int QEL_OS::cond_wait(QEL_cond_t *cv, QEL_mutex_t *m) {
  return error_result(pthread_cond_wait(cv, m));
}

int QEL_OS::cond_timedwait(QEL_cond_t *cv, QEL_mutex_t *m,
                           const QEL_Time_Value *abs_time) {
  if (abs_time == nullptr)
    return cond_wait(cv, m);
  // The time is absolute and is measured on the condition's clock, which is the realtime clock
  // unless the attributes chose another. The mutex is held again after an expired wait too.
  timespec ts = *abs_time;
  return timed_error_result(pthread_cond_timedwait(cv, m, &ts));
}

int QEL_OS::cond_signal(QEL_cond_t *cv) {
  return error_result(pthread_cond_signal(cv));
}

int QEL_OS::cond_broadcast(QEL_cond_t *cv) {
  return error_result(pthread_cond_broadcast(cv));
}

// ------------------------------------------------ readers/writer locks

int QEL_OS::rwlock_init(QEL_rwlock_t *rw, int type, const char *, void *) {
  pthread_rwlockattr_t attr;
  int rc = pthread_rwlockattr_init(&attr);
  if (rc != 0)
    return error_result(rc);
  // The attributes exist from here on, so both a failed setpshared and a failed init fall through
  // to the destroy below, with rc still holding the first error.
  rc = pthread_rwlockattr_setpshared(&attr, process_sharing(type));
  if (rc == 0)
    rc = pthread_rwlock_init(rw, &attr);
  pthread_rwlockattr_destroy(&attr);
  return error_result(rc);
}

int QEL_OS::rwlock_destroy(QEL_rwlock_t *rw) {
  return error_result(pthread_rwlock_destroy(rw));
}

int QEL_OS::rw_rdlock(QEL_rwlock_t *rw) {
  return error_result(pthread_rwlock_rdlock(rw));
}

int QEL_OS::rw_wrlock(QEL_rwlock_t *rw) {
  return error_result(pthread_rwlock_wrlock(rw));
}

// A lock that is busy gives -1 with EBUSY, not ETIME: the try calls use the plain error
// translation.
int QEL_OS::rw_tryrdlock(QEL_rwlock_t *rw) {
  return error_result(pthread_rwlock_tryrdlock(rw));
}

int QEL_OS::rw_trywrlock(QEL_rwlock_t *rw) {
  return error_result(pthread_rwlock_trywrlock(rw));
}

int QEL_OS::rw_unlock(QEL_rwlock_t *rw) {
  return error_result(pthread_rwlock_unlock(rw));
}

// ------------------------------------------------------------- semaphores

int QEL_OS::sema_init(QEL_sema_t **s, unsigned int count, int type,
                      const char *name) {
  if (name != nullptr) {
    // Without O_EXCL an existing semaphore of this name is simply opened: its current count stays
    // and the count given here is ignored. The type argument plays no part for a named semaphore.
    sem_t *sem = sem_open(name, O_CREAT, 0644, count);
    if (sem == SEM_FAILED)
      return -1;
    *s = sem;
    return 0;
  }
  sem_t *sem = new (std::nothrow) sem_t;
  if (sem == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  if (sem_init(sem, type != 0 ? 1 : 0, count) != 0) {
    // The guard puts back the errno of sem_init after the delete, which might change it. *s is
    // left untouched on every failure.
    QEL_Errno_Guard keep_error;
    delete sem;
    return -1;
  }
  *s = sem;
  return 0;
}

// Only for semaphores that sema_init made without a name, since the memory is freed with delete; a
// named one goes to sema_close. The memory is freed even when sem_destroy fails, and the guard,
// made after that call, keeps its errno for the caller.
int QEL_OS::sema_destroy(QEL_sema_t *s) {
  const int result = sem_destroy(s);
  QEL_Errno_Guard keep_error;
  delete s;
  return result;
}

int QEL_OS::sema_close(QEL_sema_t *s) {
  return sem_close(s);
}

int QEL_OS::sema_unlink(const char *name) {
  return sem_unlink(name);
}

// Not restarted after a signal: the caller can see -1 with EINTR and must decide whether to wait
// again.
int QEL_OS::sema_wait(QEL_sema_t *s) {
  return sem_wait(s);
}

int QEL_OS::sema_wait(QEL_sema_t *s, const QEL_Time_Value &abs_time) {
  timespec ts = abs_time;
  if (sem_timedwait(s, &ts) == 0)
    return 0;
  if (errno == ETIMEDOUT)
    errno = ETIME;
  return -1;
}

int QEL_OS::sema_trywait(QEL_sema_t *s) {
  if (sem_trywait(s) == 0)
    return 0;
  // A zero count is reported as EBUSY, the same errno that mutex_trylock gives for a held mutex.
  if (errno == EAGAIN)
    errno = EBUSY;
  return -1;
}

int QEL_OS::sema_post(QEL_sema_t *s) {
  return sem_post(s);
}

int QEL_OS::sema_post(QEL_sema_t *s, unsigned int release_count) {
  // Posts one at a time and does not undo: if the third of five posts fails, two have already
  // taken effect and the result is -1. A count of 0 does nothing and succeeds.
  for (unsigned int i = 0; i < release_count; ++i)
    if (sem_post(s) != 0)
      return -1;
  return 0;
}

// ---------------------------------------------------------------- threads

namespace {

// The flags that name a scheduling policy. Thread creation tests them together to learn whether
// the caller chose one.
const long policy_flags = THR_SCHED_FIFO | THR_SCHED_RR | THR_SCHED_DEFAULT;

} // namespace

int QEL_OS::thr_create(QEL_THR_FUNC func, void *args, long flags,
                       QEL_thread_t *thr_id, QEL_hthread_t *thr_handle,
                       long priority, void *stack, size_t stacksize,
                       QEL_Base_Thread_Adapter *thread_adapter, const char **) {
  // A thread is joinable unless the caller asks for detached; if both flags are given, detached
  // wins below.
  if ((flags & (THR_DETACHED | THR_JOINABLE)) == 0)
    flags |= THR_JOINABLE;

  // Ours until the thread exists; after that the new thread deletes it.
  QEL_Base_Thread_Adapter *own_adapter = nullptr;
  // func and args are used only when the adapter is made here. An adapter passed in is not deleted
  // on failure, so it remains the caller's; own_adapter stays null then and deleting it does
  // nothing.
  if (thread_adapter == nullptr) {
    own_adapter = new (std::nothrow)
        QEL_OS_Thread_Adapter(func, args, qel_thread_adapter, flags);
    if (own_adapter == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    thread_adapter = own_adapter;
  }

  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  // The fail helper cannot serve here because it destroys attr, which was never initialised.
  if (rc != 0) {
    delete own_adapter;
    return error_result(rc);
  }

  // Every failing step below lands here with its error number.
  auto fail = [&](int error) {
    pthread_attr_destroy(&attr);
    delete own_adapter;
    return error_result(error);
  };

  // Zero keeps the system's default size, and stack is then not looked at.
  if (stacksize != 0) {
    if (stacksize < QEL_THR_MIN_STACKSIZE)
      stacksize = QEL_THR_MIN_STACKSIZE;
    rc = stack != nullptr ? pthread_attr_setstack(&attr, stack, stacksize)
                          : pthread_attr_setstacksize(&attr, stacksize);
    if (rc != 0)
      return fail(rc);
  }

  if (flags != 0) {
    if ((flags & (THR_DETACHED | THR_JOINABLE)) != 0) {
      rc = pthread_attr_setdetachstate(&attr, (flags & THR_DETACHED) != 0
                                                  ? PTHREAD_CREATE_DETACHED
                                                  : PTHREAD_CREATE_JOINABLE);
      if (rc != 0)
        return fail(rc);
    }

    bool priority_given = priority != QEL_DEFAULT_THREAD_PRIORITY;
    // A priority in the attributes counts only with explicit scheduling; otherwise the new thread
    // would inherit its creator's settings. A priority without a policy selects the default one,
    // SCHED_OTHER.
    if (priority_given) {
      flags |= THR_EXPLICIT_SCHED;
      if ((flags & policy_flags) == 0)
        flags |= THR_SCHED_DEFAULT;
    }

    int policy = SCHED_OTHER;
    bool priority_in_force = priority_given;
    if (priority_given || (flags & policy_flags) != 0) {
      if ((flags & THR_SCHED_DEFAULT) != 0)
        policy = SCHED_OTHER;
      else if ((flags & THR_SCHED_FIFO) != 0)
        policy = SCHED_FIFO;
      else if ((flags & THR_SCHED_IO) != 0)
        return fail(ENOSYS);
      else
        policy = SCHED_RR;
      rc = pthread_attr_setschedpolicy(&attr, policy);
      if (rc != 0)
        return fail(rc);
      flags |= THR_EXPLICIT_SCHED;

      // A policy without a priority gets the middle of its range: for SCHED_FIFO on Linux, with a
      // range of 1 to 99, (1 + 99) / 2 = 50.
      if (!priority_given) {
        int named = (flags & THR_SCHED_FIFO) != 0 ? SCHED_FIFO
                    : (flags & THR_SCHED_RR) != 0 ? SCHED_RR
                                                  : SCHED_OTHER;
        priority =
            (sched_get_priority_min(named) + sched_get_priority_max(named)) / 2;
        priority_in_force = true;
      }
    }

    // Out-of-range priorities are clamped rather than refused. On Linux SCHED_OTHER allows only 0,
    // so priority 10 with no policy flag becomes 0, while 150 with THR_SCHED_FIFO becomes 99.
    if (priority_in_force) {
      long lo = sched_get_priority_min(policy);
      long hi = sched_get_priority_max(policy);
      if (priority < lo)
        priority = lo;
      else if (priority > hi)
        priority = hi;
      sched_param param{};
      param.sched_priority = static_cast<int>(priority);
      rc = pthread_attr_setschedparam(&attr, &param);
      if (rc != 0)
        return fail(rc);
    }

    // Inheriting wins if both flags are set, and the policy and priority stored above then have no
    // effect on the new thread.
    if ((flags & (THR_INHERIT_SCHED | THR_EXPLICIT_SCHED)) != 0) {
      rc = pthread_attr_setinheritsched(&attr, (flags & THR_INHERIT_SCHED) != 0
                                                   ? PTHREAD_INHERIT_SCHED
                                                   : PTHREAD_EXPLICIT_SCHED);
      if (rc != 0)
        return fail(rc);
    }

    // Either scope flag asks for system scope, the only one Linux supports.
    if ((flags & (THR_SCOPE_SYSTEM | THR_SCOPE_PROCESS)) != 0) {
      rc = pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
      if (rc != 0)
        return fail(rc);
    }

    if ((flags & THR_NEW_LWP) != 0)
      errno = 0;
  }

  pthread_t id;
  // On success the adapter belongs to the new thread, which may already have run and deleted it,
  // so neither adapter pointer may be used after this. On failure no thread exists and fail frees
  // what was made here.
  rc =
      pthread_create(&id, &attr, thread_adapter->entry_point(), thread_adapter);
  if (rc != 0)
    return fail(rc);
  pthread_attr_destroy(&attr);

  // Written only after the thread exists, so the new thread may run before its id is stored here
  // and should use thr_self for its own id.
  if (thr_id != nullptr)
    *thr_id = id;
  if (thr_handle != nullptr)
    *thr_handle = id;
  return 0;
}

int QEL_OS::thr_join(QEL_hthread_t thr_handle, void **status) {
  return error_result(pthread_join(thr_handle, status));
}

int QEL_OS::thr_detach(QEL_hthread_t thr_handle) {
  return error_result(pthread_detach(thr_handle));
}

int QEL_OS::thr_cancel(QEL_thread_t thr_id) {
  return error_result(pthread_cancel(thr_id));
}

void QEL_OS::thr_exit(void *status) {
  pthread_exit(status);
}

int QEL_OS::thr_kill(QEL_thread_t thr_id, int signum) {
  return error_result(pthread_kill(thr_id, signum));
}

QEL_thread_t QEL_OS::thr_self() {
  return pthread_self();
}

void QEL_OS::thr_self(QEL_hthread_t &handle) {
  handle = pthread_self();
}

// Departs from the usual style: nonzero means equal and 0 means different.
int QEL_OS::thr_equal(QEL_thread_t t1, QEL_thread_t t2) {
  return pthread_equal(t1, t2);
}

void QEL_OS::thr_yield() {
  sched_yield();
}

int QEL_OS::thr_sigsetmask(int how, const sigset_t *nsm, sigset_t *osm) {
  return error_result(pthread_sigmask(how, nsm, osm));
}

int QEL_OS::thr_setprio(int prio) {
  int policy = 0;
  sched_param param{};
  // Read first to keep the current policy, since the native call sets policy and priority
  // together. Unlike in thr_create, prio is not clamped, so a value outside the policy's range
  // fails.
  int rc = pthread_getschedparam(pthread_self(), &policy, &param);
  if (rc != 0)
    return error_result(rc);
  param.sched_priority = prio;
  return error_result(pthread_setschedparam(pthread_self(), policy, &param));
}

int QEL_OS::thr_getprio(QEL_hthread_t handle, int &priority, int &policy) {
  sched_param param{};
  int rc = pthread_getschedparam(handle, &policy, &param);
  if (rc != 0)
    return error_result(rc);
  priority = param.sched_priority;
  return 0;
}

int QEL_OS::thr_setcancelstate(int new_state, int *old_state) {
  // A local receives the old state so that old_state may be null; the caller's variable is written
  // only on success.
  int old = 0;
  int rc = pthread_setcancelstate(new_state, &old);
  if (rc == 0 && old_state != nullptr)
    *old_state = old;
  return error_result(rc);
}

int QEL_OS::thr_setcanceltype(int new_type, int *old_type) {
  int old = 0;
  int rc = pthread_setcanceltype(new_type, &old);
  if (rc == 0 && old_type != nullptr)
    *old_type = old;
  return error_result(rc);
}

void QEL_OS::thr_testcancel() {
  pthread_testcancel();
}

// The kernel's thread number, which is a different value from the pthread_t that thr_self returns.
pid_t QEL_OS::thr_gettid() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

int QEL_OS::sched_params(const QEL_Sched_Params &params, pid_t id) {
  // A time quantum cannot be set through these calls, so any nonzero one is refused before
  // anything changes.
  if (params.quantum() != QEL_Time_Value::zero) {
    errno = EINVAL;
    return -1;
  }
  sched_param param{};
  param.sched_priority = params.priority();
  switch (params.scope()) {
  case QEL_SCOPE_PROCESS:
    // An id of -1 becomes 0, which the system call takes as the caller. POSIX lets a successful
    // call return the former policy, so every result other than -1 is reduced to 0.
    return ::sched_setscheduler(id == -1 ? 0 : id, params.policy(), &param) ==
                   -1
               ? -1
               : 0;
  case QEL_SCOPE_THREAD:
    // Applies to the calling thread only; id is not used in this scope.
    return error_result(
        pthread_setschedparam(pthread_self(), params.policy(), &param));
  default:
    errno = EINVAL;
    return -1;
  }
}

int QEL_OS::lwp_getparams(QEL_Sched_Params &) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::lwp_setparams(const QEL_Sched_Params &) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::scheduling_class(const char *, int &) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::set_scheduling_params(const QEL_Sched_Params &, pid_t) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::thr_get_affinity(QEL_hthread_t, size_t, void *) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::thr_set_affinity(QEL_hthread_t, size_t, const void *) {
  errno = EOPNOTSUPP;
  return -1;
}

// --------------------------------------------------- thread-specific data

int QEL_OS::thr_keycreate(QEL_thread_key_t *key, QEL_THR_DEST destructor) {
  return thr_keycreate_native(key, destructor);
}

int QEL_OS::thr_keycreate_native(QEL_OS_thread_key_t *key,
                                 QEL_THR_DEST destructor) {
  return error_result(pthread_key_create(key, destructor));
}

// Deleting a key does not run its destructor on values that threads still hold, so their owners
// must release them.
int QEL_OS::thr_keyfree(QEL_thread_key_t key) {
  return thr_keyfree_native(key);
}

int QEL_OS::thr_keyfree_native(QEL_OS_thread_key_t key) {
  return error_result(pthread_key_delete(key));
}

int QEL_OS::thr_setspecific(QEL_thread_key_t key, void *value) {
  return thr_setspecific_native(key, value);
}

int QEL_OS::thr_setspecific_native(QEL_OS_thread_key_t key, void *value) {
  return error_result(pthread_setspecific(key, value));
}

// Always returns 0, and a null value can simply mean that this thread never set one. The value
// pointer itself must not be null.
int QEL_OS::thr_getspecific(QEL_thread_key_t key, void **value) {
  *value = pthread_getspecific(key);
  return 0;
}

int QEL_OS::thr_key_used(QEL_thread_key_t) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::thr_key_detach(QEL_thread_key_t) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::cleanup_tss(int main_thread) {
  // Only the main thread's call closes the log here; for other threads this does nothing and
  // succeeds.
  if (main_thread != 0)
    return QEL_Base_Thread_Adapter::close_log_msg();
  return 0;
}

// ------------------------------------------------------------- identities

void QEL_OS::unique_name(const void *object, char *name, size_t length) {
  if (name == nullptr || length == 0)
    return;
  // Address and process id are joined without a separator: with glibc, object 0x7f00 in process 42
  // gives "0x7f0042". A short buffer cuts the text but still ends it with a null.
  std::snprintf(name, length, "%p%d", object, static_cast<int>(getpid()));
}

// Names the calling thread: id and handle are the same pthread_t on this platform.
QEL_Thread_ID::QEL_Thread_ID()
    : thread_id_(pthread_self()), thread_handle_(pthread_self()) {}

void QEL_Thread_ID::to_string(char *buffer, size_t length) const {
  if (buffer == nullptr || length == 0)
    return;
  std::snprintf(buffer, length, "%lu",
                static_cast<unsigned long>(thread_handle_));
}

// Both parts must match, and they are compared with pthread_equal because POSIX does not promise
// that a pthread_t can be compared with ==.
bool QEL_Thread_ID::operator==(const QEL_Thread_ID &other) const {
  return pthread_equal(thread_id_, other.thread_id_) != 0 &&
         pthread_equal(thread_handle_, other.thread_handle_) != 0;
}
