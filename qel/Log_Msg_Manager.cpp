/*
 * Creates the logger's shared lock and back end on demand, switches between the kinds of back end,
 * and deletes both at exit. get_lock() is the way in: the lock guard calls it, so taking the lock
 * also tries to supply a back end. init_backend() then works under that lock. Back ends are only
 * constructed here, not opened.
 */
#include "qel/Log_Msg_Manager.h"

#include <cerrno>
#include <new>

#include "qel/Log_Msg.h"
#include "qel/Log_Msg_IPC.h"
#include "qel/Log_Msg_UNIX_Syslog.h"

std::atomic<QEL_Recursive_Thread_Mutex *> QEL_Log_Msg_Manager::lock_{nullptr};
std::atomic<QEL_Log_Msg_Backend *> QEL_Log_Msg_Manager::log_backend_{nullptr};
unsigned long QEL_Log_Msg_Manager::log_backend_flags_ = 0;
QEL_Log_Msg_Backend *QEL_Log_Msg_Manager::custom_backend_ = nullptr;

QEL_Log_Msg_Backend *QEL_Log_Msg_Manager::make_backend(unsigned long flags) {
  QEL_Log_Msg_Backend *backend = nullptr;
  if ((flags & QEL_Log_Msg::SYSLOG) != 0)
    backend = new (std::nothrow) QEL_Log_Msg_UNIX_Syslog;
  else
    backend = new (std::nothrow) QEL_Log_Msg_IPC;
  if (backend == nullptr)
    errno = ENOMEM;
  return backend;
}

QEL_Recursive_Thread_Mutex *QEL_Log_Msg_Manager::get_lock() {
  QEL_Recursive_Thread_Mutex *lock = lock_.load(std::memory_order_acquire);
  if (lock == nullptr) {
    // Threads racing here agree on one lock; the losers drop theirs.
    QEL_Recursive_Thread_Mutex *fresh =
        new (std::nothrow) QEL_Recursive_Thread_Mutex;
    if (fresh == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    // On failure the exchange loads the winner's lock into the local variable, so the returned
    // pointer is right either way.
    if (lock_.compare_exchange_strong(lock, fresh, std::memory_order_acq_rel))
      lock = fresh;
    else
      delete fresh;
  }
  if (log_backend_.load(std::memory_order_acquire) == nullptr) {
    QEL_Optional_Guard<QEL_Recursive_Thread_Mutex> guard(lock);
    // Tested again under the lock, since another thread may have made one meanwhile. If making it
    // fails the pointer stays null and the next call tries again.
    if (guard.locked() &&
        log_backend_.load(std::memory_order_relaxed) == nullptr)
      log_backend_.store(make_backend(log_backend_flags_),
                         std::memory_order_release);
  }
  return lock;
}

int QEL_Log_Msg_Manager::init_backend(const unsigned long *flags) {
  QEL_Log_Msg_Lock_Guard guard;
  if (!guard.locked())
    return -1;

  const unsigned long wanted = flags != nullptr ? *flags : log_backend_flags_;
  // Checked before anything changes, so a refused call leaves flags and back end as they were.
  if ((wanted & QEL_Log_Msg::BACKEND) != 0 && custom_backend_ == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_Log_Msg_Backend *backend = log_backend_.load(std::memory_order_relaxed);
  // Only a change of the SYSLOG bit replaces the back end; other flag changes keep the existing
  // one.
  if (((wanted ^ log_backend_flags_) & QEL_Log_Msg::SYSLOG) != 0) {
    delete backend;
    backend = nullptr;
  }
  log_backend_flags_ = wanted;
  if (backend == nullptr)
    backend = make_backend(wanted);
  log_backend_.store(backend, std::memory_order_release);
  return backend != nullptr ? 0 : -1;
}

void QEL_Log_Msg_Manager::close() {
  // The back end goes before the lock.
  delete log_backend_.exchange(nullptr, std::memory_order_acq_rel);
  custom_backend_ = nullptr;
  delete lock_.exchange(nullptr, std::memory_order_acq_rel);
}
