/*
 * Defines the interface's destructor out of line, giving the vtable one home under the Itanium
 * ABI.
 */
#include "qel/Message_Queue.h"

QEL_Message_Queue_Base::~QEL_Message_Queue_Base() = default;
