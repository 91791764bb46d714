#ifndef ZOT_REMOTE_OBJECT_PROXY_BROKER_H
#define ZOT_REMOTE_OBJECT_PROXY_BROKER_H

// The standard object operations of a remote reference, each a
// synchronous twoway request to the object. Stateless: one process-wide
// instance serves every reference and thread.

#include "zot/policies/Object_Proxy_Broker.h"

namespace ZOT {

class Remote_Object_Proxy_Broker : public Object_Proxy_Broker {
public:
  // "_is_a" with the type id.
  CORBA::Boolean _is_a(CORBA::Object_ptr target, const char *type_id) override;
  // "_non_existent".
  CORBA::Boolean _non_existent(CORBA::Object_ptr target) override;
  // The interface-repository client adapter's answer; CORBA::INTF_REPOS
  // when that service is not registered.
  CORBA::Object_ptr _get_interface(CORBA::Object_ptr target) override;
  // "_component".
  CORBA::Object_ptr _get_component(CORBA::Object_ptr target) override;
  // "_repository_id".
  char *_repository_id(CORBA::Object_ptr target) override;
};

// The process-wide instance, made on first call.
Remote_Object_Proxy_Broker *the_zot_remote_object_proxy_broker();

} // namespace ZOT

#endif // ZOT_REMOTE_OBJECT_PROXY_BROKER_H
