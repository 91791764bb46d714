#ifndef QEL_THREAD_ADAPTER_H
#define QEL_THREAD_ADAPTER_H

#include "qel/Base_Thread_Adapter.h"

class QEL_Thread_Manager;
class QEL_Thread_Descriptor;

// The adapter of a thread made by a thread manager. Besides what every
// thread inherits, the new thread waits until its record is in the
// manager's table, starts in the process-wide configuration context and
// reports its end to the manager.
class QEL_Thread_Adapter : public QEL_Base_Thread_Adapter {
public:
  QEL_Thread_Adapter(QEL_THR_FUNC user_func, void *arg,
                     QEL_THR_C_FUNC entry_point = qel_thread_adapter,
                     QEL_Thread_Manager *thr_mgr = nullptr,
                     QEL_Thread_Descriptor *td = nullptr, long flags = 0);
  ~QEL_Thread_Adapter() override;

  void *invoke() override;

protected:
  // The second half of invoke(): copies out what it needs, deletes the
  // adapter and runs the user function.
  virtual void *invoke_i();

private:
  // invoke() for a thread that cannot have a thread-specific exit object.
  void *invoke_with_fallback();

  QEL_Thread_Manager *thr_mgr_;
};

#endif
