#ifndef QEL_OS_NS_THREAD_H
#define QEL_OS_NS_THREAD_H

// The operating-system thread and synchronisation layer: thin wrappers over
// POSIX threads with one calling style (0 on success, -1 with errno set on
// failure, ETIME for every expired timed wait).

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/types.h>

#include "qel/OS_Errno.h"
#include "qel/Time_Value.h"

class QEL_Base_Thread_Adapter;
class QEL_Sched_Params;

typedef pthread_mutex_t QEL_mutex_t;
typedef pthread_mutex_t QEL_thread_mutex_t;
typedef pthread_mutex_t QEL_recursive_thread_mutex_t;
typedef pthread_mutexattr_t QEL_mutexattr_t;
typedef pthread_cond_t QEL_cond_t;
typedef pthread_condattr_t QEL_condattr_t;
typedef pthread_rwlock_t QEL_rwlock_t;
typedef pthread_t QEL_thread_t;
typedef pthread_t QEL_hthread_t;
typedef pthread_key_t QEL_thread_key_t;
typedef pthread_key_t QEL_OS_thread_key_t;
typedef sem_t QEL_sema_t;

extern "C" {
typedef void *(*QEL_THR_FUNC)(void *);
typedef void *(*QEL_THR_C_FUNC)(void *);
typedef void (*QEL_THR_DEST)(void *);
typedef void (*QEL_THR_C_DEST)(void *);
}

// Thread creation flags: one word shared by thread creation, the thread
// manager, tasks and the broker's thread options. The values are fixed.
enum : long {
  THR_BOUND = 0x1,
  THR_NEW_LWP = 0x2,
  THR_DAEMON = 0x10,
  THR_DETACHED = 0x40,
  THR_SUSPENDED = 0x80,
  THR_CANCEL_DISABLE = 0x100,
  THR_CANCEL_ENABLE = 0x200,
  THR_CANCEL_DEFERRED = 0x400,
  THR_CANCEL_ASYNCHRONOUS = 0x800,
  THR_JOINABLE = 0x10000,
  THR_SCHED_FIFO = 0x20000,
  THR_SCHED_RR = 0x40000,
  THR_SCHED_DEFAULT = 0x80000,
  THR_SCOPE_SYSTEM = 0x100000,
  THR_SCOPE_PROCESS = 0x200000,
  THR_INHERIT_SCHED = 0x400000,
  THR_EXPLICIT_SCHED = 0x800000,
  THR_SCHED_IO = 0x1000000
};

// No priority given: the smallest 32-bit integer.
constexpr long QEL_DEFAULT_THREAD_PRIORITY = INT32_MIN;
// Thread creation never asks for a smaller stack than this.
constexpr size_t QEL_THR_MIN_STACKSIZE = 0x4000;

// Scopes of mutexes, conditions and events.
enum : int { USYNC_THREAD = 0, USYNC_PROCESS = 1 };
// Mutex types for mutex_init's lock_type.
enum : int { QEL_MUTEX_NORMAL = 0, QEL_MUTEX_RECURSIVE = 1 };

// The record of a waitable event. A shared event keeps it in a mapped file
// that every process using the event maps, so its layout is fixed for this
// platform: the native mutex and condition first, then the counters, in this
// order and at the offsets asserted below.
struct QEL_eventdata_t {
  pthread_mutex_t lock_;
  pthread_cond_t condition_;
  int32_t type_;
  int32_t manual_reset_;
  int32_t is_signaled_;
  char auto_event_signaled_;
  char padding_[3];
  int32_t waiting_threads_;
  int32_t signal_count_;
};

// Every process that maps a shared event file must agree on this layout;
// these are the offsets of x86_64 Linux (40-byte mutex, 48-byte condition).
static_assert(offsetof(QEL_eventdata_t, lock_) == 0, "event record layout");
static_assert(offsetof(QEL_eventdata_t, condition_) == 40,
              "event record layout");
static_assert(offsetof(QEL_eventdata_t, type_) == 88, "event record layout");
static_assert(offsetof(QEL_eventdata_t, manual_reset_) == 92,
              "event record layout");
static_assert(offsetof(QEL_eventdata_t, is_signaled_) == 96,
              "event record layout");
static_assert(offsetof(QEL_eventdata_t, auto_event_signaled_) == 100,
              "event record layout");
static_assert(offsetof(QEL_eventdata_t, waiting_threads_) == 104,
              "event record layout");
static_assert(offsetof(QEL_eventdata_t, signal_count_) == 108,
              "event record layout");
static_assert(sizeof(QEL_eventdata_t) == 112, "event record layout");

// A waitable event: a mutex and a condition, private to the process or
// shared between processes through a mapped file.
struct QEL_event_t {
  // Owned copy of the file name; only in the process that created a shared
  // event.
  char *name_ = nullptr;
  QEL_eventdata_t *eventdata_ = nullptr;

  int lock();
  int unlock();
  int wake_one();
};

namespace QEL_OS {

// Mutexes.
int mutex_init(QEL_mutex_t *m, int lock_scope = USYNC_THREAD,
               const char *name = nullptr,
               QEL_mutexattr_t *attributes = nullptr, void *security = nullptr,
               int lock_type = 0);
int mutex_init(QEL_mutex_t *m, int lock_scope, const wchar_t *name,
               QEL_mutexattr_t *attributes = nullptr, void *security = nullptr,
               int lock_type = 0);
int mutex_destroy(QEL_mutex_t *m);
// The uncontended lock and unlock are on every hot path: kept inline so a
// wrapped mutex costs what the native one does.
inline int mutex_lock(QEL_mutex_t *m) {
  return error_result(pthread_mutex_lock(m));
}
int mutex_lock(QEL_mutex_t *m, const QEL_Time_Value &abs_time);
int mutex_lock(QEL_mutex_t *m, const QEL_Time_Value *abs_time);
int mutex_lock(QEL_mutex_t *m, int &abandoned);
inline int mutex_trylock(QEL_mutex_t *m) {
  return error_result(pthread_mutex_trylock(m));
}
int mutex_trylock(QEL_mutex_t *m, int &abandoned);
inline int mutex_unlock(QEL_mutex_t *m) {
  return error_result(pthread_mutex_unlock(m));
}
void mutex_lock_cleanup(void *mutex);

// Conditions.
int cond_init(QEL_cond_t *cv, short type = USYNC_THREAD,
              const char *name = nullptr, void *arg = nullptr);
int cond_init(QEL_cond_t *cv, QEL_condattr_t &attributes,
              const char *name = nullptr, void *arg = nullptr);
int cond_destroy(QEL_cond_t *cv);
int cond_wait(QEL_cond_t *cv, QEL_mutex_t *m);
// Waits until the absolute time; a null time waits without limit.
int cond_timedwait(QEL_cond_t *cv, QEL_mutex_t *m,
                   const QEL_Time_Value *abs_time);
int cond_signal(QEL_cond_t *cv);
int cond_broadcast(QEL_cond_t *cv);
int condattr_init(QEL_condattr_t &attributes, int type = USYNC_THREAD);
int condattr_destroy(QEL_condattr_t &attributes);

// Readers/writer locks.
int rwlock_init(QEL_rwlock_t *rw, int type = USYNC_THREAD,
                const char *name = nullptr, void *arg = nullptr);
int rwlock_destroy(QEL_rwlock_t *rw);
int rw_rdlock(QEL_rwlock_t *rw);
int rw_wrlock(QEL_rwlock_t *rw);
int rw_tryrdlock(QEL_rwlock_t *rw);
int rw_trywrlock(QEL_rwlock_t *rw);
int rw_unlock(QEL_rwlock_t *rw);

// Counting semaphores, unnamed (sema_init with a null name) or named POSIX.
// A named semaphore is opened with create, mode 0644 and the initial count;
// *s receives the semaphore pointer (heap for an unnamed one).
int sema_init(QEL_sema_t **s, unsigned int count, int type = USYNC_THREAD,
              const char *name = nullptr);
int sema_destroy(QEL_sema_t *s);   // unnamed: destroy and free
int sema_close(QEL_sema_t *s);     // named: close
int sema_unlink(const char *name); // named: remove the name
int sema_wait(QEL_sema_t *s);
int sema_wait(QEL_sema_t *s, const QEL_Time_Value &abs_time);
int sema_trywait(QEL_sema_t *s); // EBUSY when the count is 0
int sema_post(QEL_sema_t *s);
int sema_post(QEL_sema_t *s, unsigned int release_count);

// Events.
int event_init(QEL_event_t *event, int type = USYNC_THREAD,
               QEL_condattr_t *attributes = nullptr, int manual_reset = 0,
               int initial_state = 0, const char *name = nullptr,
               void *arg = nullptr, void *security = nullptr);
int event_destroy(QEL_event_t *event);
int event_signal(QEL_event_t *event);
int event_pulse(QEL_event_t *event);
int event_reset(QEL_event_t *event);
int event_timedwait(QEL_event_t *event, QEL_Time_Value *timeout,
                    int use_absolute_time = 1);
int event_wait(QEL_event_t *event);

// Threads.
int thr_create(QEL_THR_FUNC func, void *args, long flags, QEL_thread_t *thr_id,
               QEL_hthread_t *thr_handle = nullptr,
               long priority = QEL_DEFAULT_THREAD_PRIORITY,
               void *stack = nullptr, size_t stacksize = 0,
               QEL_Base_Thread_Adapter *thread_adapter = nullptr,
               const char **thr_name = nullptr);
int thr_join(QEL_hthread_t thr_handle, void **status);
int thr_detach(QEL_hthread_t thr_handle);
int thr_cancel(QEL_thread_t thr_id);
[[noreturn]] void thr_exit(void *status = nullptr);
int thr_kill(QEL_thread_t thr_id, int signum);
QEL_thread_t thr_self();
void thr_self(QEL_hthread_t &handle);
int thr_equal(QEL_thread_t t1, QEL_thread_t t2);
void thr_yield();
int thr_sigsetmask(int how, const sigset_t *nsm, sigset_t *osm);
int thr_setprio(int prio);
int thr_getprio(QEL_hthread_t handle, int &priority, int &policy);
int thr_setcancelstate(int new_state, int *old_state);
int thr_setcanceltype(int new_type, int *old_type);
void thr_testcancel();
pid_t thr_gettid();
int sched_params(const QEL_Sched_Params &params, pid_t id = -1);

// Not supported on this platform: -1 with EOPNOTSUPP.
int lwp_getparams(QEL_Sched_Params &params);
int lwp_setparams(const QEL_Sched_Params &params);
int scheduling_class(const char *class_name, int &id);
int set_scheduling_params(const QEL_Sched_Params &params, pid_t id = -1);
int thr_get_affinity(QEL_hthread_t thr_id, size_t cpu_set_size, void *cpu_mask);
int thr_set_affinity(QEL_hthread_t thr_id, size_t cpu_set_size,
                     const void *cpu_mask);

// Thread-specific storage.
int thr_keycreate(QEL_thread_key_t *key, QEL_THR_DEST destructor);
int thr_keycreate_native(QEL_OS_thread_key_t *key, QEL_THR_DEST destructor);
int thr_keyfree(QEL_thread_key_t key);
int thr_keyfree_native(QEL_OS_thread_key_t key);
int thr_setspecific(QEL_thread_key_t key, void *value);
int thr_setspecific_native(QEL_OS_thread_key_t key, void *value);
int thr_getspecific(QEL_thread_key_t key, void **value);
int thr_key_used(QEL_thread_key_t key);
int thr_key_detach(QEL_thread_key_t key);
int cleanup_tss(int main_thread);

// "%p%d" of the object's address and the process id, bounded by length:
// a name for a process-wide lock that its user did not name.
void unique_name(const void *object, char *name, size_t length);

} // namespace QEL_OS

extern "C" void QEL_MUTEX_LOCK_CLEANUP_ADAPTER_NAME(void *args);

// A thread id with a printable form.
class QEL_Thread_ID {
public:
  QEL_Thread_ID();
  QEL_Thread_ID(QEL_thread_t id, QEL_hthread_t handle)
      : thread_id_(id), thread_handle_(handle) {}
  QEL_thread_t id() const { return thread_id_; }
  QEL_hthread_t handle() const { return thread_handle_; }
  // The handle as "%lu".
  void to_string(char *buffer, size_t length) const;
  bool operator==(const QEL_Thread_ID &other) const;
  bool operator!=(const QEL_Thread_ID &other) const {
    return !(*this == other);
  }

private:
  QEL_thread_t thread_id_;
  QEL_hthread_t thread_handle_;
};

#endif
