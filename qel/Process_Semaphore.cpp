/*
 * Forwards to QEL_Semaphore with the scope fixed to USYNC_PROCESS, for sharing between processes.
 */
#include "qel/Process_Semaphore.h"

QEL_Process_Semaphore::QEL_Process_Semaphore(unsigned int count,
                                             const char *name, void *arg,
                                             int max)
    : QEL_Semaphore(count, USYNC_PROCESS, name, arg, max) {}
