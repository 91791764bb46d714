#ifndef QEL_SEMAPHORE_H
#define QEL_SEMAPHORE_H

#include "qel/OS_NS_Thread.h"

// A counting semaphore: named (a POSIX named semaphore, reachable from
// other processes by its name) or unnamed (on the heap, shared between
// processes only when type is non-zero and the memory is shared).
class QEL_Semaphore {
public:
  // max is accepted for the common interface and ignored.
  explicit QEL_Semaphore(unsigned int count = 1, int type = USYNC_THREAD,
                         const char *name = nullptr, void *arg = nullptr,
                         int max = 0x7fffffff);
  ~QEL_Semaphore();

  QEL_Semaphore(const QEL_Semaphore &) = delete;
  QEL_Semaphore &operator=(const QEL_Semaphore &) = delete;

  // Once: a named semaphore is unlinked (unless avoid_unlink is set) and
  // closed, an unnamed one destroyed and freed. Returns the result of the
  // close or destroy; later calls return 0.
  int remove();

  int acquire();
  // Waits until the absolute time; -1 with ETIME when it passes.
  int acquire(QEL_Time_Value &abs_time);
  // A null time waits without limit.
  int acquire(QEL_Time_Value *abs_time) {
    return abs_time == nullptr ? acquire() : acquire(*abs_time);
  }
  // -1 with EBUSY when the count is 0.
  int tryacquire();
  int release();
  int release(unsigned int release_count);

  int acquire_read() { return acquire(); }
  int acquire_write() { return acquire(); }
  int tryacquire_read() { return tryacquire(); }
  int tryacquire_write() { return tryacquire(); }
  int tryacquire_write_upgrade() { return 0; }

  // When set, removing a named semaphore leaves its name in the system, so
  // other processes can still open it.
  int avoid_unlink() const { return avoid_unlink_; }
  void avoid_unlink(int flag) { avoid_unlink_ = flag; }

  // The native semaphore (null when it could not be made).
  QEL_sema_t *lock() const { return semaphore_; }

private:
  QEL_sema_t *semaphore_ = nullptr;
  char *name_ = nullptr;
  int avoid_unlink_ = 0;
  bool removed_ = false;
};

#endif
