#ifndef QEL_THREAD_EXIT_H
#define QEL_THREAD_EXIT_H

// The object in thread-specific storage whose destruction, however the
// thread ends (return, thread exit, cancellation), tells the thread manager
// that a managed thread is gone.

#include <atomic>

#include "qel/Thread_Control.h"

template <class TYPE> class QEL_TSS;

class QEL_Thread_Exit {
public:
  QEL_Thread_Exit();
  ~QEL_Thread_Exit();

  QEL_Thread_Exit(const QEL_Thread_Exit &) = delete;
  QEL_Thread_Exit &operator=(const QEL_Thread_Exit &) = delete;

  // The calling thread's object, made on first use; null when it cannot be
  // made (ENOMEM) or the process's lock for it cannot be taken.
  static QEL_Thread_Exit *instance();

  // Remembers the manager to report to (when non-null); no registration.
  int thr_mgr(QEL_Thread_Manager *manager);

  // Deletes the thread-specific holder at process shut-down; the next
  // managed thread makes a new one.
  static void cleanup(void *holder);

private:
  QEL_Thread_Control thread_control_;

  static std::atomic<bool> is_constructed_;
  static std::atomic<QEL_TSS<QEL_Thread_Exit> *> holder_;
};

// The stand-in used when no thread-specific object can be had: it reports
// the exit when it goes out of scope, which is earlier.
class QEL_Thread_Exit_Maybe {
public:
  // Makes an object only when `flag` is non-zero (ENOMEM and none when that
  // fails).
  explicit QEL_Thread_Exit_Maybe(int flag = 0);
  ~QEL_Thread_Exit_Maybe();

  QEL_Thread_Exit_Maybe(const QEL_Thread_Exit_Maybe &) = delete;
  QEL_Thread_Exit_Maybe &operator=(const QEL_Thread_Exit_Maybe &) = delete;

  QEL_Thread_Exit *operator->() const { return instance_; }
  QEL_Thread_Exit *instance() const { return instance_; }

private:
  QEL_Thread_Exit *instance_ = nullptr;
};

#endif
