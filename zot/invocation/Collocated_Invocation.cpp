/*
 * Makes one attempt of a call whose servant lives in this process. invoke() runs the interceptors'
 * request point, makes the upcall, and lets after_dispatch() run the ending point and choose the
 * status. Both dispatch paths leave a forward in the base class's reply status and forwarded
 * reference, where after_dispatch() finds it. Exceptions from the upcall or the ending point go to
 * the two handlers at the end, which turn them into a status or pass them on.
 */
#include "zot/invocation/Collocated_Invocation.h"

#include "zot/policies/Abstract_ServantBase.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Operation_Details.h"
#include "zot/orb/Request_Dispatcher.h"
#include "zot/requests/ServerRequest.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"
#include "zot/types/UserException.h"

namespace ZOT {
namespace {

bool restarts(PI_Reply_Status status) {
  return status == PI_LOCATION_FORWARD || status == PI_TRANSPORT_RETRY;
}

} // namespace

Collocated_Invocation::Collocated_Invocation(CORBA::Object_ptr target,
                                             CORBA::Object_ptr effective_target,
                                             ZOT_Stub *stub,
                                             ZOT_Operation_Details &details,
                                             bool response_expected)
    : Invocation_Base(target, effective_target, stub, details,
                      response_expected, false) {}

Collocated_Invocation::~Collocated_Invocation() = default;

Invocation_Status Collocated_Invocation::invoke(Collocation_Strategy strategy) {
  // Stands outside the try block: the base class has already put an exception from this step
  // through its own handling, so it goes straight to the caller.
  const Invocation_Status status = send_request_interception();
  if (status != ZOT_INVOKE_SUCCESS)
    return status;
  try {
    if (strategy == ZOT_CS_THRU_POA_STRATEGY)
      dispatch_thru_poa();
    else
      dispatch_direct(strategy);
    return after_dispatch();
  } catch (CORBA::UserException &ex) {
    return corba_exception(ex, true);
  } catch (CORBA::SystemException &ex) {
    return corba_exception(ex, false);
  } catch (...) {
    return other_exception();
  }
}

void Collocated_Invocation::dispatch_thru_poa() {
  // The servant's core stays for the whole upcall, even when the upcall
  // shuts it down or destroys its ORB: the effective target, held by the
  // call, holds it through its stub.
  ZOT_ORB_Core *const core = effective_target()->_stubobj()->servant_core();
  ZOT_ServerRequest request(core, details_, effective_target());
  forwarded_reference(CORBA::Object::_nil());
  CORBA::Object_var forward;
  core->request_dispatcher()->dispatch(core, request, forward.out());
  if (request.is_forwarded()) {
    reply_status(GIOP::LOCATION_FORWARD);
    forwarded_reference(forward._retn());
  }
}

void Collocated_Invocation::dispatch_direct(Collocation_Strategy strategy) {
  forwarded_reference(CORBA::Object::_nil());
  bool is_forwarded = false;
  CORBA::Object_var forward;
  effective_target()->_servant()->_collocated_dispatch(
      effective_target(), forward.out(), is_forwarded, details_.args(),
      static_cast<int>(details_.args_num()), details_.opname(),
      details_.opname_len(), strategy);
  if (is_forwarded) {
    reply_status(GIOP::LOCATION_FORWARD);
    forwarded_reference(forward._retn());
  }
}

Invocation_Status Collocated_Invocation::after_dispatch() {
  Invocation_Status status;
  // A forward ends in receive_other even for a twoway call, as there is no reply to show.
  if (reply_status() == GIOP::LOCATION_FORWARD) {
    invoke_status(ZOT_INVOKE_RESTART);
    status = receive_other_interception();
  } else if (response_expected()) {
    invoke_status(ZOT_INVOKE_SUCCESS);
    status = receive_reply_interception();
  } else {
    status = receive_other_interception();
  }
  if (status != ZOT_INVOKE_SUCCESS)
    return status;
  // Without an interceptor adapter the ending point returns success whatever the reply status.
  // After a servant's forward, status is then ZOT_INVOKE_SUCCESS while the reply status is
  // LOCATION_FORWARD, and this test still yields the restart.
  return reply_status() == GIOP::LOCATION_FORWARD ? ZOT_INVOKE_RESTART
                                                  : ZOT_INVOKE_SUCCESS;
}

Invocation_Status Collocated_Invocation::corba_exception(CORBA::Exception &ex,
                                                         bool user) {
  // A oneway caller hears nothing of what the servant raised.
  if (!response_expected())
    return ZOT_INVOKE_SUCCESS;
  // The interceptors see the servant's own exception, before an undeclared one is replaced below,
  // and may turn it into a forward or a retry.
  if (restarts(handle_any_exception(&ex)))
    return ZOT_INVOKE_RESTART;
  // The caller's stub cannot know a user exception its operation does not
  // declare.
  if (user && !details_.has_exception(ex))
    throw CORBA::UNKNOWN(0x4F4D0001, CORBA::COMPLETED_MAYBE);
  // Rethrows the exception in flight with its real type, which works because invoke() calls this
  // from inside a catch block.
  throw;
}

Invocation_Status Collocated_Invocation::other_exception() {
  // The interceptors are shown a CORBA::UNKNOWN in its place, while the rethrow passes on the
  // original.
  if (restarts(handle_all_exception()))
    return ZOT_INVOKE_RESTART;
  throw;
}

} // namespace ZOT
