#ifndef QEL_CONDITION_THREAD_MUTEX_H
#define QEL_CONDITION_THREAD_MUTEX_H

#include "qel/Condition_Attributes.h"
#include "qel/Condition_T.h"
#include "qel/Thread_Mutex.h"

// A condition variable bound to a QEL_Thread_Mutex.
template <> class QEL_Condition<QEL_Thread_Mutex> {
public:
  // Process-private condition.
  explicit QEL_Condition(QEL_Thread_Mutex &m, const char *name = nullptr,
                         void *arg = nullptr);
  QEL_Condition(QEL_Thread_Mutex &m, const QEL_Condition_Attributes &attributes,
                const char *name = nullptr, void *arg = nullptr);
  ~QEL_Condition();

  QEL_Condition(const QEL_Condition &) = delete;
  QEL_Condition &operator=(const QEL_Condition &) = delete;

  // Destroys the condition once, waking remaining waiters while it is busy.
  int remove();

  // Waits with the bound mutex held.
  int wait();
  // Waits until the absolute time (null: no limit); -1 with ETIME when it
  // passes, with the mutex held again.
  int wait(const QEL_Time_Value *abstime);
  int wait(QEL_Thread_Mutex &m, const QEL_Time_Value *abstime = nullptr);

  int signal();
  int broadcast();
  QEL_Thread_Mutex &mutex() { return mutex_; }

private:
  QEL_cond_t cond_;
  QEL_Thread_Mutex &mutex_;
  bool removed_ = false;
};

typedef QEL_Condition<QEL_Thread_Mutex> QEL_Condition_Thread_Mutex;

#endif
