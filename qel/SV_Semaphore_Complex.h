#ifndef QEL_SV_SEMAPHORE_COMPLEX_H
#define QEL_SV_SEMAPHORE_COMPLEX_H

// A System V semaphore set shared by cooperating processes: it is created
// and initialised exactly once, and removed by the last process that closes
// it. Two semaphores of the set are private to that protocol: number 0 is a
// creation lock, number 1 counts the processes that have the set open (it
// starts at 10000 and each such process holds one decrement of it, given back
// by the kernel if the process dies). The user's semaphore n is semaphore
// n + 2 of the set; every operation of this class takes the user's number
// (the base class's forms, reached through a base reference, take the set's).

#include "qel/SV_Semaphore_Simple.h"

class QEL_SV_Semaphore_Complex : public QEL_SV_Semaphore_Simple {
public:
  // Closed.
  QEL_SV_Semaphore_Complex();
  QEL_SV_Semaphore_Complex(key_t key, short flags = QEL_CREATE,
                           int initial_value = 1, unsigned short nsems = 1,
                           mode_t perms = 0644);
  // The key is the CRC-32 of the name; a null name uses the key 1234.
  QEL_SV_Semaphore_Complex(const char *name, short flags = QEL_CREATE,
                           int initial_value = 1, unsigned short nsems = 1,
                           mode_t perms = 0644);
  // Closes a set that is still open.
  ~QEL_SV_Semaphore_Complex();

  // With flags exactly QEL_CREATE: gets or makes the set under the creation
  // lock, initialises it when it is new (user semaphores to
  // `initial_value`) and counts this process. With any other flags the set
  // must already exist; this process is counted. IPC_PRIVATE and -1 are
  // refused. On failure the object is closed and the creation lock is free.
  int open(key_t key, short flags = QEL_CREATE, int initial_value = 1,
           unsigned short nsems = 1, mode_t perms = 0644);
  // A null name gives -1 with EINVAL.
  int open(const char *name, short flags = QEL_CREATE, int initial_value = 1,
           unsigned short nsems = 1, mode_t perms = 0644);

  // Uncounts this process; the last one out removes the set. The object is
  // closed afterwards. -1 when it is not open.
  int close();

  // remove() (inherited) takes the set out of the system at once, whoever
  // still uses it.

  // User semaphore `n`, as in QEL_SV_Semaphore_Simple.
  int control(int cmd, int value = 0, unsigned short n = 0) const {
    return QEL_SV_Semaphore_Simple::control(cmd, value, user(n));
  }
  int control(int cmd, QEL_semun arg, unsigned short n = 0) const {
    return QEL_SV_Semaphore_Simple::control(cmd, arg, user(n));
  }
  int op(short value, unsigned short n = 0, short flags = QEL_SEM_UNDO) const {
    return QEL_SV_Semaphore_Simple::op(value, user(n), flags);
  }

  int acquire(unsigned short n = 0, short flags = 0) const {
    return QEL_SV_Semaphore_Simple::acquire(user(n), flags);
  }
  // -1 with EBUSY when the semaphore is 0.
  int tryacquire(unsigned short n = 0, short flags = 0) const {
    return QEL_SV_Semaphore_Simple::tryacquire(user(n), flags);
  }
  int release(unsigned short n = 0, short flags = 0) const {
    return QEL_SV_Semaphore_Simple::release(user(n), flags);
  }
  int acquire_read(unsigned short n = 0, short flags = 0) const {
    return acquire(n, flags);
  }
  int acquire_write(unsigned short n = 0, short flags = 0) const {
    return acquire(n, flags);
  }
  int tryacquire_read(unsigned short n = 0, short flags = 0) const {
    return tryacquire(n, flags);
  }
  int tryacquire_write(unsigned short n = 0, short flags = 0) const {
    return tryacquire(n, flags);
  }
  int tryacquire_write_upgrade(unsigned short = 0, short = 0) const {
    return 0;
  }

  // sem_number() counts the whole set, the two private semaphores included.

  // The process counter's value when no process has the set open.
  static constexpr int BIGCOUNT = 10000;

private:
  static unsigned short user(unsigned short n) {
    return static_cast<unsigned short>(n + 2);
  }
  // Frees the creation lock after a failure, closes the object and returns
  // -1 with the errno of the failure.
  int fail_unlocking();
  // Removes a set whose creation failed (which frees its lock too), closes
  // the object and returns -1 with the errno of the failure.
  int fail_removing();
};

#endif
