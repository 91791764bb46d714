/*
 * Holds the single compiled copy of both task variants that the header declares extern.
 */
#include "qel/Task_T.h"

template class QEL_Task<QEL_MT_SYNCH, QEL_System_Time_Policy>;
template class QEL_Task<QEL_NULL_SYNCH, QEL_System_Time_Policy>;
