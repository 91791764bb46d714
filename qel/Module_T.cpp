/*
 * Provides the one instantiation that the header's extern template declaration refers to.
 */
#include "qel/Module_T.h"

template class QEL_Module<QEL_MT_SYNCH, QEL_System_Time_Policy>;
