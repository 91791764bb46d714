/*
 * Instantiates the pass-through, head and tail tasks that the header declares extern.
 */
#include "qel/Stream_Modules.h"

template class QEL_Thru_Task<QEL_MT_SYNCH, QEL_System_Time_Policy>;
template class QEL_Stream_Head<QEL_MT_SYNCH, QEL_System_Time_Policy>;
template class QEL_Stream_Tail<QEL_MT_SYNCH, QEL_System_Time_Policy>;
