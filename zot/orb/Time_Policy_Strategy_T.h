#ifndef ZOT_TIME_POLICY_STRATEGY_T_H
#define ZOT_TIME_POLICY_STRATEGY_T_H

// The timer heaps of the time policy strategies.

#include <cerrno>
#include <new>

#include "qel/Event_Handler_Handle_Timeout_Upcall.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Timer_Heap_T.h"
#include "zot/orb/Time_Policy_Strategy.h"

template <class TIME_POLICY>
QEL_Timer_Queue *
ZOT::details::Time_Policy_Strategy_T<TIME_POLICY>::create_timer_queue() {
  // Each queue makes and owns its own upcall functor and free list, so no
  // two queues share nodes or locks.
  typedef QEL_Timer_Heap_T<QEL_Event_Handler *,
                           QEL_Event_Handler_Handle_Timeout_Upcall,
                           QEL_Recursive_Thread_Mutex, TIME_POLICY>
      Heap;
  Heap *const heap = new (std::nothrow) Heap(nullptr, nullptr, TIME_POLICY());
  if (heap == nullptr)
    errno = ENOMEM;
  return heap;
}

template <class TIME_POLICY>
void ZOT::details::Time_Policy_Strategy_T<TIME_POLICY>::destroy_timer_queue(
    QEL_Timer_Queue *queue) {
  delete queue;
}

#endif // ZOT_TIME_POLICY_STRATEGY_T_H
