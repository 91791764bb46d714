/*
 * Gives the back-end interface's destructor its one out-of-line definition.
 */
#include "qel/Log_Msg_Backend.h"

QEL_Log_Msg_Backend::~QEL_Log_Msg_Backend() = default;
