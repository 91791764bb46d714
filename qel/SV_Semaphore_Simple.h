#ifndef QEL_SV_SEMAPHORE_SIMPLE_H
#define QEL_SV_SEMAPHORE_SIMPLE_H

// A System V semaphore set, used directly: no creation protocol, no process
// counting. The set stays in the system until remove() (destroying the object
// only forgets it).

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/types.h>

// The argument of semctl. The C library leaves its definition to the caller;
// SETVAL and GETVAL need it passed by value on every ABI.
union QEL_semun {
  int val;
  struct semid_ds *buf;
  unsigned short *array;
};

class QEL_SV_Semaphore_Simple {
public:
  // Open modes, the system's own values.
  enum {
    QEL_CREATE = IPC_CREAT, // 0x200
    QEL_EXCL = IPC_EXCL,
    QEL_OPEN = 0
  };
  // Semaphore operation flags, the system's own values.
  enum {
    QEL_SEM_UNDO = SEM_UNDO, // 0x1000: undone by the kernel at process exit
    QEL_NOWAIT = IPC_NOWAIT
  };

  // Closed, no semaphores.
  QEL_SV_Semaphore_Simple();
  QEL_SV_Semaphore_Simple(key_t key, short flags = QEL_CREATE,
                          int initial_value = 1, unsigned short nsems = 1,
                          mode_t perms = 0644);
  QEL_SV_Semaphore_Simple(const char *name, short flags = QEL_CREATE,
                          int initial_value = 1, unsigned short nsems = 1,
                          mode_t perms = 0644);
  // The name is narrowed character by character to its low bytes.
  QEL_SV_Semaphore_Simple(const wchar_t *name, short flags = QEL_CREATE,
                          int initial_value = 1, unsigned short nsems = 1,
                          mode_t perms = 0644);
  // Forgets the set; the set itself stays in the system.
  ~QEL_SV_Semaphore_Simple();

  QEL_SV_Semaphore_Simple(const QEL_SV_Semaphore_Simple &) = delete;
  QEL_SV_Semaphore_Simple &operator=(const QEL_SV_Semaphore_Simple &) = delete;

  // Gets (or with QEL_CREATE makes) the set of `nsems` semaphores under
  // `key`; with QEL_CREATE every semaphore is then set to `initial_value`,
  // even in a set that already existed. Keys -1 and IPC_PRIVATE are refused.
  int open(key_t key, short flags = QEL_CREATE, int initial_value = 1,
           unsigned short nsems = 1, mode_t perms = 0644);
  // The key is name_2_key(name); a null name uses the key 1234.
  int open(const char *name, short flags = QEL_CREATE, int initial_value = 1,
           unsigned short nsems = 1, mode_t perms = 0644);
  int open(const wchar_t *name, short flags = QEL_CREATE, int initial_value = 1,
           unsigned short nsems = 1, mode_t perms = 0644);

  // Removes the set from the system and leaves the object closed. On an
  // object already closed (removed before, never opened) it returns 0.
  int remove();

  // semctl(id, semnum, cmd, value): `value` is the argument of SETVAL; the
  // result of GETVAL and the other queries is the return value.
  int control(int cmd, int value = 0, unsigned short semnum = 0) const;
  int control(int cmd, QEL_semun arg, unsigned short semnum = 0) const;

  // One semop adding `value` to semaphore `semnum`. A value of 0 is refused
  // (-1, EINVAL) without a system call.
  int op(short value, unsigned short semnum = 0,
         short flags = QEL_SEM_UNDO) const;
  // Several operations applied together (all or none).
  int op(sembuf op_vec[], unsigned short nsops) const;

  // The lock vocabulary over semaphore `n`: acquire takes one unit, release
  // gives one back.
  int acquire(unsigned short n = 0, short flags = 0) const {
    return op(-1, n, flags);
  }
  // -1 with EBUSY when the semaphore is 0.
  int tryacquire(unsigned short n = 0, short flags = 0) const;
  int release(unsigned short n = 0, short flags = 0) const {
    return op(1, n, flags);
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
  // A holder of a unit already has exclusive access.
  int tryacquire_write_upgrade(unsigned short = 0, short = 0) const {
    return 0;
  }

  // The set id (-1 when closed).
  int get_id() const { return internal_id_; }
  key_t key() const { return key_; }
  unsigned short sem_number() const { return sem_number_; }

  // The key for a name: its CRC-32. A null name gives -1 with EINVAL.
  static key_t name_2_key(const char *name);

protected:
  // Back to closed: key and id -1 (errno untouched, so failure paths call it
  // freely).
  void reset() {
    key_ = -1;
    internal_id_ = -1;
  }

  key_t key_ = -1;
  int internal_id_ = -1;
  unsigned short sem_number_ = 0;
};

#endif
