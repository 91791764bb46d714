#ifndef QEL_CONDITION_T_H
#define QEL_CONDITION_T_H

#include <cerrno>

#include "qel/Condition_Attributes.h"
#include "qel/Log_Macros.h"
#include "qel/OS_NS_Thread.h"

// A condition variable bound to a mutex of type MUTEX, whose lock() yields
// the native mutex (by reference or by pointer). The thread-mutex and
// recursive-thread-mutex forms are specialised in their own headers.
template <class MUTEX> class QEL_Condition {
public:
  explicit QEL_Condition(MUTEX &m, int type = USYNC_THREAD,
                         const char *name = nullptr, void *arg = nullptr)
      : mutex_(m) {
    if (QEL_OS::cond_init(&cond_, static_cast<short>(type), name, arg) != 0)
      QELIB_LOG(LM_ERROR, "%p\n", "QEL_Condition::QEL_Condition");
  }

  QEL_Condition(MUTEX &m, const QEL_Condition_Attributes &attributes,
                const char *name = nullptr, void *arg = nullptr)
      : mutex_(m) {
    if (QEL_OS::cond_init(&cond_, attributes.attributes(), name, arg) != 0)
      QELIB_LOG(LM_ERROR, "%p\n", "QEL_Condition::QEL_Condition");
  }

  ~QEL_Condition() { remove(); }

  QEL_Condition(const QEL_Condition &) = delete;
  QEL_Condition &operator=(const QEL_Condition &) = delete;

  // Destroys the condition once. Waiters still inside keep it busy: wake
  // them and let them leave before trying again.
  int remove() {
    if (removed_)
      return 0;
    removed_ = true;
    // The native destroy does not return while a thread sleeps on the
    // condition: wake every waiter first.
    QEL_OS::cond_broadcast(&cond_);
    int result;
    while ((result = QEL_OS::cond_destroy(&cond_)) == -1 && errno == EBUSY) {
      QEL_OS::cond_broadcast(&cond_);
      QEL_OS::thr_yield();
    }
    return result;
  }

  // Waits with the bound mutex held.
  int wait() { return QEL_OS::cond_wait(&cond_, native(mutex_.lock())); }
  // Waits until the absolute time (null: no limit); -1 with ETIME when it
  // passes, with the mutex held again.
  int wait(const QEL_Time_Value *abstime) { return wait(mutex_, abstime); }
  int wait(MUTEX &m, const QEL_Time_Value *abstime = nullptr) {
    return timed_result(
        QEL_OS::cond_timedwait(&cond_, native(m.lock()), abstime));
  }

  int signal() { return QEL_OS::cond_signal(&cond_); }
  int broadcast() { return QEL_OS::cond_broadcast(&cond_); }
  MUTEX &mutex() { return mutex_; }

private:
  static QEL_mutex_t *native(QEL_mutex_t &m) { return &m; }
  static QEL_mutex_t *native(QEL_mutex_t *m) { return m; }
  static int timed_result(int result) {
    if (result == -1 && (errno == ETIMEDOUT || errno == EAGAIN))
      errno = ETIME;
    return result;
  }

  QEL_cond_t cond_;
  MUTEX &mutex_;
  bool removed_ = false;
};

#endif
