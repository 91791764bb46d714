#ifndef QEL_PROCESS_SEMAPHORE_H
#define QEL_PROCESS_SEMAPHORE_H

#include "qel/Semaphore.h"

// A counting semaphore that processes can share: by name, or unnamed in
// memory the processes share.
class QEL_Process_Semaphore : public QEL_Semaphore {
public:
  explicit QEL_Process_Semaphore(unsigned int count = 1,
                                 const char *name = nullptr,
                                 void *arg = nullptr, int max = 0x7fffffff);
};

#endif
