#ifndef QEL_CONDITION_T_H
#define QEL_CONDITION_T_H

#include <cerrno>

#include "qel/Condition_Attributes.h"
#include "qel/Log_Macros.h"
#include "qel/OS_NS_Thread.h"

class QEL_Thread_Mutex;
class QEL_Recursive_Thread_Mutex;

// What differs between the conditions of the mutex types: the text logged
// when the native condition cannot be made, and whether removal keeps
// trying while the native destroy reports the condition busy.
template <class MUTEX> struct QEL_Condition_Traits {
  static constexpr const char *constructor_name =
      "QEL_Condition::QEL_Condition";
  static constexpr bool retry_busy_remove = true;
};
template <> struct QEL_Condition_Traits<QEL_Thread_Mutex> {
  static constexpr const char *constructor_name =
      "QEL_Condition<QEL_Thread_Mutex>::QEL_Condition<QEL_Thread_Mutex>";
  static constexpr bool retry_busy_remove = true;
};
template <> struct QEL_Condition_Traits<QEL_Recursive_Thread_Mutex> {
  static constexpr const char *constructor_name =
      "QEL_Condition<QEL_Recursive_Thread_Mutex>::"
      "QEL_Condition<QEL_Recursive_Thread_Mutex>";
  static constexpr bool retry_busy_remove = false;
};

// A condition variable bound to a mutex of type MUTEX, whose lock() yields
// the native mutex (by reference or by pointer).
template <class MUTEX> class QEL_Condition {
public:
  // Process-private condition.
  explicit QEL_Condition(MUTEX &m, const char *name = nullptr,
                         void *arg = nullptr)
      : QEL_Condition(m, USYNC_THREAD, name, arg) {}
  // Private (USYNC_THREAD) or process-shared (USYNC_PROCESS) condition.
  QEL_Condition(MUTEX &m, int type, const char *name = nullptr,
                void *arg = nullptr)
      : mutex_(m) {
    if (QEL_OS::cond_init(&cond_, static_cast<short>(type), name, arg) != 0)
      log_failure();
  }
  QEL_Condition(MUTEX &m, const QEL_Condition_Attributes &attributes,
                const char *name = nullptr, void *arg = nullptr)
      : mutex_(m) {
    if (QEL_OS::cond_init(&cond_, attributes.attributes(), name, arg) != 0)
      log_failure();
  }

  ~QEL_Condition() { remove(); }

  QEL_Condition(const QEL_Condition &) = delete;
  QEL_Condition &operator=(const QEL_Condition &) = delete;

  // Destroys the condition once; later calls return 0.
  int remove() {
    if (removed_)
      return 0;
    removed_ = true;
    // The native destroy does not return while a thread sleeps on the
    // condition: wake every waiter first.
    QEL_OS::cond_broadcast(&cond_);
    int result;
    while ((result = QEL_OS::cond_destroy(&cond_)) == -1 && errno == EBUSY &&
           QEL_Condition_Traits<MUTEX>::retry_busy_remove) {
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
    return QEL_OS::cond_timedwait(&cond_, native(m.lock()), abstime);
  }

  int signal() { return QEL_OS::cond_signal(&cond_); }
  int broadcast() { return QEL_OS::cond_broadcast(&cond_); }
  MUTEX &mutex() { return mutex_; }

private:
  static QEL_mutex_t *native(QEL_mutex_t &m) { return &m; }
  static QEL_mutex_t *native(QEL_mutex_t *m) { return m; }
  static void log_failure() {
    QELIB_LOG(LM_ERROR, "%p\n", QEL_Condition_Traits<MUTEX>::constructor_name);
  }

  QEL_cond_t cond_;
  MUTEX &mutex_;
  bool removed_ = false;
};

#endif
