#ifndef QEL_SYNCH_TRAITS_H
#define QEL_SYNCH_TRAITS_H

// The synchronisation a template is built with: QEL_MT_SYNCH for objects
// that threads share (a thread mutex and conditions on it), QEL_NULL_SYNCH
// for objects of one thread (no locking; waits give up at once).

#include "qel/Condition_Thread_Mutex.h"
#include "qel/Null_Condition.h"
#include "qel/Null_Mutex.h"
#include "qel/Thread_Mutex.h"

class QEL_MT_SYNCH {
public:
  typedef QEL_Thread_Mutex MUTEX;
  typedef QEL_Condition_Thread_Mutex CONDITION;
};

class QEL_NULL_SYNCH {
public:
  typedef QEL_Null_Mutex MUTEX;
  typedef QEL_Null_Condition CONDITION;
};

#endif
