#ifndef QEL_CONDITION_RECURSIVE_THREAD_MUTEX_H
#define QEL_CONDITION_RECURSIVE_THREAD_MUTEX_H

#include "qel/Condition_T.h"
#include "qel/Recursive_Thread_Mutex.h"

// A condition variable bound to a QEL_Recursive_Thread_Mutex. A wait gives
// up one level of the mutex only (the native wait's behaviour), so wait with
// the mutex held once.
typedef QEL_Condition<QEL_Recursive_Thread_Mutex>
    QEL_Condition_Recursive_Thread_Mutex;

// Made once, in the library.
extern template class QEL_Condition<QEL_Recursive_Thread_Mutex>;

#endif
