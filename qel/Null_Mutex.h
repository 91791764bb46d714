#ifndef QEL_NULL_MUTEX_H
#define QEL_NULL_MUTEX_H

class QEL_Time_Value;

// A lock that gives no exclusion at all, for templates that are used where
// no locking is needed. Every operation succeeds at once.
class QEL_Null_Mutex {
public:
  explicit QEL_Null_Mutex(const char * /* name */ = nullptr) {}

  QEL_Null_Mutex(const QEL_Null_Mutex &) = delete;
  QEL_Null_Mutex &operator=(const QEL_Null_Mutex &) = delete;

  int remove() { return 0; }
  int acquire() { return 0; }
  int acquire(QEL_Time_Value &) { return 0; }
  int acquire(QEL_Time_Value *) { return 0; }
  int tryacquire() { return 0; }
  int release() { return 0; }
  int acquire_read() { return 0; }
  int acquire_write() { return 0; }
  int tryacquire_read() { return 0; }
  int tryacquire_write() { return 0; }
  int tryacquire_write_upgrade() { return 0; }
};

#endif
