/*
 * Keeps fcntl record locks on a file whose handle and name copy the object owns. The acquire, try
 * and release calls end in lock(), which refills the one flock structure and either waits or fails
 * at once. open() drops an earlier file before taking a new one. remove() takes effect once,
 * guarded by removed_, until open() or set_handle() clears that flag.
 */
#include "qel/File_Lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"

QEL_File_Lock::QEL_File_Lock(int handle, bool unlink_in_destructor)
    : handle_(handle), unlink_in_destructor_(unlink_in_destructor) {}

QEL_File_Lock::QEL_File_Lock(const char *name, int flags, mode_t mode,
                             bool unlink_in_destructor)
    : unlink_in_destructor_(unlink_in_destructor) {
  if (open(name, flags, mode) == -1)
    QELIB_LOG(LM_ERROR, "%p %s\n", "QEL_File_Lock::QEL_File_Lock", name);
}

QEL_File_Lock::~QEL_File_Lock() {
  remove(unlink_in_destructor_);
}

int QEL_File_Lock::open(const char *name, int flags, mode_t mode) {
  // The object owns its handle: let go of any previous file first.
  if (handle_ != -1 && !removed_)
    remove(false);
  std::free(lockname_);
  lockname_ = nullptr;
  lock_ = {};
  handle_ = -1;
  removed_ = false;
  if (name == nullptr)
    return 0;

  lockname_ = strdup(name);
  if (lockname_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  handle_ = ::open(name, flags | O_CLOEXEC, mode);
  if (handle_ == -1) {
    // Not ours: the destructor must not remove a file we could not open.
    std::free(lockname_);
    lockname_ = nullptr;
    return -1;
  }
  return 0;
}

int QEL_File_Lock::remove(bool unlink_file) {
  if (removed_)
    return 0;
  int result = 0;
  if (handle_ != -1) {
    // Unlocking before the close keeps the intent visible; the close alone
    // would drop the locks too.
    lock(F_UNLCK, F_SETLK, SEEK_SET, 0, 0);
  }
  // Set only after the unlock, because lock() refuses with EBADF once it is true.
  removed_ = true;
  if (handle_ != -1) {
    result = ::close(handle_);
    handle_ = -1;
  }
  // An object without a name has nothing to unlink. A failed unlink makes the result -1 even when
  // the close succeeded.
  if (unlink_file && lockname_ != nullptr && ::unlink(lockname_) == -1)
    result = -1;
  std::free(lockname_);
  lockname_ = nullptr;
  return result;
}

int QEL_File_Lock::lock(short type, int cmd, short whence, off_t start,
                        off_t len) {
  if (handle_ == -1 || removed_) {
    errno = EBADF;
    return -1;
  }
  lock_.l_type = type;
  lock_.l_whence = whence;
  lock_.l_start = start;
  lock_.l_len = len;
  lock_.l_pid = 0;
  auto set_lock = [this, cmd] { return ::fcntl(handle_, cmd, &lock_); };
  // Only a waiting lock is taken again after a signal.
  const int result =
      cmd == F_SETLKW ? QEL_OS::restart_on_eintr(set_lock) : set_lock();
  // POSIX lets a conflict be reported as either EAGAIN or EACCES; both become EBUSY so that
  // callers test one value.
  if (result == -1 && cmd == F_SETLK && (errno == EAGAIN || errno == EACCES))
    errno = EBUSY;
  return result == -1 ? -1 : 0;
}

int QEL_File_Lock::acquire_write(short whence, off_t start, off_t len) {
  return lock(F_WRLCK, F_SETLKW, whence, start, len);
}

int QEL_File_Lock::acquire_read(short whence, off_t start, off_t len) {
  return lock(F_RDLCK, F_SETLKW, whence, start, len);
}

int QEL_File_Lock::tryacquire_write(short whence, off_t start, off_t len) {
  return lock(F_WRLCK, F_SETLK, whence, start, len);
}

int QEL_File_Lock::tryacquire_read(short whence, off_t start, off_t len) {
  return lock(F_RDLCK, F_SETLK, whence, start, len);
}

// Unlocking does not wait, so F_SETLK is enough. The range may be part of a locked one: with bytes
// 0 to 9 locked, releasing start 0 and length 5 leaves 5 to 9 locked.
int QEL_File_Lock::release(short whence, off_t start, off_t len) {
  return lock(F_UNLCK, F_SETLK, whence, start, len);
}
