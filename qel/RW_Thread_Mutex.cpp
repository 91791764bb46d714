/*
 * Fixes the lock type to USYNC_THREAD and passes the rest to the base.
 */
#include "qel/RW_Thread_Mutex.h"

QEL_RW_Thread_Mutex::QEL_RW_Thread_Mutex(const char *name, void *arg)
    : QEL_RW_Mutex(USYNC_THREAD, name, arg) {}
