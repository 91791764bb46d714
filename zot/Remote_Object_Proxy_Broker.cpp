/*
 * Answers the standard object operations for remote references through one shared broker. Four
 * operations end in a helper that throws, while the interface lookup is passed to an adapter found
 * by name among the dynamic services.
 */
#include "zot/Remote_Object_Proxy_Broker.h"

#include "qel/Dynamic_Service_T.h"
#include "zot/IFR_Client_Adapter.h"
#include "zot/ORB_Core.h"
#include "zot/SystemException.h"

// Constant initialisation sets the null before any dynamic initialiser runs, so a factory stored
// during loading is not overwritten.
ZOT::Object_Proxy_Broker *(
    *_ZOT_Object_Proxy_Broker_Factory_function_pointer)() = nullptr;

namespace ZOT {

namespace {

// Until the invocation path exists, a standard operation cannot reach a
// remote object.
[[noreturn]] void no_invocation() {
  // COMPLETED_NO tells the caller that the operation did not run on the target.
  throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO);
}

} // namespace

CORBA::Boolean Remote_Object_Proxy_Broker::_is_a(CORBA::Object_ptr,
                                                 const char *) {
  no_invocation();
}

CORBA::Boolean Remote_Object_Proxy_Broker::_non_existent(CORBA::Object_ptr) {
  no_invocation();
}

CORBA::Object_ptr
Remote_Object_Proxy_Broker::_get_interface(CORBA::Object_ptr target) {
  ZOT_IFR_Client_Adapter *const adapter =
      QEL_Dynamic_Service<ZOT_IFR_Client_Adapter>::instance(
          ZOT_ORB_Core::ifr_client_adapter_name());
  // The adapter is looked up on each call, so one registered later is found then.
  if (adapter == nullptr)
    throw CORBA::INTF_REPOS(0, CORBA::COMPLETED_NO);
  return adapter->get_remote_interface(target);
}

CORBA::Object_ptr
Remote_Object_Proxy_Broker::_get_component(CORBA::Object_ptr) {
  no_invocation();
}

char *Remote_Object_Proxy_Broker::_repository_id(CORBA::Object_ptr) {
  no_invocation();
}

// The local static is initialised once even when several threads make the first call together.
Remote_Object_Proxy_Broker *the_zot_remote_object_proxy_broker() {
  // Stateless and never destroyed: references may be used during exit.
  static Remote_Object_Proxy_Broker *const broker =
      new Remote_Object_Proxy_Broker;
  return broker;
}

} // namespace ZOT
