/*
 * Gives each managed thread an exit reporter of its own, reached through one process-wide
 * thread-specific holder. The first instance() call builds the holder under a preallocated lock,
 * and later calls need only an atomic load. Destroying a reporter destroys its thread control,
 * which tells the manager set through thr_mgr() that the thread is done.
 */
#include "qel/Thread_Exit.h"

#include <cerrno>
#include <new>

#include "qel/Guard_T.h"
#include "qel/Object_Manager.h"
#include "qel/TSS_T.h"
#include "qel/Thread_Manager.h"
#include "qel/Thread_Mutex.h"

std::atomic<bool> QEL_Thread_Exit::is_constructed_{false};
std::atomic<QEL_TSS<QEL_Thread_Exit> *> QEL_Thread_Exit::holder_{nullptr};

QEL_Thread_Exit::QEL_Thread_Exit() = default;

QEL_Thread_Exit::~QEL_Thread_Exit() = default;

QEL_Thread_Exit *QEL_Thread_Exit::instance() {
  QEL_TSS<QEL_Thread_Exit> *holder = holder_.load(std::memory_order_acquire);
  if (holder == nullptr) {
    QEL_Thread_Mutex *lock =
        QEL_Object_Manager::preallocated_lock<QEL_Thread_Mutex>(
            QEL_Object_Manager::QEL_THREAD_EXIT_LOCK);
    if (lock == nullptr)
      return nullptr;
    QEL_Guard<QEL_Thread_Mutex> guard(*lock);
    if (!guard.locked())
      return nullptr;
    // Another thread may have built the holder while this one waited. The lock already orders the
    // two, so a relaxed load is enough.
    holder = holder_.load(std::memory_order_relaxed);
    if (holder == nullptr) {
      holder = new (std::nothrow) QEL_TSS<QEL_Thread_Exit>;
      if (holder == nullptr) {
        errno = ENOMEM;
        return nullptr;
      }
      QEL_Thread_Manager::set_thr_exit(holder);
      // Stored after set_thr_exit(), so a thread whose acquire load finds the holder also sees the
      // effects of that call.
      holder_.store(holder, std::memory_order_release);
      is_constructed_.store(true, std::memory_order_release);
    }
  }
  return holder->ts_get();
}

int QEL_Thread_Exit::thr_mgr(QEL_Thread_Manager *manager) {
  if (manager != nullptr)
    thread_control_.thr_mgr(manager);
  return 0;
}

void QEL_Thread_Exit::cleanup(void *holder) {
  delete static_cast<QEL_TSS<QEL_Thread_Exit> *>(holder);
  QEL_Thread_Manager::thr_exit_.store(nullptr, std::memory_order_release);
  holder_.store(nullptr, std::memory_order_release);
  is_constructed_.store(false, std::memory_order_release);
}

QEL_Thread_Exit_Maybe::QEL_Thread_Exit_Maybe(int flag) {
  if (flag == 0)
    return;
  instance_ = new (std::nothrow) QEL_Thread_Exit;
  if (instance_ == nullptr)
    errno = ENOMEM;
}

QEL_Thread_Exit_Maybe::~QEL_Thread_Exit_Maybe() {
  // Deleting the object is what sends the report; with no object this does nothing.
  delete instance_;
}
