#include "qel/Thread_Adapter.h"

#include "qel/Service_Config.h"
#include "qel/Thread_Descriptor.h"
#include "qel/Thread_Exit.h"

QEL_Thread_Adapter::QEL_Thread_Adapter(QEL_THR_FUNC user_func, void *arg,
                                       QEL_THR_C_FUNC entry_point,
                                       QEL_Thread_Manager *thr_mgr,
                                       QEL_Thread_Descriptor *td, long flags)
    : QEL_Base_Thread_Adapter(user_func, arg, entry_point, td, flags),
      thr_mgr_(thr_mgr) {}

QEL_Thread_Adapter::~QEL_Thread_Adapter() = default;

namespace {

// The process-wide configurator's own context: what a thread without a
// current context of its own is given.
void enter_global_context() {
  QEL_Service_Config::current(nullptr);
  QEL_Service_Config::current();
}

} // namespace

void *QEL_Thread_Adapter::invoke() {
  inherit_log_msg();
  enter_global_context();

  if (QEL_Thread_Descriptor *td =
          static_cast<QEL_Thread_Descriptor *>(thr_desc_)) {
    // The creator holds the descriptor lock until the record is in the
    // table: once it is free the record can be used.
    td->acquire_release();
    // The record was handed over on the assumption that this thread's
    // logger would name it; without such a logger nothing else lets go.
    if (thr_desc_log_msg() != td)
      td->release_thread();
  }

  QEL_Thread_Exit *exit_hook = QEL_Thread_Exit::instance();
  if (exit_hook == nullptr)
    return invoke_with_fallback();
  exit_hook->thr_mgr(thr_mgr_);
  return invoke_i();
}

void *QEL_Thread_Adapter::invoke_with_fallback() {
  // Reports the end when it goes out of scope here: on return, or while a
  // thread exit or cancellation unwinds the stack.
  QEL_Thread_Exit_Maybe fallback(1);
  if (fallback.instance() != nullptr)
    fallback->thr_mgr(thr_mgr_);
  return invoke_i();
}

void *QEL_Thread_Adapter::invoke_i() {
  return run_user_function();
}
