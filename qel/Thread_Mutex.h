#ifndef QEL_THREAD_MUTEX_H
#define QEL_THREAD_MUTEX_H

#include "qel/Thread_Annotations.h"
#include "qel/OS_NS_Thread.h"

// A mutex private to the process, of the native normal type: relocking by
// the owner deadlocks. Offers the common lock vocabulary; the read and write
// forms are the plain forms.
class QEL_CAPABILITY("mutex") QEL_Thread_Mutex {
public:
  // The name is ignored; the caller's attributes are used when given.
  explicit QEL_Thread_Mutex(const char *name = nullptr,
                            QEL_mutexattr_t *attributes = nullptr);
  ~QEL_Thread_Mutex();

  QEL_Thread_Mutex(const QEL_Thread_Mutex &) = delete;
  QEL_Thread_Mutex &operator=(const QEL_Thread_Mutex &) = delete;

  // Destroys the native mutex once; later calls return 0.
  int remove();

  int acquire() QEL_ACQUIRE() { return QEL_OS::mutex_lock(&lock_); }
  // Waits until the absolute time; -1 with ETIME when it passes.
  int acquire(QEL_Time_Value &abs_time) QEL_TRY_ACQUIRE(0) {
    return QEL_OS::mutex_lock(&lock_, abs_time);
  }
  // A null time waits without limit.
  int acquire(QEL_Time_Value *abs_time) QEL_TRY_ACQUIRE(0) {
    return abs_time == nullptr ? acquire() : acquire(*abs_time);
  }
  int tryacquire() QEL_TRY_ACQUIRE(0) { return QEL_OS::mutex_trylock(&lock_); }
  int release() QEL_RELEASE() { return QEL_OS::mutex_unlock(&lock_); }

  int acquire_read() QEL_ACQUIRE() { return acquire(); }
  int acquire_write() QEL_ACQUIRE() { return acquire(); }
  int tryacquire_read() QEL_TRY_ACQUIRE(0) { return tryacquire(); }
  int tryacquire_write() QEL_TRY_ACQUIRE(0) { return tryacquire(); }
  // The holder of a plain mutex already has exclusive access.
  int tryacquire_write_upgrade() { return 0; }

  // Attributes of a mutex that spins a little before it sleeps: for locks
  // held only for a few instructions, where a sleep and a wake-up cost far
  // more than the wait. Made once; null if they cannot be made.
  static QEL_mutexattr_t *adaptive_attributes();

  // The native mutex, for conditions bound to it.
  QEL_thread_mutex_t &lock() { return lock_; }
  const QEL_thread_mutex_t &lock() const { return lock_; }

private:
  QEL_thread_mutex_t lock_;
  bool removed_ = false;
};

#endif
