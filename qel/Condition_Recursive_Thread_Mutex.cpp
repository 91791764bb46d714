/*
 * Instantiates the recursive-mutex condition that its header declares extern.
 */
#include "qel/Condition_Recursive_Thread_Mutex.h"

template class QEL_Condition<QEL_Recursive_Thread_Mutex>;
