#ifndef QEL_FILE_LOCK_H
#define QEL_FILE_LOCK_H

// Record locks (fcntl) on a range of a file: readers/writer locking between
// processes. Record locks belong to the process, not to a thread: threads of
// one process never exclude each other through them, and closing any
// descriptor of the file in the process drops all of the process's locks on
// it.

#include <fcntl.h>
#include <sys/types.h>

#include "qel/Thread_Annotations.h"

class QEL_CAPABILITY("mutex") QEL_File_Lock {
public:
  // Over an open handle (no name); the object closes it when removed.
  explicit QEL_File_Lock(int handle = -1, bool unlink_in_destructor = false);
  // Opens (and with O_CREAT makes) the file `name`.
  QEL_File_Lock(const char *name, int flags, mode_t mode = 0,
                bool unlink_in_destructor = false);
  // remove(unlink_in_destructor).
  ~QEL_File_Lock();

  QEL_File_Lock(const QEL_File_Lock &) = delete;
  QEL_File_Lock &operator=(const QEL_File_Lock &) = delete;

  // Replaces whatever the object held by the file `name`. A null name opens
  // nothing and returns 0.
  int open(const char *name, int flags, mode_t mode = 0);

  // Once: unlocks the whole file, closes the handle and, when `unlink_file`
  // is set and the object has a name, removes the file. Later calls return 0.
  int remove(bool unlink_file = true);

  // The range is (whence, start, length) as in lseek; a length of 0 reaches
  // to the end of the file however it grows.
  int acquire_write(short whence = 0, off_t start = 0, off_t len = 1)
      QEL_ACQUIRE();
  int acquire_read(short whence = 0, off_t start = 0, off_t len = 1)
      QEL_ACQUIRE_SHARED();
  int acquire(short whence = 0, off_t start = 0, off_t len = 1) QEL_ACQUIRE() {
    return acquire_write(whence, start, len);
  }
  // The try forms never wait: -1 with EBUSY when another process holds a
  // conflicting lock.
  int tryacquire_write(short whence = 0, off_t start = 0, off_t len = 1)
      QEL_TRY_ACQUIRE(0);
  int tryacquire_read(short whence = 0, off_t start = 0, off_t len = 1)
      QEL_TRY_ACQUIRE_SHARED(0);
  int tryacquire(short whence = 0, off_t start = 0, off_t len = 1)
      QEL_TRY_ACQUIRE(0) {
    return tryacquire_write(whence, start, len);
  }
  // Turns this process's read lock on the range into a write lock, without
  // waiting (EBUSY when other readers hold it).
  int tryacquire_write_upgrade(short whence = 0, off_t start = 0,
                               off_t len = 1) {
    return tryacquire_write(whence, start, len);
  }
  int release(short whence = 0, off_t start = 0, off_t len = 1)
      QEL_RELEASE_GENERIC();

  // The destructor leaves the file in place: for a lock file that other
  // processes keep using (removing it would let a newcomer lock a fresh
  // file, unexcluded).
  void keep_file() { unlink_in_destructor_ = false; }
  int get_handle() const { return handle_; }
  // Takes over another handle; the previous one is left alone.
  void set_handle(int handle) {
    handle_ = handle;
    removed_ = false;
  }
  // The name the file was opened with; null without one.
  const char *name() const { return lockname_; }

private:
  int lock(short type, int cmd, short whence, off_t start, off_t len);

  struct flock lock_ = {};
  int handle_ = -1;
  // Owned copy of the file name.
  char *lockname_ = nullptr;
  bool removed_ = false;
  bool unlink_in_destructor_ = false;
};

#endif
