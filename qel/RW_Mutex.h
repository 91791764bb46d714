#ifndef QEL_RW_MUTEX_H
#define QEL_RW_MUTEX_H

#include "qel/Thread_Annotations.h"
#include "qel/OS_NS_Thread.h"

// A readers/writer lock: many readers or one writer. acquire and release
// are the write side and the unlock.
class QEL_CAPABILITY("mutex") QEL_RW_Mutex {
public:
  // type 0: private to the process; non-zero: shared between processes.
  // The name and argument are ignored.
  explicit QEL_RW_Mutex(int type = USYNC_THREAD, const char *name = nullptr,
                        void *arg = nullptr);
  ~QEL_RW_Mutex();

  QEL_RW_Mutex(const QEL_RW_Mutex &) = delete;
  QEL_RW_Mutex &operator=(const QEL_RW_Mutex &) = delete;

  // Destroys the native lock once; later calls return 0.
  int remove();

  int acquire() QEL_ACQUIRE() { return acquire_write(); }
  int tryacquire() QEL_TRY_ACQUIRE(0) { return tryacquire_write(); }
  int release() QEL_RELEASE_GENERIC() { return QEL_OS::rw_unlock(&lock_); }
  int acquire_read() QEL_ACQUIRE_SHARED() { return QEL_OS::rw_rdlock(&lock_); }
  int acquire_write() QEL_ACQUIRE() { return QEL_OS::rw_wrlock(&lock_); }
  int tryacquire_read() QEL_TRY_ACQUIRE_SHARED(0) {
    return QEL_OS::rw_tryrdlock(&lock_);
  }
  int tryacquire_write() QEL_TRY_ACQUIRE(0) {
    return QEL_OS::rw_trywrlock(&lock_);
  }
  // The native lock cannot turn a read lock into a write lock in place:
  // -1 with EOPNOTSUPP.
  int tryacquire_write_upgrade();

  QEL_rwlock_t &lock() { return lock_; }

private:
  QEL_rwlock_t lock_;
  bool removed_ = false;
};

#endif
