#ifndef QEL_SELECT_REACTOR_H
#define QEL_SELECT_REACTOR_H

// The select reactor as the framework uses it: over the reactor token.

#include "qel/Reactor_Token_T.h"
#include "qel/Select_Reactor_T.h"
#include "qel/Token.h"

typedef QEL_Reactor_Token_T<QEL_Token> QEL_Select_Reactor_Token;

typedef QEL_Select_Reactor_T<QEL_Select_Reactor_Token> QEL_Select_Reactor;

// Compiled once, in the library.
extern template class QEL_Select_Reactor_T<QEL_Select_Reactor_Token>;

#endif
