/*
 * Ties the life of a native process-private mutex to an object: construction initialises it, and
 * remove() destroys it at most once, whether called early or by the destructor.
 */
#include "qel/Thread_Mutex.h"

#include "qel/Log_Macros.h"

QEL_Thread_Mutex::QEL_Thread_Mutex(const char *name,
                                   QEL_mutexattr_t *attributes) {
  if (QEL_OS::mutex_init(&lock_, USYNC_THREAD, name, attributes) != 0)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_Thread_Mutex::QEL_Thread_Mutex");
}

QEL_mutexattr_t *QEL_Thread_Mutex::adaptive_attributes() {
  static pthread_mutexattr_t attributes;
  static const bool made =
      pthread_mutexattr_init(&attributes) == 0 &&
      pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP) == 0;
  return made ? &attributes : nullptr;
}

QEL_Thread_Mutex::~QEL_Thread_Mutex() {
  remove();
}

int QEL_Thread_Mutex::remove() {
  if (removed_)
    return 0;
  // Set before the destroy call, so the destructor does not try again even when that call fails.
  removed_ = true;
  return QEL_OS::mutex_destroy(&lock_);
}
