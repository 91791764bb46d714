/*
 * Runs a locate request until an attempt settles it. invoke() takes the stub and the time-out from
 * the target once, then loops: each pass resolves a transport for the current effective target,
 * sends the request over it and hands the outcome to follow_forward, which also gets the effective
 * target so that a forward can redirect the next pass. A status other than start or restart, or an
 * exception, ends the loop.
 */
#include "zot/invocation/LocateRequest_Invocation_Adapter.h"

#include "qel/Service_Config.h"
#include "qel/Time_Value.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/invocation/LocateRequest_Invocation.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Operation_Details.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Mux_Strategy.h"

namespace ZOT {

LocateRequest_Invocation_Adapter::LocateRequest_Invocation_Adapter(
    CORBA::Object_ptr target)
    : target_(target) {}

LocateRequest_Invocation_Adapter::~LocateRequest_Invocation_Adapter() = default;

void LocateRequest_Invocation_Adapter::invoke() {
  // Holds a reference of its own, because a forward may replace it while target_ stays as the
  // caller gave it.
  CORBA::Object_var effective_target = CORBA::Object::_duplicate(target_);
  ZOT_Stub *const stub =
      effective_target.in() == nullptr ? nullptr : effective_target->_stubobj();
  if (stub == nullptr)
    throw CORBA::INTERNAL(0x5A4F0011, CORBA::COMPLETED_NO);
  // As for every other call: none once the ORB has shut down.
  stub->orb_core()->check_shutdown();
  QEL_Service_Config_Guard config(stub->orb_core()->configuration());
  // One time-out bounds every attempt.
  QEL_Time_Value timeout;
  QEL_Time_Value *max_wait_time =
      get_timeout(stub, timeout) ? &timeout : nullptr;
  // One for the call: it counts the forwards and addressing-mode changes
  // of every attempt.
  ZOT_Operation_Details details(nullptr, 0, nullptr, 0, true);
  Invocation_Status status = ZOT_INVOKE_START;
  while (status == ZOT_INVOKE_START || status == ZOT_INVOKE_RESTART) {
    // Each attempt sends the service contexts of its own.
    details.reset_request_service_info();
    details.reset_reply_service_info();
    Profile_Transport_Resolver resolver(effective_target.in(), stub, true);
    try {
      resolver.init_inconsistent_policies();
      resolver.resolve(max_wait_time);
      ZOT_Transport *const transport = resolver.transport();
      if (transport == nullptr)
        throw CORBA::TRANSIENT(0x4F4D0002, CORBA::COMPLETED_NO);
      // The id comes from the mux strategy of the transport just resolved, so it is set anew in
      // each pass, after resolve() and before the request is written.
      details.request_id(transport->tms()->request_id());
      LocateRequest_Invocation synch(target_, resolver, details);
      status =
          Invocation_Adapter::follow_forward(synch, synch.invoke(max_wait_time),
                                             effective_target, resolver.stub());
    } catch (const CORBA::INV_POLICY &) {
      // Taken before the rethrow: the resolver is local to this pass and is destroyed as the
      // exception leaves it.
      list_.reset(resolver.steal_inconsistent_policies());
      throw;
    }
  }
}

CORBA::PolicyList *
LocateRequest_Invocation_Adapter::get_inconsistent_policies() {
  return list_.release();
}

bool LocateRequest_Invocation_Adapter::get_timeout(ZOT_Stub *stub,
                                                   QEL_Time_Value &timeout) {
  bool has_timeout = false;
  stub->orb_core()->call_timeout_hook(stub, has_timeout, timeout);
  return has_timeout;
}

} // namespace ZOT
