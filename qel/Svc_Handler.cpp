#include "qel/Svc_Handler.h"

#include "qel/SOCK_Stream.h"
#include "qel/Synch_Traits.h"

// The one instance the system builds on, made once here.
template class QEL_Svc_Handler<QEL_SOCK_Stream, QEL_NULL_SYNCH>;
