#ifndef ZOT_TEST_SUPPORT_ECHO_ARGUMENTS_H
#define ZOT_TEST_SUPPORT_ECHO_ARGUMENTS_H

// The argument objects the test stubs hand to the invocation adapter, as
// an IDL compiler names them for the types the interfaces use: long and
// string parameters and return values, all the library's holders. A
// collocated call through the object adapter hands them to the skeleton
// as they are: `arg()` is the value the skeleton reads (in) or fills
// (return).

#include "zot/requests/Basic_Arguments.h"

namespace Demo_Args {

typedef ZOT::In_Basic_Argument_T<CORBA::Long> In_Long;
typedef ZOT::Ret_Basic_Argument_T<CORBA::Long> Ret_Long;
// Borrows the caller's string.
typedef ZOT::In_Basic_Argument_T<const char *> In_String;
typedef ZOT::Ret_String_Argument Ret_String;

} // namespace Demo_Args

#endif // ZOT_TEST_SUPPORT_ECHO_ARGUMENTS_H
