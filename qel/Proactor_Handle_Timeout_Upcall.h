#ifndef QEL_PROACTOR_HANDLE_TIMEOUT_UPCALL_H
#define QEL_PROACTOR_HANDLE_TIMEOUT_UPCALL_H

// The upcall functor of the proactor's timer queues: an expired timer
// becomes a timer result posted to the facade's implementation, so that
// handle_time_out runs in an event-loop thread. It serves one facade;
// cancelling or deleting a timer never calls the handler.

#include "qel/Copy_Disabled.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Time_Policy.h"
#include "qel/Timer_Heap_T.h"

class QEL_Handler;
class QEL_Proactor;
class QEL_Time_Value;

class QEL_Proactor_Handle_Timeout_Upcall : private QEL_Copy_Disabled {
public:
  typedef QEL_Abstract_Timer_Queue<QEL_Handler *> TIMER_QUEUE;

  QEL_Proactor_Handle_Timeout_Upcall() = default;

  // Binds the functor to `proactor`: 0, or -1 (logged) when it is bound
  // already; the first binding stays.
  int proactor(QEL_Proactor &proactor);

  // Sets the handler's proactor to the bound facade: 0.
  int registration(TIMER_QUEUE &queue, QEL_Handler *handler, const void *act);
  int preinvoke(TIMER_QUEUE &queue, QEL_Handler *handler, const void *act,
                int recurring_timer, const QEL_Time_Value &current_time,
                const void *&upcall_act);
  // Posts a timer result with `current_time`: 0, or -1 (logged; the
  // expiry is lost).
  int timeout(TIMER_QUEUE &queue, QEL_Handler *handler, const void *act,
              int recurring_timer, const QEL_Time_Value &current_time);
  int postinvoke(TIMER_QUEUE &queue, QEL_Handler *handler, const void *act,
                 int recurring_timer, const QEL_Time_Value &current_time,
                 const void *upcall_act);
  int cancel_type(TIMER_QUEUE &queue, QEL_Handler *handler,
                  int dont_call_handle_close, int &requires_reference_counting);
  int cancel_timer(TIMER_QUEUE &queue, QEL_Handler *handler,
                   int dont_call_handle_close, int requires_reference_counting);
  int deletion(TIMER_QUEUE &queue, QEL_Handler *handler, const void *act);

private:
  QEL_Proactor *proactor_ = nullptr;
};

// The facade's default timer queue.
typedef QEL_Timer_Heap_T<QEL_Handler *, QEL_Proactor_Handle_Timeout_Upcall,
                         QEL_Recursive_Thread_Mutex, QEL_FPointer_Time_Policy>
    QEL_Proactor_Timer_Heap;

#endif
