/*
 * Defines the timer interface's virtual destructor out of line.
 */
#include "qel/Reactor_Timer_Interface.h"

QEL_Reactor_Timer_Interface::~QEL_Reactor_Timer_Interface() = default;
