#ifndef QEL_PROCESS_MUTEX_H
#define QEL_PROCESS_MUTEX_H

// A mutex between processes, held in a System V semaphore set that is shared
// by name. A process that dies holding it gives it back: the kernel undoes
// its operations at exit. Threads of one process are excluded from each other
// as well (a holder of the semaphore blocks everyone), but the lock does not
// know its owner: releasing it from another thread or process is allowed.

#include "qel/Thread_Annotations.h"
#include <cstddef>
#include <sys/types.h>

#include "qel/SV_Semaphore_Complex.h"

class QEL_CAPABILITY("mutex") QEL_Process_Mutex {
public:
  // Without a name, a name unique to this object and process is made. The
  // `arg` is unused.
  explicit QEL_Process_Mutex(const char *name = nullptr, void *arg = nullptr,
                             mode_t mode = 0644);
  // The name is narrowed character by character to its low bytes (at most
  // NAME_LENGTH - 1 of them are kept).
  explicit QEL_Process_Mutex(const wchar_t *name, void *arg = nullptr,
                             mode_t mode = 0644);
  ~QEL_Process_Mutex() = default;

  QEL_Process_Mutex(const QEL_Process_Mutex &) = delete;
  QEL_Process_Mutex &operator=(const QEL_Process_Mutex &) = delete;

  // Takes the semaphore set out of the system, whoever still uses it.
  int remove() { return lock_.remove(); }

  int acquire() QEL_ACQUIRE() { return lock_.acquire(0, SEM_UNDO); }
  // -1 with EBUSY when another holds it.
  int tryacquire() QEL_TRY_ACQUIRE(0) { return lock_.tryacquire(0, SEM_UNDO); }
  int release() QEL_RELEASE() { return lock_.release(0, SEM_UNDO); }

  int acquire_read() QEL_ACQUIRE() { return acquire(); }
  int acquire_write() QEL_ACQUIRE() { return acquire(); }
  int tryacquire_read() QEL_TRY_ACQUIRE(0) { return tryacquire(); }
  int tryacquire_write() QEL_TRY_ACQUIRE(0) { return tryacquire(); }
  // The holder already has exclusive access.
  int tryacquire_write_upgrade() { return 0; }

  // Nothing is kept under the name outside the semaphore set.
  static int unlink(const char *) { return 0; }

  const QEL_SV_Semaphore_Complex &lock() const { return lock_; }

  // Room for a generated name.
  static constexpr size_t NAME_LENGTH = 100;

private:
  // The name to open: the caller's, or one generated into name_.
  const char *name_for(const char *name);
  const char *name_for(const wchar_t *name);

  char name_[NAME_LENGTH] = {};
  QEL_SV_Semaphore_Complex lock_;
};

#endif
