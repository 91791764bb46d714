#include "qel/Condition_Recursive_Thread_Mutex.h"

#include <cerrno>

#include "qel/Log_Macros.h"

namespace {
const char ctor_name[] = "QEL_Condition<QEL_Recursive_Thread_Mutex>::"
                         "QEL_Condition<QEL_Recursive_Thread_Mutex>";
}

QEL_Condition<QEL_Recursive_Thread_Mutex>::QEL_Condition(
    QEL_Recursive_Thread_Mutex &m, const char *name, void *arg)
    : mutex_(m) {
  if (QEL_OS::cond_init(&cond_, USYNC_THREAD, name, arg) != 0)
    QELIB_LOG(LM_ERROR, "%p\n", ctor_name);
}

QEL_Condition<QEL_Recursive_Thread_Mutex>::QEL_Condition(
    QEL_Recursive_Thread_Mutex &m, const QEL_Condition_Attributes &attributes,
    const char *name, void *arg)
    : mutex_(m) {
  if (QEL_OS::cond_init(&cond_, attributes.attributes(), name, arg) != 0)
    QELIB_LOG(LM_ERROR, "%p\n", ctor_name);
}

QEL_Condition<QEL_Recursive_Thread_Mutex>::~QEL_Condition() {
  remove();
}

int QEL_Condition<QEL_Recursive_Thread_Mutex>::remove() {
  if (removed_)
    return 0;
  removed_ = true;
  // The native destroy does not return while a thread sleeps on the
  // condition: wake every waiter first.
  QEL_OS::cond_broadcast(&cond_);
  return QEL_OS::cond_destroy(&cond_);
}

int QEL_Condition<QEL_Recursive_Thread_Mutex>::wait() {
  return QEL_OS::cond_wait(&cond_, &mutex_.lock());
}

int QEL_Condition<QEL_Recursive_Thread_Mutex>::wait(
    const QEL_Time_Value *abstime) {
  return wait(mutex_, abstime);
}

int QEL_Condition<QEL_Recursive_Thread_Mutex>::wait(
    QEL_Recursive_Thread_Mutex &m, const QEL_Time_Value *abstime) {
  int result = QEL_OS::cond_timedwait(&cond_, &m.lock(), abstime);
  if (result == -1 && (errno == ETIMEDOUT || errno == EAGAIN))
    errno = ETIME;
  return result;
}

int QEL_Condition<QEL_Recursive_Thread_Mutex>::signal() {
  return QEL_OS::cond_signal(&cond_);
}

int QEL_Condition<QEL_Recursive_Thread_Mutex>::broadcast() {
  return QEL_OS::cond_broadcast(&cond_);
}
