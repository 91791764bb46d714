#ifndef QEL_THREAD_SEMAPHORE_H
#define QEL_THREAD_SEMAPHORE_H

#include "qel/Semaphore.h"

// A counting semaphore private to the process (unless it is named).
class QEL_Thread_Semaphore : public QEL_Semaphore {
public:
  explicit QEL_Thread_Semaphore(unsigned int count = 1,
                                const char *name = nullptr, void *arg = nullptr,
                                int max = 0x7fffffff);
};

#endif
