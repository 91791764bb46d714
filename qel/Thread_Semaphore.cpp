/*
 * Fixes the scope of the base semaphore to USYNC_THREAD and forwards the rest.
 */
#include "qel/Thread_Semaphore.h"

QEL_Thread_Semaphore::QEL_Thread_Semaphore(unsigned int count, const char *name,
                                           void *arg, int max)
    : QEL_Semaphore(count, USYNC_THREAD, name, arg, max) {}
