/*
 * Gives the abstract interface its one destructor body, which derived destructors call.
 */
#include "qel/Connection_Recycling_Strategy.h"

QEL_Connection_Recycling_Strategy::~QEL_Connection_Recycling_Strategy() =
    default;
