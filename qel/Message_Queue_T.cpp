/*
 * Instantiates both queue variants; the header declares them extern template, so users would fail
 * to link without these.
 */
#include "qel/Message_Queue_T.h"

template class QEL_Message_Queue<QEL_MT_SYNCH, QEL_System_Time_Policy>;
template class QEL_Message_Queue<QEL_NULL_SYNCH, QEL_System_Time_Policy>;
