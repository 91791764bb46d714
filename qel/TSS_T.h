#ifndef QEL_TSS_T_H
#define QEL_TSS_T_H

// One TYPE object per thread behind a native thread-specific key. A thread's
// object is made on its first use and deleted when the thread ends; the
// holder's destructor deletes only the calling thread's object.

#include <atomic>
#include <cerrno>
#include <new>

#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Thread_Mutex.h"

template <class TYPE> class QEL_TSS {
public:
  // The key is created on first use.
  QEL_TSS() = default;
  virtual ~QEL_TSS() {
    if (!once_.load(std::memory_order_acquire))
      return;
    void *object = nullptr;
    QEL_OS::thr_getspecific(key_, &object);
    if (object != nullptr && QEL_OS::thr_setspecific(key_, nullptr) != 0)
      log_setspecific_failure();
    delete static_cast<TYPE *>(object);
    // Detaching the key is a no-op with native keys; freeing it is enough.
    QEL_OS::thr_keyfree(key_);
  }

  QEL_TSS(const QEL_TSS &) = delete;
  QEL_TSS &operator=(const QEL_TSS &) = delete;

  // The calling thread's object, made on its first use; null when the key
  // or the object cannot be made.
  TYPE *ts_get() {
    if (!once_.load(std::memory_order_acquire) && ts_init() == -1)
      return nullptr;
    void *value = nullptr;
    if (QEL_OS::thr_getspecific(key_, &value) == -1)
      return nullptr;
    if (value != nullptr)
      return static_cast<TYPE *>(value);

    TYPE *object = make_TSS_TYPE();
    if (object == nullptr)
      return nullptr;
    if (ts_value(object) == -1) {
      delete object;
      return nullptr;
    }
    return object;
  }

  TYPE *operator->() { return ts_get(); }

  // Stores `object` as the calling thread's; the previous one (if any) is
  // the caller's to delete. -1 on failure, and the caller keeps `object`.
  int ts_value(TYPE *object) {
    if (!once_.load(std::memory_order_acquire) && ts_init() == -1)
      return -1;
    if (QEL_OS::thr_setspecific(key_, object) != 0) {
      log_setspecific_failure();
      return -1;
    }
    return 0;
  }

  // The key's destructor: deletes a thread's object when the thread ends.
  static void cleanup(void *object) { delete static_cast<TYPE *>(object); }

protected:
  // Makes the object of a thread; null with ENOMEM.
  virtual TYPE *make_TSS_TYPE() {
    TYPE *object = new (std::nothrow) TYPE;
    if (object == nullptr)
      errno = ENOMEM;
    return object;
  }

  // Creates the key, once. A lock that cannot be taken is a failure: going
  // on would use a key that does not exist.
  int ts_init() {
    QEL_Guard<QEL_Thread_Mutex> guard(keylock_);
    if (!guard.locked())
      return -1;
    if (once_.load(std::memory_order_relaxed))
      return 0;
    if (QEL_OS::thr_keycreate(&key_, &QEL_TSS::cleanup) != 0)
      return -1;
    once_.store(true, std::memory_order_release);
    return 0;
  }

  QEL_Thread_Mutex keylock_;
  QEL_thread_key_t key_{};
  // Set (with release) once key_ holds a created key.
  std::atomic<bool> once_{false};

private:
  static void log_setspecific_failure() {
    QELIB_LOG(LM_ERROR, "%p\n", "Error: QEL_Thread::setspecific() failed!");
  }
};

#endif
