#ifndef QEL_OS_THREAD_ADAPTER_H
#define QEL_OS_THREAD_ADAPTER_H

#include "qel/Base_Thread_Adapter.h"

// The adapter of a thread created directly with QEL_OS::thr_create. It is
// made on the heap by the creator and deletes itself in the new thread
// before the user function runs.
class QEL_OS_Thread_Adapter : public QEL_Base_Thread_Adapter {
public:
  QEL_OS_Thread_Adapter(QEL_THR_FUNC user_func, void *arg,
                        QEL_THR_C_FUNC entry_point = qel_thread_adapter,
                        long flags = 0);
  ~QEL_OS_Thread_Adapter() override;

  void *invoke() override;
};

#endif
