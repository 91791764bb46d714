/*
 * Wraps a QEL_OS semaphore, named or unnamed, behind acquire and release calls that return -1 when
 * there is no handle. A failed sema_init is only logged and leaves semaphore_ null, which the
 * later operations test first. remove() does the teardown once, and the destructor calls it too.
 */
#include "qel/Semaphore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qel/Log_Macros.h"

QEL_Semaphore::QEL_Semaphore(unsigned int count, int type, const char *name,
                             void *, int) {
  if (name != nullptr) {
    // The copy is kept because remove() needs the name for unlinking, then frees it.
    name_ = ::strdup(name);
    if (name_ == nullptr) {
      errno = ENOMEM;
      QELIB_LOG(LM_ERROR, "%p\n", "QEL_Semaphore::QEL_Semaphore");
      return;
    }
  }
  if (QEL_OS::sema_init(&semaphore_, count,
                        type != 0 ? USYNC_PROCESS : USYNC_THREAD, name_) != 0) {
    semaphore_ = nullptr;
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_Semaphore::QEL_Semaphore");
  }
}

QEL_Semaphore::~QEL_Semaphore() {
  remove();
}

int QEL_Semaphore::remove() {
  if (removed_)
    return 0;
  // Set before teardown, so a repeat call returns 0 even if the first one failed.
  removed_ = true;
  int result = 0;
  if (name_ != nullptr) {
    // Unlinking must precede the free, and its result is dropped: only close or destroy sets the
    // return value.
    if (semaphore_ != nullptr && !avoid_unlink_)
      QEL_OS::sema_unlink(name_);
    ::free(name_);
    name_ = nullptr;
    if (semaphore_ != nullptr)
      result = QEL_OS::sema_close(semaphore_);
  } else if (semaphore_ != nullptr) {
    result = QEL_OS::sema_destroy(semaphore_);
  }
  semaphore_ = nullptr;
  return result;
}

namespace {
// Operations on a semaphore that could not be made (or was removed) fail
// instead of touching a null pointer.
int no_semaphore() {
  errno = EINVAL;
  return -1;
}
} // namespace

int QEL_Semaphore::acquire() {
  return semaphore_ ? QEL_OS::sema_wait(semaphore_) : no_semaphore();
}

int QEL_Semaphore::acquire(QEL_Time_Value &abs_time) {
  return semaphore_ ? QEL_OS::sema_wait(semaphore_, abs_time) : no_semaphore();
}

int QEL_Semaphore::tryacquire() {
  return semaphore_ ? QEL_OS::sema_trywait(semaphore_) : no_semaphore();
}

int QEL_Semaphore::release() {
  return semaphore_ ? QEL_OS::sema_post(semaphore_) : no_semaphore();
}

// Without a handle, even a release_count of 0 fails with EINVAL.
int QEL_Semaphore::release(unsigned int release_count) {
  return semaphore_ ? QEL_OS::sema_post(semaphore_, release_count)
                    : no_semaphore();
}
