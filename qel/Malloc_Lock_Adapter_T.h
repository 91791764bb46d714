#ifndef QEL_MALLOC_LOCK_ADAPTER_T_H
#define QEL_MALLOC_LOCK_ADAPTER_T_H

#include <cerrno>
#include <new>

#include "qel/Process_Mutex.h"
#include "qel/Process_Semaphore.h"
#include "qel/RW_Process_Mutex.h"
#include "qel/Thread_Semaphore.h"

// Makes the lock of a pool allocator from the pool's name. The caller owns
// the result; null with ENOMEM when it cannot be allocated.
template <class LOCK> class QEL_Malloc_Lock_Adapter_T {
public:
  LOCK *operator()(const char *pool_name) {
    LOCK *p = new (std::nothrow) LOCK(pool_name);
    if (p == nullptr)
      errno = ENOMEM;
    return p;
  }
};

// Semaphore locks are binary semaphores named after the last component of
// the pool name (after its final '/'), or unnamed for an unnamed pool.
template <> class QEL_Malloc_Lock_Adapter_T<QEL_Thread_Semaphore> {
public:
  QEL_Thread_Semaphore *operator()(const char *pool_name);
};

template <> class QEL_Malloc_Lock_Adapter_T<QEL_Process_Semaphore> {
public:
  QEL_Process_Semaphore *operator()(const char *pool_name);
};

// Process locks are named after the last component of the pool name: a
// readers/writer file lock with mode 0600 (a generated name when there is
// none), or the semaphore-based process mutex with mode 0644.
template <> class QEL_Malloc_Lock_Adapter_T<QEL_RW_Process_Mutex> {
public:
  QEL_RW_Process_Mutex *operator()(const char *pool_name);
};

template <> class QEL_Malloc_Lock_Adapter_T<QEL_Process_Mutex> {
public:
  QEL_Process_Mutex *operator()(const char *pool_name);
};

#endif
