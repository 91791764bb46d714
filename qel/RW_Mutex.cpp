/*
 * Creates and destroys the native lock; destruction goes through remove(), so an explicit earlier
 * remove() leaves the destructor nothing to do.
 */
#include "qel/RW_Mutex.h"

#include <cerrno>

#include "qel/Log_Macros.h"

QEL_RW_Mutex::QEL_RW_Mutex(int type, const char *name, void *arg) {
  if (QEL_OS::rwlock_init(&lock_, type != 0 ? USYNC_PROCESS : USYNC_THREAD,
                          name, arg) != 0)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_RW_Mutex::QEL_RW_Mutex");
}

QEL_RW_Mutex::~QEL_RW_Mutex() {
  remove();
}

int QEL_RW_Mutex::remove() {
  if (removed_)
    return 0;
  // Set before the destroy call, so a failed destroy is not tried again.
  removed_ = true;
  return QEL_OS::rwlock_destroy(&lock_);
}

int QEL_RW_Mutex::tryacquire_write_upgrade() {
  errno = EOPNOTSUPP;
  return -1;
}
