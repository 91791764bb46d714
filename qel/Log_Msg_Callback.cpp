/*
 * Gives the callback interface's destructor its one out-of-line definition.
 */
#include "qel/Log_Msg_Callback.h"

QEL_Log_Msg_Callback::~QEL_Log_Msg_Callback() = default;
