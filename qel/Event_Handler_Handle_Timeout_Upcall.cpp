/*
 * Keeps a handler's reference count in step with its timers. registration takes one reference for
 * the timer, preinvoke and postinvoke put another around timeout, and the timer's own goes in
 * cancel_timer or, for a one-shot timer, at the end of timeout. For a counting handler at 1 whose
 * one-shot timer returns 0, the count runs 2, 3, 2, 1.
 */
#include "qel/Event_Handler_Handle_Timeout_Upcall.h"

#include "qel/Event_Handler.h"
#include "qel/Reactor_Timer_Interface.h"
#include "qel/Timer_Queue_T.h"

namespace {

bool counts_references(QEL_Event_Handler *handler) {
  return handler->reference_counting_policy().value() ==
         QEL_Event_Handler::Reference_Counting_Policy::ENABLED;
}

} // namespace

int QEL_Event_Handler_Handle_Timeout_Upcall::registration(
    QEL_Timer_Queue &, QEL_Event_Handler *handler, const void *) {
  handler->add_reference();
  return 0;
}

int QEL_Event_Handler_Handle_Timeout_Upcall::preinvoke(
    QEL_Timer_Queue &, QEL_Event_Handler *handler, const void *, int,
    const QEL_Time_Value &, const void *&upcall_act) {
  if (counts_references(handler)) {
    handler->add_reference();
    // The token records that this call took a reference. postinvoke goes by it and not by the
    // policy, so a handler that starts counting during its upcall does not lose a reference it was
    // never given.
    upcall_act = &requires_reference_counting_;
  }
  return 0;
}

int QEL_Event_Handler_Handle_Timeout_Upcall::timeout(
    QEL_Timer_Queue &queue, QEL_Event_Handler *handler, const void *act,
    int recurring_timer, const QEL_Time_Value &current_time) {
  // Noted before the upcall, which may change the handler's policy.
  const bool drop_timer_reference =
      !recurring_timer && counts_references(handler);
  if (handler->handle_timeout(current_time, act) < 0) {
    QEL_Reactor_Timer_Interface *reactor = handler->reactor_timer_interface();
    if (reactor != nullptr)
      reactor->cancel_timer(handler, 0);
    else
      queue.cancel(handler, 0);
  }
  if (drop_timer_reference)
    handler->remove_reference();
  return 0;
}

int QEL_Event_Handler_Handle_Timeout_Upcall::postinvoke(
    QEL_Timer_Queue &, QEL_Event_Handler *handler, const void *, int,
    const QEL_Time_Value &, const void *upcall_act) {
  if (upcall_act == &requires_reference_counting_)
    handler->remove_reference();
  return 0;
}

int QEL_Event_Handler_Handle_Timeout_Upcall::cancel_type(
    QEL_Timer_Queue &, QEL_Event_Handler *handler, int dont_call_handle_close,
    int &requires_reference_counting) {
  // Read before handle_close, in which a handler that does not count may delete itself.
  // cancel_timer then goes by this flag alone and leaves such a handler untouched.
  requires_reference_counting = counts_references(handler) ? 1 : 0;
  if (!dont_call_handle_close)
    handler->handle_close(-1, QEL_Event_Handler::TIMER_MASK);
  return 0;
}

int QEL_Event_Handler_Handle_Timeout_Upcall::cancel_timer(
    QEL_Timer_Queue &, QEL_Event_Handler *handler, int,
    int requires_reference_counting) {
  if (requires_reference_counting)
    handler->remove_reference();
  return 0;
}

int QEL_Event_Handler_Handle_Timeout_Upcall::deletion(
    QEL_Timer_Queue &queue, QEL_Event_Handler *handler, const void *) {
  int requires_reference_counting = 0;
  // handle_close comes first, while the timer's reference still keeps a counting handler alive.
  cancel_type(queue, handler, 0, requires_reference_counting);
  cancel_timer(queue, handler, 0, requires_reference_counting);
  return 0;
}
