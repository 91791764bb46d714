#ifndef QEL_RW_THREAD_MUTEX_H
#define QEL_RW_THREAD_MUTEX_H

#include "qel/RW_Mutex.h"

// A readers/writer lock private to the process.
class QEL_RW_Thread_Mutex : public QEL_RW_Mutex {
public:
  explicit QEL_RW_Thread_Mutex(const char *name = nullptr, void *arg = nullptr);
};

#endif
