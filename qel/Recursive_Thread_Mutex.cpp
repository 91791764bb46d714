/*
 * Creates a recursive, thread-scope mutex and destroys it at most once, through an explicit remove
 * or the destructor; the owner and nesting queries just fail with EOPNOTSUPP.
 */
#include "qel/Recursive_Thread_Mutex.h"

#include <cerrno>

#include "qel/Log_Macros.h"

QEL_Recursive_Thread_Mutex::QEL_Recursive_Thread_Mutex(
    const char *name, QEL_mutexattr_t *attributes) {
  if (QEL_OS::mutex_init(&lock_, USYNC_THREAD, name, attributes, nullptr,
                         QEL_MUTEX_RECURSIVE) != 0)
    QELIB_LOG(LM_ERROR, "%p\n", "recursive_mutex_init");
}

QEL_Recursive_Thread_Mutex::~QEL_Recursive_Thread_Mutex() {
  remove();
}

int QEL_Recursive_Thread_Mutex::remove() {
  if (removed_)
    return 0;
  // Set before destroying, so even after a failed destroy a later call returns 0.
  removed_ = true;
  return QEL_OS::mutex_destroy(&lock_);
}

QEL_thread_t QEL_Recursive_Thread_Mutex::get_thread_id() {
  errno = EOPNOTSUPP;
  return QEL_thread_t();
}

int QEL_Recursive_Thread_Mutex::get_nesting_level() {
  errno = EOPNOTSUPP;
  return -1;
}
