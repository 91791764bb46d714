#ifndef QEL_RW_PROCESS_MUTEX_H
#define QEL_RW_PROCESS_MUTEX_H

// A readers/writer lock between processes: a record lock on the first byte
// of a file named after the lock. The file is removed when the object goes
// (unless kept, see keep_file).
// Like every record lock it excludes processes, not the threads of one
// process.

#include "qel/Thread_Annotations.h"
#include <fcntl.h>
#include <cstddef>
#include <sys/types.h>

#include "qel/File_Lock.h"

class QEL_CAPABILITY("mutex") QEL_RW_Process_Mutex {
public:
  // Without a name, a name unique to this object and process is made (a file
  // in the current directory).
  explicit QEL_RW_Process_Mutex(const char *name = nullptr,
                                int flags = O_CREAT | O_RDWR,
                                mode_t mode = 0644);
  ~QEL_RW_Process_Mutex() = default;

  QEL_RW_Process_Mutex(const QEL_RW_Process_Mutex &) = delete;
  QEL_RW_Process_Mutex &operator=(const QEL_RW_Process_Mutex &) = delete;

  // Once: unlocks, closes and removes the file.
  int remove() { return lock_.remove(); }
  // The destructor then only unlocks and closes: the file stays for the
  // other processes that lock it.
  void keep_file() { lock_.keep_file(); }

  int acquire() QEL_ACQUIRE() { return lock_.acquire_write(0, 0, 1); }
  // -1 with EBUSY when another process holds it.
  int tryacquire() QEL_TRY_ACQUIRE(0) {
    return lock_.tryacquire_write(0, 0, 1);
  }
  int release() QEL_RELEASE_GENERIC() { return lock_.release(0, 0, 1); }
  int acquire_read() QEL_ACQUIRE_SHARED() {
    return lock_.acquire_read(0, 0, 1);
  }
  int acquire_write() QEL_ACQUIRE() { return lock_.acquire_write(0, 0, 1); }
  int tryacquire_read() QEL_TRY_ACQUIRE_SHARED(0) {
    return lock_.tryacquire_read(0, 0, 1);
  }
  int tryacquire_write() QEL_TRY_ACQUIRE(0) {
    return lock_.tryacquire_write(0, 0, 1);
  }
  // A reader becomes the writer without waiting (EBUSY when others read).
  int tryacquire_write_upgrade() {
    return lock_.tryacquire_write_upgrade(0, 0, 1);
  }

  const QEL_File_Lock &lock() const { return lock_; }

  // Room for a generated name.
  static constexpr size_t NAME_LENGTH = 100;

private:
  const char *name_for(const char *name);

  char name_[NAME_LENGTH] = {};
  QEL_File_Lock lock_;
};

#endif
