#ifndef QEL_THREAD_H
#define QEL_THREAD_H

// Creating several threads at once with the operating-system layer, without
// a thread manager.

#include <cstddef>

#include "qel/OS_NS_Thread.h"

class QEL_Thread {
public:
  // Create `n` threads one after another; the i-th stack, stack size and
  // name go to the i-th thread when those arrays are given (a null stack,
  // size 0 and no name otherwise). An adapter serves one thread only: pass
  // one with n == 1 at most. Both stop at the first failure and return the
  // number of threads created.
  static size_t spawn_n(size_t n, QEL_THR_FUNC func, void *arg = nullptr,
                        long flags = THR_NEW_LWP | THR_JOINABLE,
                        long priority = QEL_DEFAULT_THREAD_PRIORITY,
                        void *stack[] = nullptr, size_t stack_size[] = nullptr,
                        QEL_Base_Thread_Adapter *thread_adapter = nullptr,
                        const char *thr_name[] = nullptr);
  // The same, storing the i-th id and handle when those arrays are given.
  static size_t spawn_n(QEL_thread_t thread_ids[], size_t n, QEL_THR_FUNC func,
                        void *arg, long flags,
                        long priority = QEL_DEFAULT_THREAD_PRIORITY,
                        void *stack[] = nullptr, size_t stack_size[] = nullptr,
                        QEL_hthread_t thread_handles[] = nullptr,
                        QEL_Base_Thread_Adapter *thread_adapter = nullptr,
                        const char *thr_name[] = nullptr);
};

#endif
