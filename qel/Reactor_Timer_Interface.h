#ifndef QEL_REACTOR_TIMER_INTERFACE_H
#define QEL_REACTOR_TIMER_INTERFACE_H

// The part of a reactor that timer upcalls need: scheduling, re-arming and
// cancelling timers, without seeing the whole reactor.

#include "qel/Time_Value.h"

class QEL_Event_Handler;

class QEL_Reactor_Timer_Interface {
public:
  QEL_Reactor_Timer_Interface() = default;
  virtual ~QEL_Reactor_Timer_Interface();

  QEL_Reactor_Timer_Interface(const QEL_Reactor_Timer_Interface &) = delete;
  QEL_Reactor_Timer_Interface &
  operator=(const QEL_Reactor_Timer_Interface &) = delete;

  // The timer id, or -1. `delay` is relative to now; a positive `interval`
  // makes the timer recur.
  virtual long schedule_timer(QEL_Event_Handler *handler, const void *act,
                              const QEL_Time_Value &delay,
                              const QEL_Time_Value &interval) = 0;
  virtual int reset_timer_interval(long timer_id,
                                   const QEL_Time_Value &interval) = 0;
  // Hands back the timer's act through `act` when it is not null.
  virtual int cancel_timer(long timer_id, const void **act,
                           int dont_call_handle_close) = 0;
  // Cancels every timer of the handler.
  virtual int cancel_timer(QEL_Event_Handler *handler,
                           int dont_call_handle_close) = 0;
};

#endif
