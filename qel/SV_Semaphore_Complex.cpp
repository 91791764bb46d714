#include "qel/SV_Semaphore_Complex.h"

#include <cerrno>

#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"

namespace {

// The semaphores of the creation protocol.
constexpr unsigned short lock_sem = 0;
constexpr unsigned short counter_sem = 1;

// Wait until the creation lock is free, then take it.
const sembuf op_lock[2] = {{lock_sem, 0, 0}, {lock_sem, 1, SEM_UNDO}};
// Count this process and free the creation lock.
const sembuf op_endcreate[2] = {{counter_sem, -1, SEM_UNDO},
                                {lock_sem, -1, SEM_UNDO}};
// Count this process.
const sembuf op_open[1] = {{counter_sem, -1, SEM_UNDO}};
// Take the creation lock and uncount this process.
const sembuf op_close[3] = {
    {lock_sem, 0, 0}, {lock_sem, 1, SEM_UNDO}, {counter_sem, 1, SEM_UNDO}};
// Free the creation lock.
const sembuf op_unlock[1] = {{lock_sem, -1, SEM_UNDO}};

// semop wants a writable vector; the tables stay untouched.
template <size_t N> int apply(int id, const sembuf (&table)[N]) {
  sembuf ops[N];
  for (size_t i = 0; i < N; ++i)
    ops[i] = table[i];
  return ::semop(id, ops, N);
}

constexpr key_t default_key = 1234;

} // namespace

QEL_SV_Semaphore_Complex::QEL_SV_Semaphore_Complex() = default;

QEL_SV_Semaphore_Complex::QEL_SV_Semaphore_Complex(key_t key, short flags,
                                                   int initial_value,
                                                   unsigned short nsems,
                                                   mode_t perms) {
  if (open(key, flags, initial_value, nsems, perms) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SV_Semaphore_Complex");
}

QEL_SV_Semaphore_Complex::QEL_SV_Semaphore_Complex(const char *name,
                                                   short flags,
                                                   int initial_value,
                                                   unsigned short nsems,
                                                   mode_t perms) {
  const key_t key = name == nullptr ? default_key : name_2_key(name);
  if (open(key, flags, initial_value, nsems, perms) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SV_Semaphore_Complex");
}

QEL_SV_Semaphore_Complex::~QEL_SV_Semaphore_Complex() {
  if (internal_id_ != -1)
    close();
}

int QEL_SV_Semaphore_Complex::fail_unlocking() {
  QEL_Errno_Guard keep_error;
  apply(internal_id_, op_unlock);
  reset();
  return -1;
}

int QEL_SV_Semaphore_Complex::fail_removing() {
  QEL_Errno_Guard keep_error;
  QEL_SV_Semaphore_Simple::control(IPC_RMID);
  reset();
  return -1;
}

int QEL_SV_Semaphore_Complex::open(key_t key, short flags, int initial_value,
                                   unsigned short nsems, mode_t perms) {
  if (key == IPC_PRIVATE || key == static_cast<key_t>(-1)) {
    errno = EINVAL;
    return -1;
  }
  const int set_size = nsems + 2;
  key_ = key;
  sem_number_ = static_cast<unsigned short>(set_size);

  if (flags != QEL_CREATE) {
    // The set must exist already; the counter decrement waits while its
    // creator is still initialising it (counter 0).
    internal_id_ = ::semget(key_, set_size, 0);
    if (internal_id_ == -1 || apply(internal_id_, op_open) == -1) {
      reset();
      return -1;
    }
    return 0;
  }

  for (;;) {
    internal_id_ =
        ::semget(key_, set_size, static_cast<int>(perms) | IPC_CREAT);
    if (internal_id_ == -1) {
      reset();
      return -1;
    }
    if (apply(internal_id_, op_lock) == 0)
      break;
    // A set removed by its last user between our semget and the lock is
    // simply made again.
    if (errno != EIDRM && errno != EINVAL) {
      reset();
      return -1;
    }
  }

  // From here on we hold the creation lock: every failure must free it, or
  // every other process would wait on it forever.
  const int count = QEL_SV_Semaphore_Simple::control(GETVAL, 0, counter_sem);
  if (count == -1)
    return fail_unlocking();
  if (count == 0) {
    // The kernel makes new sets zeroed: we are the creator. Nobody has the
    // set open yet, so a creation failing half-way removes it; processes
    // waiting on the lock then see it gone and start again. The counter is
    // set last: openers without create wait on it, and must not see the
    // user semaphores before they have their initial values.
    for (unsigned short n = 0; n < nsems; ++n)
      if (control(SETVAL, initial_value, n) == -1)
        return fail_removing();
    if (QEL_SV_Semaphore_Simple::control(SETVAL, BIGCOUNT, counter_sem) == -1)
      return fail_removing();
  }
  if (apply(internal_id_, op_endcreate) == -1)
    return fail_unlocking();
  return 0;
}

int QEL_SV_Semaphore_Complex::open(const char *name, short flags,
                                   int initial_value, unsigned short nsems,
                                   mode_t perms) {
  const key_t key = name_2_key(name);
  if (name == nullptr)
    return -1;
  return open(key, flags, initial_value, nsems, perms);
}

int QEL_SV_Semaphore_Complex::close() {
  if (key_ == static_cast<key_t>(-1) || internal_id_ == -1) {
    errno = EINVAL;
    return -1;
  }
  if (apply(internal_id_, op_close) == -1) {
    // A set that is gone cannot be closed again.
    if (errno == EIDRM || errno == EINVAL)
      reset();
    return -1;
  }
  // We hold the creation lock and no longer count ourselves.
  const int count = QEL_SV_Semaphore_Simple::control(GETVAL, 0, counter_sem);
  if (count == -1)
    return fail_unlocking();
  if (count > BIGCOUNT) {
    errno = EINVAL;
    return fail_unlocking();
  }
  if (count == BIGCOUNT)
    return remove(); // the last one out; removal frees the lock too
  const int result = apply(internal_id_, op_unlock);
  reset();
  return result;
}
