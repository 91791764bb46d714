/*
 * Each specialisation reduces the pool name to its last path component and builds its lock with
 * non-throwing new, so a failed allocation comes back as null instead of an exception.
 */
#include "qel/Malloc_Lock_Adapter_T.h"

#include <cstring>

namespace {
// "/tmp/pool" gives "pool", "pool" stays whole and "dir/" gives an empty name. The result points
// into the argument, so it lives no longer than that.
const char *last_component(const char *pool_name) {
  if (pool_name == nullptr)
    return nullptr;
  const char *slash = std::strrchr(pool_name, '/');
  return slash != nullptr ? slash + 1 : pool_name;
}

template <class SEMAPHORE> SEMAPHORE *make_semaphore(const char *pool_name) {
  SEMAPHORE *p = new (std::nothrow)
      SEMAPHORE(1, last_component(pool_name), nullptr, 2147483647);
  // The standard does not require non-throwing new to set errno.
  if (p == nullptr)
    errno = ENOMEM;
  return p;
}
} // namespace

QEL_Thread_Semaphore *
QEL_Malloc_Lock_Adapter_T<QEL_Thread_Semaphore>::operator()(
    const char *pool_name) {
  return make_semaphore<QEL_Thread_Semaphore>(pool_name);
}

QEL_Process_Semaphore *
QEL_Malloc_Lock_Adapter_T<QEL_Process_Semaphore>::operator()(
    const char *pool_name) {
  return make_semaphore<QEL_Process_Semaphore>(pool_name);
}

QEL_RW_Process_Mutex *
QEL_Malloc_Lock_Adapter_T<QEL_RW_Process_Mutex>::operator()(
    const char *pool_name) {
  // With O_NOFOLLOW, open fails when the name is a symbolic link.
  QEL_RW_Process_Mutex *p = new (std::nothrow) QEL_RW_Process_Mutex(
      last_component(pool_name), O_CREAT | O_RDWR | O_NOFOLLOW, 0600);
  if (p == nullptr)
    errno = ENOMEM;
  return p;
}

QEL_Process_Mutex *QEL_Malloc_Lock_Adapter_T<QEL_Process_Mutex>::operator()(
    const char *pool_name) {
  QEL_Process_Mutex *p = new (std::nothrow)
      QEL_Process_Mutex(last_component(pool_name), nullptr, 0644);
  if (p == nullptr)
    errno = ENOMEM;
  return p;
}
