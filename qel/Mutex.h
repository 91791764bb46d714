#ifndef QEL_MUTEX_H
#define QEL_MUTEX_H

// A mutex private to the process or shared between processes.
//
// Shared through a file: every process that constructs a QEL_Mutex of type
// USYNC_PROCESS with the same file name maps the same native mutex. The file
// holds exactly one native mutex, so all processes sharing it must be built
// for the same platform. The process that created the file owns it: its
// remove() (or destruction) destroys the mutex and removes the file, ending
// the lock for everyone; other processes only unmap it. Without a name, a
// USYNC_PROCESS mutex is the embedded one made process-shared, for objects
// that the caller places in shared memory himself.

#include "qel/Thread_Annotations.h"
#include <sys/types.h>

#include "qel/OS_NS_Thread.h"
#include "qel/Time_Value.h"

class QEL_CAPABILITY("mutex") QEL_Mutex {
public:
  explicit QEL_Mutex(int type = USYNC_THREAD, const char *name = nullptr,
                     QEL_mutexattr_t *attributes = nullptr, mode_t mode = 0644);
  ~QEL_Mutex();

  QEL_Mutex(const QEL_Mutex &) = delete;
  QEL_Mutex &operator=(const QEL_Mutex &) = delete;

  // Once; later calls return 0. See the class comment for who removes what.
  int remove();

  int acquire() QEL_ACQUIRE() {
    QEL_mutex_t *m = native();
    return m == nullptr ? unusable() : QEL_OS::mutex_lock(m);
  }
  // Waits until the absolute time; -1 with ETIME when it passes.
  int acquire(QEL_Time_Value &abs_time) QEL_TRY_ACQUIRE(0) {
    QEL_mutex_t *m = native();
    return m == nullptr ? unusable() : QEL_OS::mutex_lock(m, abs_time);
  }
  // A null time waits without limit.
  int acquire(QEL_Time_Value *abs_time) QEL_TRY_ACQUIRE(0) {
    return abs_time == nullptr ? acquire() : acquire(*abs_time);
  }
  // -1 with EBUSY when another holds it.
  int tryacquire() QEL_TRY_ACQUIRE(0) {
    QEL_mutex_t *m = native();
    return m == nullptr ? unusable() : QEL_OS::mutex_trylock(m);
  }
  int release() QEL_RELEASE() {
    QEL_mutex_t *m = native();
    return m == nullptr ? unusable() : QEL_OS::mutex_unlock(m);
  }

  int acquire_read() QEL_ACQUIRE() { return acquire(); }
  int acquire_write() QEL_ACQUIRE() { return acquire(); }
  int tryacquire_read() QEL_TRY_ACQUIRE(0) { return tryacquire(); }
  int tryacquire_write() QEL_TRY_ACQUIRE(0) { return tryacquire(); }
  // The holder of a plain mutex already has exclusive access.
  int tryacquire_write_upgrade() { return 0; }

  // Nothing to do: the creator's remove() removes the file.
  static int unlink(const char *) { return 0; }

  // The native mutex in use (the mapped one when shared through a file).
  QEL_mutex_t &lock() {
    return process_lock_ != nullptr ? *process_lock_ : lock_;
  }
  const QEL_mutex_t &lock() const {
    return process_lock_ != nullptr ? *process_lock_ : lock_;
  }

private:
  // The mutex to operate on; null when construction failed or after remove.
  QEL_mutex_t *native() {
    if (removed_ || init_errno_ != 0)
      return nullptr;
    return process_lock_ != nullptr ? process_lock_ : &lock_;
  }
  int unusable() const;

  // Maps the mutex of file `name`, making and initialising the file first
  // when it does not exist.
  int open_shared(const char *name, QEL_mutexattr_t *attributes, mode_t mode);

  // The mapped mutex of a shared one; null for a private one.
  QEL_mutex_t *process_lock_ = nullptr;
  // Owned copy of the file name, only in the process that created the file.
  char *lockname_ = nullptr;
  // The mutex of a private one.
  QEL_mutex_t lock_{};
  bool removed_ = false;
  // The error of a failed construction; 0 when the mutex is usable.
  int init_errno_ = 0;
};

#endif
