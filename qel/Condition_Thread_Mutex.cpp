/*
 * Instantiates the thread-mutex condition that its header declares extern.
 */
#include "qel/Condition_Thread_Mutex.h"

template class QEL_Condition<QEL_Thread_Mutex>;
