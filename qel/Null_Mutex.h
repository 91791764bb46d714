#ifndef QEL_NULL_MUTEX_H
#define QEL_NULL_MUTEX_H

#include "qel/Thread_Annotations.h"

class QEL_Time_Value;

// A lock that gives no exclusion at all, for templates that are used where
// no locking is needed. Every operation succeeds at once.
class QEL_CAPABILITY("mutex") QEL_Null_Mutex {
public:
  explicit QEL_Null_Mutex(const char * /* name */ = nullptr) {}

  QEL_Null_Mutex(const QEL_Null_Mutex &) = delete;
  QEL_Null_Mutex &operator=(const QEL_Null_Mutex &) = delete;

  int remove() { return 0; }
  int acquire() QEL_ACQUIRE() { return 0; }
  int acquire(QEL_Time_Value &) QEL_TRY_ACQUIRE(0) { return 0; }
  int acquire(QEL_Time_Value *) QEL_TRY_ACQUIRE(0) { return 0; }
  int tryacquire() QEL_TRY_ACQUIRE(0) { return 0; }
  int release() QEL_RELEASE() { return 0; }
  int acquire_read() QEL_ACQUIRE() { return 0; }
  int acquire_write() QEL_ACQUIRE() { return 0; }
  int tryacquire_read() QEL_TRY_ACQUIRE(0) { return 0; }
  int tryacquire_write() QEL_TRY_ACQUIRE(0) { return 0; }
  int tryacquire_write_upgrade() { return 0; }
};

#endif
