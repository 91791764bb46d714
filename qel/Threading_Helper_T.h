#ifndef QEL_THREADING_HELPER_T_H
#define QEL_THREADING_HELPER_T_H

// One per-thread pointer of the service configurator: each thread's current
// configuration context. The stored pointer is not owned.

#include "qel/Log_Macros.h"
#include "qel/OS_NS_Thread.h"

class QEL_Null_Mutex;
class QEL_Thread_Mutex;

template <class LOCK> class QEL_Threading_Helper;

template <> class QEL_Threading_Helper<QEL_Thread_Mutex> {
public:
  QEL_Threading_Helper() {
    valid_ = QEL_OS::thr_keycreate(&key_, nullptr) == 0;
    if (!valid_) {
      QELIB_LOG(LM_ERROR, "(%P|%t) Failed to create thread key: %p\n", "");
    }
  }
  ~QEL_Threading_Helper() {
    if (!valid_)
      return;
    QEL_OS::thr_setspecific(key_, nullptr);
    QEL_OS::thr_keyfree(key_);
  }
  QEL_Threading_Helper(const QEL_Threading_Helper &) = delete;
  QEL_Threading_Helper &operator=(const QEL_Threading_Helper &) = delete;

  int set(void *p) {
    if (!valid_ || QEL_OS::thr_setspecific(key_, p) == -1) {
      QELIB_LOG(LM_ERROR,
                "(%P|%t) Service Config failed to set thread key value: %p\n",
                "");
      return -1;
    }
    return 0;
  }
  // The calling thread's value, or null.
  void *get() {
    void *value = nullptr;
    if (!valid_ || QEL_OS::thr_getspecific(key_, &value) == -1)
      return nullptr;
    return value;
  }

private:
  QEL_thread_key_t key_{};
  bool valid_ = false;
};

// Single-threaded form: nothing is stored; get() gives null, so the caller
// falls back to its global value.
template <> class QEL_Threading_Helper<QEL_Null_Mutex> {
public:
  int set(void *) { return 0; }
  void *get() { return nullptr; }
};

#endif
