/*
 * Compiles the select reactor's members here for the QEL_Select_Reactor_Token token.
 */
#include "qel/Select_Reactor.h"

template class QEL_Select_Reactor_T<QEL_Select_Reactor_Token>;
