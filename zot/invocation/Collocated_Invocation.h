#ifndef ZOT_COLLOCATED_INVOCATION_H
#define ZOT_COLLOCATED_INVOCATION_H

// One attempt of a call on an object of this process: no connection and
// nothing marshalled. The call is dispatched through the servant ORB's
// request dispatcher (so that the object adapter's policies apply) or
// straight to the servant, with the stub's argument objects themselves.
// A forward is reported as a remote attempt reports it, so the adapter's
// loop treats both alike.

#include "zot/invocation/Invocation_Base.h"

namespace ZOT {

class Collocated_Invocation : public Invocation_Base {
public:
  // `response_expected` exactly for twoway calls.
  Collocated_Invocation(CORBA::Object_ptr target,
                        CORBA::Object_ptr effective_target, ZOT_Stub *stub,
                        ZOT_Operation_Details &details, bool response_expected);
  ~Collocated_Invocation() override;

  // Success or restart (a forward, or the interceptors' word); the
  // servant's exceptions reach a twoway caller (an undeclared user
  // exception as CORBA::UNKNOWN 0x4F4D0001), never a oneway one.
  Invocation_Status invoke(Collocation_Strategy strategy);

private:
  // Runs the operation; a forward leaves the reply status LOCATION_FORWARD
  // and the forwarded reference set.
  void dispatch_thru_poa();
  void dispatch_direct(Collocation_Strategy strategy);
  // The interceptors' part after the upcall, and the attempt's status.
  Invocation_Status after_dispatch();
  // What an exception from the upcall or the interceptors comes to (a
  // user or a system exception, or another).
  Invocation_Status corba_exception(CORBA::Exception &ex, bool user);
  Invocation_Status other_exception();
};

} // namespace ZOT

#endif // ZOT_COLLOCATED_INVOCATION_H
