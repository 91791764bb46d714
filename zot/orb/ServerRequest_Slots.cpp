// The core's side of what a server request asks of it
// (zot/requests/ServerRequest_Slots.h).
#include "zot/requests/ServerRequest_Slots.h"

#include "zot/orb/ORB_Core.h"
#include "zot/orb/ServerRequestInterceptor_Adapter.h"
#include "zot/orb/Service_Callbacks.h"

CORBA::ORB *ZOT::orb_of(const ZOT_ORB_Core &core) {
  return core.orb();
}

// Null when the core has no server interceptor adapter, so the caller must cope with a request
// that has no current.
ZOT::PICurrent_Impl *ZOT::allocate_request_current(ZOT_ORB_Core &core) {
  ServerRequestInterceptor_Adapter *const adapter =
      core.serverrequestinterceptor_adapter_i();
  return adapter != nullptr ? adapter->allocate_pi_current() : nullptr;
}

// Must be given a current from allocate_request_current on the same core, because the adapter that
// made it takes it back. With no adapter none was made, and the call does nothing.
void ZOT::deallocate_request_current(ZOT_ORB_Core &core,
                                     PICurrent_Impl *current) {
  ServerRequestInterceptor_Adapter *const adapter =
      core.serverrequestinterceptor_adapter_i();
  if (adapter != nullptr)
    adapter->deallocate_pi_current(current);
}

// Only the fault tolerance callbacks can declare a forward permanent; without them the answer is
// false.
bool ZOT::is_permanent_forward(ZOT_ORB_Core &core, CORBA::Object *forward,
                               const ZOT_Service_Context &contexts) {
  ZOT_Service_Callbacks *const callbacks =
      core.fault_tolerance_service().service_callback();
  return callbacks != nullptr &&
         callbacks->is_permanent_forward_condition(forward, contexts);
}
