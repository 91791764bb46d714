#ifndef ZOT_EXAMPLES_ECHO_ARGUMENTS_H
#define ZOT_EXAMPLES_ECHO_ARGUMENTS_H

// The argument objects of the Echo interface's calls, as an IDL compiler
// emits them. An argument array holds the return value at element 0, then
// the parameters in order.
//
// Client side (the stub's), the library's zot/requests/Basic_Arguments.h: an in
// argument writes its value into the request, a return value reads itself from
// the reply. Server side (the skeleton's),
// zot/portable_server/Basic_SArguments.h: an in argument reads itself from the
// request, a return value writes the reply. A call that stays in the process
// reaches the skeleton with the stub's holders themselves
// (ZOT::Portable_Server::Caller_Arguments picks them), so both sides give their
// value through `arg()`.

#include "zot/portable_server/Basic_SArguments.h"
#include "zot/requests/Basic_Arguments.h"

namespace Demo_Args {

typedef ZOT::In_Basic_Argument_T<CORBA::Long> In_Long;
typedef ZOT::Ret_Basic_Argument_T<CORBA::Long> Ret_Long;
// An in string borrows the caller's.
typedef ZOT::In_Basic_Argument_T<const char *> In_String;
typedef ZOT::Ret_String_Argument Ret_String;

typedef ZOT::In_String_SArgument In_String_S;
typedef ZOT::Ret_String_SArgument Ret_String_S;
typedef ZOT::In_Basic_SArgument_T<CORBA::Long> In_Long_S;
typedef ZOT::Ret_Basic_SArgument_T<CORBA::Long> Ret_Long_S;

} // namespace Demo_Args

#endif // ZOT_EXAMPLES_ECHO_ARGUMENTS_H
