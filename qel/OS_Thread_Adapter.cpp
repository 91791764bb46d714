#include "qel/OS_Thread_Adapter.h"

#include "qel/Object_Manager_Base.h"
#include "qel/Thread_Hook.h"

QEL_OS_Thread_Adapter::QEL_OS_Thread_Adapter(QEL_THR_FUNC user_func, void *arg,
                                             QEL_THR_C_FUNC entry_point,
                                             long flags)
    : QEL_Base_Thread_Adapter(user_func, arg, entry_point, nullptr, flags) {}

QEL_OS_Thread_Adapter::~QEL_OS_Thread_Adapter() = default;

void *QEL_OS_Thread_Adapter::invoke() {
  inherit_log_msg();

  // Nothing of the adapter is needed once these are copied out, and the
  // user function may never return (thread exit, cancellation).
  QEL_THR_FUNC func = user_func_;
  void *arg = arg_;
  long flags = flags_;
  delete this;

  apply_cancel_flags(flags);

  if (QEL_Thread_Hook *hook = QEL_OS_Object_Manager::thread_hook())
    return hook->start(func, arg);
  return func(arg);
}
