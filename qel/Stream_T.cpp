/*
 * Supplies the stream and iterator instantiations that the header declares extern.
 */
#include "qel/Stream_T.h"

template class QEL_Stream<QEL_MT_SYNCH, QEL_System_Time_Policy>;
template class QEL_Stream_Iterator<QEL_MT_SYNCH, QEL_System_Time_Policy>;
