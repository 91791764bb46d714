#ifndef QEL_CONDITION_THREAD_MUTEX_H
#define QEL_CONDITION_THREAD_MUTEX_H

#include "qel/Condition_T.h"
#include "qel/Thread_Mutex.h"

// A condition variable bound to a QEL_Thread_Mutex.
typedef QEL_Condition<QEL_Thread_Mutex> QEL_Condition_Thread_Mutex;

// Made once, in the library.
extern template class QEL_Condition<QEL_Thread_Mutex>;

#endif
