#ifndef QEL_EVENT_HANDLER_HANDLE_TIMEOUT_UPCALL_H
#define QEL_EVENT_HANDLER_HANDLE_TIMEOUT_UPCALL_H

// Turns the timer queue's events into calls on a QEL_Event_Handler: an
// expired timer into handle_timeout, a cancellation into handle_close with
// TIMER_MASK, and keeps a reference-counted handler alive while it owns
// timers or is inside an upcall.

#include "qel/Copy_Disabled.h"
#include "qel/Timer_Queuefwd.h"

class QEL_Time_Value;

class QEL_Event_Handler_Handle_Timeout_Upcall : private QEL_Copy_Disabled {
public:
  QEL_Event_Handler_Handle_Timeout_Upcall() = default;

  // A timer was scheduled: one reference per timer.
  int registration(QEL_Timer_Queue &queue, QEL_Event_Handler *handler,
                   const void *act);

  // Before an upcall: a counting handler gets one more reference, marked by
  // setting upcall_act to this functor's token.
  int preinvoke(QEL_Timer_Queue &queue, QEL_Event_Handler *handler,
                const void *act, int recurring_timer,
                const QEL_Time_Value &current_time, const void *&upcall_act);

  // The upcall. A negative result of handle_timeout cancels every timer of
  // the handler (handle_close runs once); a one-shot timer's reference goes
  // afterwards.
  int timeout(QEL_Timer_Queue &queue, QEL_Event_Handler *handler,
              const void *act, int recurring_timer,
              const QEL_Time_Value &current_time);

  // Drops what preinvoke took.
  int postinvoke(QEL_Timer_Queue &queue, QEL_Event_Handler *handler,
                 const void *act, int recurring_timer,
                 const QEL_Time_Value &current_time, const void *upcall_act);

  // Once per cancellation: handle_close unless told not to; tells whether
  // the handler counts references.
  int cancel_type(QEL_Timer_Queue &queue, QEL_Event_Handler *handler,
                  int dont_call_handle_close, int &requires_reference_counting);

  // Once per cancelled timer: drops its reference.
  int cancel_timer(QEL_Timer_Queue &queue, QEL_Event_Handler *handler,
                   int dont_call_handle_close, int requires_reference_counting);

  // A timer that goes with its queue.
  int deletion(QEL_Timer_Queue &queue, QEL_Event_Handler *handler,
               const void *act);

private:
  // Its address is the token preinvoke hands to postinvoke.
  int requires_reference_counting_ = 0;
};

#endif
