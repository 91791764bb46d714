#ifndef QEL_MEMORY_POOL_FAULTS_H
#define QEL_MEMORY_POOL_FAULTS_H

// Segmentation faults of shared pools. When another process grows a shared
// pool, this process touches memory it has not mapped yet; the kernel raises
// SIGSEGV and the pool that owns the address maps the new part. One handler
// for the signal asks every registered pool in turn, so several pools can
// live in one process. A fault that no pool claims restores the default
// action, and the retried access ends the process as usual.

class QEL_Event_Handler;

class QEL_Memory_Pool_Faults {
public:
  // Adds `pool`, whose handle_signal is called in signal context: 0, or -1
  // (ENOSPC when the table is full, or the signal layer's errno).
  static int add(QEL_Event_Handler *pool);
  // The pool is no longer asked.
  static void remove(QEL_Event_Handler *pool);

  static constexpr int MAX_POOLS = 64;
};

#endif
