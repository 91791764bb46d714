/*
 * Wraps the System V calls that create or find a shared-memory segment, map it and remove it.
 * Mapping and segment have separate lifetimes: detach ends only this object's mapping, while
 * remove marks the segment itself for destruction, which the kernel carries out after the last
 * detach.
 */
#include "qel/SV_Shared_Memory.h"

#include <cerrno>

#include "qel/Log_Macros.h"

QEL_SV_Shared_Memory::QEL_SV_Shared_Memory(key_t key, size_t size, int create,
                                           int perms, void *addr, int flags) {
  if (open_and_attach(key, size, create, perms, addr, flags) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SV_Shared_Memory::QEL_SV_Shared_Memory");
}

// No size is asked for here, so get_segment_size() stays 0.
QEL_SV_Shared_Memory::QEL_SV_Shared_Memory(int internal_id, int flags)
    : internal_id_(internal_id) {
  if (attach(nullptr, flags) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SV_Shared_Memory::QEL_SV_Shared_Memory");
}

int QEL_SV_Shared_Memory::open_and_attach(key_t key, size_t size, int create,
                                          int perms, void *addr, int flags) {
  const int id = ::shmget(key, size, create | perms);
  if (id == -1)
    return -1;
  // The id and the requested size are stored before attaching, so the segment can still be
  // controlled or removed if shmat fails.
  internal_id_ = id;
  size_ = size;
  return attach(addr, flags);
}

int QEL_SV_Shared_Memory::attach(void *addr, int flags) {
  void *p = ::shmat(internal_id_, addr, flags);
  // shmat reports failure as the address -1, not null. It is stored as null, the value detach
  // takes to mean "not attached".
  if (p == reinterpret_cast<void *>(-1)) {
    segment_ptr_ = nullptr;
    return -1;
  }
  segment_ptr_ = p;
  return 0;
}

int QEL_SV_Shared_Memory::detach() {
  if (segment_ptr_ == nullptr)
    return 0;
  const int result = ::shmdt(segment_ptr_);
  // Cleared whatever shmdt returned, so a second detach does nothing and returns 0.
  segment_ptr_ = nullptr;
  return result;
}

int QEL_SV_Shared_Memory::remove() {
  return ::shmctl(internal_id_, IPC_RMID, nullptr);
}

int QEL_SV_Shared_Memory::control(int cmd, shmid_ds *buf) {
  return ::shmctl(internal_id_, cmd, buf);
}
