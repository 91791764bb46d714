#ifndef ZOT_PORTABLE_SERVER_UPCALL_WRAPPER_H
#define ZOT_PORTABLE_SERVER_UPCALL_WRAPPER_H

// The one server-side call path of every skeleton: reads the in and inout
// arguments, runs the server request interceptors around the command and
// writes the reply (the return value first, then out and inout ones).
// Argument arrays hold the return value at element 0, even for a void
// operation.

#include <cstddef>

#include "zot/types/CORBA_Fwd.h"

class ZOT_InputCDR;
class ZOT_ServerRequest;

namespace CORBA {
class TypeCode;
}

namespace ZOT {

class Argument;
class Upcall_Command;

namespace Portable_Server {
class Servant_Upcall;
}

class Upcall_Wrapper {
public:
  // `exceptions` (the operation's user exceptions) and `servant_upcall`
  // are only handed to the interceptors.
  void upcall(ZOT_ServerRequest &request, Argument *const *args, size_t nargs,
              Upcall_Command &command,
              Portable_Server::Servant_Upcall *servant_upcall,
              CORBA::TypeCode *const *exceptions, CORBA::ULong nexceptions);

  // Demarshals elements 1 to nargs-1; the first failure raises the
  // exception its errno calls for.
  void pre_upcall(ZOT_InputCDR &cdr, Argument *const *args, size_t nargs);
  // Marshals elements 0 to nargs-1 into the request's output stream and
  // marks it as the last fragment.
  void post_upcall(ZOT_ServerRequest &request, Argument *const *args,
                   size_t nargs);
};

} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_UPCALL_WRAPPER_H
