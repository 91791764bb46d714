#ifndef QEL_NULL_CONDITION_H
#define QEL_NULL_CONDITION_H

#include <cerrno>

#include "qel/Null_Mutex.h"
#include "qel/OS_NS_Thread.h"

// The condition of single-threaded code: nobody else can change what a
// waiter waits for, so every wait gives up at once with ETIME and signals
// reach nobody.
class QEL_Null_Condition {
public:
  explicit QEL_Null_Condition(const QEL_Null_Mutex &mutex,
                              const char * /* name */ = nullptr,
                              void * /* arg */ = nullptr)
      : mutex_(const_cast<QEL_Null_Mutex &>(mutex)) {}

  QEL_Null_Condition(const QEL_Null_Condition &) = delete;
  QEL_Null_Condition &operator=(const QEL_Null_Condition &) = delete;

  int remove() { return 0; }
  int wait(const QEL_Time_Value * = nullptr) {
    errno = ETIME;
    return -1;
  }
  int wait(QEL_Null_Mutex &, const QEL_Time_Value * = nullptr) {
    errno = ETIME;
    return -1;
  }
  int signal() { return 0; }
  int broadcast() { return 0; }
  QEL_Null_Mutex &mutex() { return mutex_; }

private:
  QEL_Null_Mutex &mutex_;
};

#endif
