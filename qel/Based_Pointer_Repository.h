#ifndef QEL_BASED_POINTER_REPOSITORY_H
#define QEL_BASED_POINTER_REPOSITORY_H

// The process-wide table of mapped memory regions (base address and size).
// Position-independent pointers find the base of the region that holds them
// here; file-mapped pools register and unregister their mappings.

#include <cstddef>

#include "qel/Singleton.h"
#include "qel/RW_Thread_Mutex.h"

class QEL_Based_Pointer_Repository {
public:
  // Without memory for the table every operation answers -1 (ENOMEM here).
  QEL_Based_Pointer_Repository();
  ~QEL_Based_Pointer_Repository();

  QEL_Based_Pointer_Repository(const QEL_Based_Pointer_Repository &) = delete;
  QEL_Based_Pointer_Repository &
  operator=(const QEL_Based_Pointer_Repository &) = delete;

  // 0 for a new region, 1 when `base` was known (its size is replaced), -1.
  int bind(void *base, size_t size);
  // 1 with `base` set to the region that holds `addr`; 0 with null when no
  // region holds it; -1.
  int find(void *addr, void *&base);
  // Forgets the region that holds `addr`: the map's result, 0 when none.
  int unbind(void *addr);

  // The table and its lock.
  struct Rep;

private:
  Rep *rep_;
};

typedef QEL_Singleton<QEL_Based_Pointer_Repository, QEL_RW_Thread_Mutex>
    QEL_BASED_POINTER_REPOSITORY;

#endif
