/*
 * Runs a new thread's user function: invoke() first calls inherit_log_msg() to set up logging,
 * then returns whatever run_user_function() gives back.
 */
#include "qel/OS_Thread_Adapter.h"

QEL_OS_Thread_Adapter::QEL_OS_Thread_Adapter(QEL_THR_FUNC user_func, void *arg,
                                             QEL_THR_C_FUNC entry_point,
                                             long flags)
    : QEL_Base_Thread_Adapter(user_func, arg, entry_point, nullptr, flags) {}

QEL_OS_Thread_Adapter::~QEL_OS_Thread_Adapter() = default;

void *QEL_OS_Thread_Adapter::invoke() {
  inherit_log_msg();
  return run_user_function();
}
