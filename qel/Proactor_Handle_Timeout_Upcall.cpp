/*
 * Turns an expired timer into a completion instead of calling the handler directly. timeout builds
 * a timer result from the handler's proxy and posts it to the implementation of the bound
 * proactor, so proactor has to run before a timer expires. registration hands the same proactor_
 * to the handler. The remaining hooks return 0 and do nothing.
 */
#include "qel/Proactor_Handle_Timeout_Upcall.h"

#include "qel/Handler.h"
#include "qel/Log_Macros.h"
#include "qel/POSIX_Asynch_IO.h"
#include "qel/Proactor.h"

int QEL_Proactor_Handle_Timeout_Upcall::proactor(QEL_Proactor &proactor) {
  if (proactor_ != nullptr) {
    QELIB_LOG(LM_ERROR, "QEL_Proactor_Handle_Timeout_Upcall is only suppose "
                        "to be used with ONE (and only one) Proactor\n");
    return -1;
  }
  // Not owned: the proactor has to outlive the timers that expire through this functor.
  proactor_ = &proactor;
  return 0;
}

int QEL_Proactor_Handle_Timeout_Upcall::registration(TIMER_QUEUE &,
                                                     QEL_Handler *handler,
                                                     const void *) {
  // No null check here: registering before the binding gives the handler a null proactor, and only
  // timeout reports that.
  handler->proactor(proactor_);
  return 0;
}

int QEL_Proactor_Handle_Timeout_Upcall::preinvoke(TIMER_QUEUE &, QEL_Handler *,
                                                  const void *, int,
                                                  const QEL_Time_Value &,
                                                  const void *&) {
  // Nothing to prepare: timeout does the whole work itself, and the act for postinvoke is left as
  // the caller set it.
  return 0;
}

int QEL_Proactor_Handle_Timeout_Upcall::timeout(
    TIMER_QUEUE &, QEL_Handler *handler, const void *act, int,
    const QEL_Time_Value &current_time) {
  if (proactor_ == nullptr) {
    QELIB_LOG(LM_ERROR, "(%t) No Proactor set in "
                        "QEL_Proactor_Handle_Timeout_Upcall, no completion "
                        "port to post timeout to?!@\n");
    return -1;
  }
  // The recurring flag is not looked at: each expiry, of a one-shot or a repeating timer, gets a
  // result of its own. `current_time` is the time the handler is told.
  QEL_Asynch_Result_Impl *const timer = proactor_->create_asynch_timer(
      handler->proxy(), act, current_time, -1, 0, -1);
  if (timer == nullptr) {
    QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t):%p\n",
              "QEL_Proactor_Handle_Timeout_Upcall::timeout:"
              "create_asynch_timer failed");
    return -1;
  }
  if (timer->post_completion(proactor_->implementation()) == -1) {
    QELIB_LOG(LM_ERROR, "Failure in dealing with timers: "
                        "PostQueuedCompletionStatus failed\n");
    // A result that could not be posted still belongs to this method, so it is deleted here; after
    // a successful post it is not touched again.
    delete timer;
    return -1;
  }
  return 0;
}

int QEL_Proactor_Handle_Timeout_Upcall::postinvoke(TIMER_QUEUE &, QEL_Handler *,
                                                   const void *, int,
                                                   const QEL_Time_Value &,
                                                   const void *) {
  return 0;
}

int QEL_Proactor_Handle_Timeout_Upcall::cancel_type(TIMER_QUEUE &,
                                                    QEL_Handler *, int, int &) {
  return 0;
}

int QEL_Proactor_Handle_Timeout_Upcall::cancel_timer(TIMER_QUEUE &,
                                                     QEL_Handler *, int, int) {
  return 0;
}

int QEL_Proactor_Handle_Timeout_Upcall::deletion(TIMER_QUEUE &, QEL_Handler *,
                                                 const void *) {
  return 0;
}
