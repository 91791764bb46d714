#ifndef QEL_OPTIONAL_GUARD_H
#define QEL_OPTIONAL_GUARD_H

// A scoped guard over a lock that may not exist: process-wide locks are
// missing while the object manager starts up or shuts down, and the code
// that uses them must still run (single-threaded at those times). The guard
// holds nothing when the pointer is null or the acquisition fails.

#include "qel/OS_NS_Thread.h"
#include "qel/Thread_Annotations.h"

// How a guard takes and gives back a lock: the lock classes' own acquire and
// release, or the OS layer's calls for a native mutex.
// The guard tracks what it holds; the analysis sees its constructor and
// release instead of these.
template <class LOCK> struct QEL_Lock_Operations {
  static int acquire(LOCK &lock) QEL_NO_THREAD_SAFETY_ANALYSIS {
    return lock.acquire();
  }
  static int release(LOCK &lock) QEL_NO_THREAD_SAFETY_ANALYSIS {
    return lock.release();
  }
};

template <> struct QEL_Lock_Operations<QEL_thread_mutex_t> {
  static int acquire(QEL_thread_mutex_t &lock) {
    return QEL_OS::mutex_lock(&lock);
  }
  static int release(QEL_thread_mutex_t &lock) {
    return QEL_OS::mutex_unlock(&lock);
  }
};

template <class LOCK> class QEL_SCOPED_CAPABILITY QEL_Optional_Guard {
public:
  explicit QEL_Optional_Guard(LOCK *lock) QEL_ACQUIRE(lock)
      : lock_(lock != nullptr && Operations::acquire(*lock) == 0 ? lock
                                                                 : nullptr) {}
  ~QEL_Optional_Guard() QEL_RELEASE() { release(); }
  QEL_Optional_Guard(const QEL_Optional_Guard &) = delete;
  QEL_Optional_Guard &operator=(const QEL_Optional_Guard &) = delete;

  bool locked() const { return lock_ != nullptr; }

  // Gives the lock back early; later calls and the destructor do nothing.
  void release() QEL_RELEASE() {
    if (lock_ != nullptr) {
      Operations::release(*lock_);
      lock_ = nullptr;
    }
  }

private:
  using Operations = QEL_Lock_Operations<LOCK>;
  LOCK *lock_;
};

#endif
