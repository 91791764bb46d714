#ifndef ZOT_PORTABLE_SERVER_DIRECT_COLLOCATION_UPCALL_WRAPPER_H
#define ZOT_PORTABLE_SERVER_DIRECT_COLLOCATION_UPCALL_WRAPPER_H

// A direct collocated call: the target's servant runs the operation's
// direct skeleton on the caller's own argument objects, past the object
// adapter (no POA manager state, no POA current, no interceptors).

#include <cstddef>

#include "zot/invocation/Invocation_Utils.h"
#include "zot/policies/Object.h"

namespace ZOT {

class Argument;

class Direct_Collocation_Upcall_Wrapper {
public:
  // CORBA::BAD_OPERATION (OMG minor 2) when the operation has no direct
  // skeleton for `strategy`. A PortableServer::ForwardRequest from the
  // servant sets `forward` and `forwarded` and returns normally, so the
  // caller restarts there; every other exception passes. `count` is not
  // read: the skeleton knows its arguments.
  void upcall(CORBA::Object_ptr obj, CORBA::Object_out forward, bool &forwarded,
              Argument **args, int count, const char *op, std::size_t op_len,
              Collocation_Strategy strategy);
};

} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_DIRECT_COLLOCATION_UPCALL_WRAPPER_H
