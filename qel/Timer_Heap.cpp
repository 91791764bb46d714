/*
 * Emits the member code of the reactors' timer heap.
 */
#include "qel/Timer_Heap.h"

// Arguments must match the header's extern template declaration.
template class QEL_Timer_Heap_T<
    QEL_Event_Handler *, QEL_Event_Handler_Handle_Timeout_Upcall,
    QEL_Recursive_Thread_Mutex, QEL_FPointer_Time_Policy>;
