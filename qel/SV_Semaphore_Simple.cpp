/*
 * Opens, sets up, operates and removes a System V semaphore set through semget, semctl and semop.
 * A narrow or wide name is first turned into a key, so opening by name ends in the key overload,
 * which stores the set id that later calls work on. An id of -1 means closed: control and op then
 * fail with EINVAL before any system call, while remove returns 0. The constructors have no return
 * value, so they log a failed open.
 */
#include "qel/SV_Semaphore_Simple.h"

#include <cerrno>

#include "qel/Log_Macros.h"
#include "qel/OS_NS_string.h"
#include "qel/QEL.h"

namespace {

// The key of an unnamed set.
constexpr key_t default_key = 1234;

} // namespace

QEL_SV_Semaphore_Simple::QEL_SV_Semaphore_Simple() = default;

QEL_SV_Semaphore_Simple::QEL_SV_Semaphore_Simple(key_t key, short flags,
                                                 int initial_value,
                                                 unsigned short nsems,
                                                 mode_t perms) {
  if (open(key, flags, initial_value, nsems, perms) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SV_Semaphore::QEL_SV_Semaphore");
}

QEL_SV_Semaphore_Simple::QEL_SV_Semaphore_Simple(const char *name, short flags,
                                                 int initial_value,
                                                 unsigned short nsems,
                                                 mode_t perms) {
  if (open(name, flags, initial_value, nsems, perms) == -1)
    QELIB_LOG(LM_ERROR, "%p\n",
              "QEL_SV_Semaphore_Simple::QEL_SV_Semaphore_Simple");
}

QEL_SV_Semaphore_Simple::QEL_SV_Semaphore_Simple(const wchar_t *name,
                                                 short flags, int initial_value,
                                                 unsigned short nsems,
                                                 mode_t perms) {
  if (open(name, flags, initial_value, nsems, perms) == -1)
    QELIB_LOG(LM_ERROR, "%p\n",
              "QEL_SV_Semaphore_Simple::QEL_SV_Semaphore_Simple");
}

QEL_SV_Semaphore_Simple::~QEL_SV_Semaphore_Simple() {
  reset();
}

key_t QEL_SV_Semaphore_Simple::name_2_key(const char *name) {
  if (name == nullptr) {
    errno = EINVAL;
    return static_cast<key_t>(-1);
  }
  // The key depends on the name alone, so processes that agree on a name reach the same set
  // without sharing an id.
  return static_cast<key_t>(QEL::crc32(name));
}

int QEL_SV_Semaphore_Simple::open(key_t key, short flags, int initial_value,
                                  unsigned short nsems, mode_t perms) {
  // -1 is what name_2_key returns on error, and IPC_PRIVATE would make a fresh set on each call
  // instead of finding a shared one. Both are refused before any field changes.
  if (key == static_cast<key_t>(-1) || key == IPC_PRIVATE) {
    errno = EINVAL;
    return -1;
  }
  key_ = key;
  sem_number_ = nsems;
  // semget takes permissions and flags in one int: 0644 with IPC_CREAT (01000) is passed as 01644.
  internal_id_ = ::semget(key_, sem_number_, static_cast<int>(perms) | flags);
  if (internal_id_ == -1)
    return -1;
  // Without IPC_CREAT the current values are kept, since other processes may be using them. With
  // it, 3 semaphores and an initial value of 1 give SETVAL 1 on numbers 0, 1 and 2.
  if ((flags & IPC_CREAT) != 0 && nsems != 0) {
    for (unsigned short i = 0; i < nsems; ++i)
      if (control(SETVAL, initial_value, i) == -1)
        return -1;
  }
  return 0;
}

int QEL_SV_Semaphore_Simple::open(const char *name, short flags,
                                  int initial_value, unsigned short nsems,
                                  mode_t perms) {
  // Null is tested here because name_2_key would turn it into -1, which the key overload refuses.
  const key_t key = name == nullptr ? default_key : name_2_key(name);
  return open(key, flags, initial_value, nsems, perms);
}

int QEL_SV_Semaphore_Simple::open(const wchar_t *name, short flags,
                                  int initial_value, unsigned short nsems,
                                  mode_t perms) {
  // The cast picks the narrow overload, so a null wide name ends at the same default key.
  if (name == nullptr)
    return open(static_cast<const char *>(nullptr), flags, initial_value, nsems,
                perms);
  std::unique_ptr<char[]> narrow_name = QEL_OS::narrow_dup(name);
  if (narrow_name == nullptr)
    return -1;
  return open(narrow_name.get(), flags, initial_value, nsems, perms);
}

int QEL_SV_Semaphore_Simple::remove() {
  if (internal_id_ == -1)
    return 0;
  // IPC_RMID needs the id, so the object is closed only afterwards. The reset leaves errno alone,
  // and a failed semctl can still be diagnosed by the caller.
  const int result = control(IPC_RMID);
  reset();
  return result;
}

int QEL_SV_Semaphore_Simple::control(int cmd, int value,
                                     unsigned short semnum) const {
  QEL_semun arg;
  arg.val = value;
  return control(cmd, arg, semnum);
}

int QEL_SV_Semaphore_Simple::control(int cmd, QEL_semun arg,
                                     unsigned short semnum) const {
  if (internal_id_ == -1) {
    errno = EINVAL;
    return -1;
  }
  return ::semctl(internal_id_, semnum, cmd, arg);
}

int QEL_SV_Semaphore_Simple::op(short value, unsigned short semnum,
                                short flags) const {
  // To semop a value of 0 means "wait until the semaphore is zero", not a change, so this overload
  // rejects it. The array overload passes such entries through.
  if (internal_id_ == -1 || value == 0) {
    errno = EINVAL;
    return -1;
  }
  sembuf operation;
  operation.sem_num = semnum;
  operation.sem_op = value;
  operation.sem_flg = flags;
  return ::semop(internal_id_, &operation, 1);
}

int QEL_SV_Semaphore_Simple::op(sembuf op_vec[], unsigned short nsops) const {
  if (internal_id_ == -1) {
    errno = EINVAL;
    return -1;
  }
  return ::semop(internal_id_, op_vec, nsops);
}

int QEL_SV_Semaphore_Simple::tryacquire(unsigned short n, short flags) const {
  // IPC_NOWAIT makes semop fail with EAGAIN where acquire would block; that one error becomes
  // EBUSY and others keep their errno.
  const int result = op(-1, n, static_cast<short>(flags | IPC_NOWAIT));
  if (result == -1 && errno == EAGAIN)
    errno = EBUSY;
  return result;
}
