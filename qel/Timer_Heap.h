#ifndef QEL_TIMER_HEAP_H
#define QEL_TIMER_HEAP_H

// The timer heap of the reactors: event-handler owners, the timeout upcall,
// a recursive lock and a clock given as a function (the system clock unless
// replaced).

#include "qel/Event_Handler.h"
#include "qel/Event_Handler_Handle_Timeout_Upcall.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Time_Policy.h"
#include "qel/Timer_Heap_T.h"

typedef QEL_Timer_Heap_T<QEL_Event_Handler *,
                         QEL_Event_Handler_Handle_Timeout_Upcall,
                         QEL_Recursive_Thread_Mutex, QEL_FPointer_Time_Policy>
    QEL_Timer_Heap;

typedef QEL_Timer_Heap_Iterator_T<
    QEL_Event_Handler *, QEL_Event_Handler_Handle_Timeout_Upcall,
    QEL_Recursive_Thread_Mutex, QEL_FPointer_Time_Policy>
    QEL_Timer_Heap_Iterator;

// Compiled once, in the library.
extern template class QEL_Timer_Heap_T<
    QEL_Event_Handler *, QEL_Event_Handler_Handle_Timeout_Upcall,
    QEL_Recursive_Thread_Mutex, QEL_FPointer_Time_Policy>;

#endif
