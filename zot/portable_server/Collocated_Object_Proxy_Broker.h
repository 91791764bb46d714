#ifndef ZOT_PORTABLE_SERVER_COLLOCATED_OBJECT_PROXY_BROKER_H
#define ZOT_PORTABLE_SERVER_COLLOCATED_OBJECT_PROXY_BROKER_H

// The standard object operations of a reference whose servant lives in
// this process. A servant ORB that collocates through the POA finds the
// servant the way a request does (POA manager state, servant managers,
// POA current); any other strategy asks the reference's servant itself.
// Stateless: one process-wide instance, which loading this library gives
// to the ORB core for its collocated stubs.

#include "zot/policies/Object_Proxy_Broker.h"

namespace ZOT {

class Collocated_Object_Proxy_Broker : public Object_Proxy_Broker {
public:
  // Without a servant: false.
  CORBA::Boolean _is_a(CORBA::Object_ptr target, const char *type_id) override;
  // Without a servant: true.
  CORBA::Boolean _non_existent(CORBA::Object_ptr target) override;
  // The three below give nil for an object that does not exist. The
  // interface definition's type is the interface repository library's:
  // without that library CORBA::INTF_REPOS.
  CORBA::Object_ptr _get_interface(CORBA::Object_ptr target) override;
  CORBA::Object_ptr _get_component(CORBA::Object_ptr target) override;
  char *_repository_id(CORBA::Object_ptr target) override;
};

// The process-wide instance, made on first call.
Collocated_Object_Proxy_Broker *the_zot_collocated_object_proxy_broker();

} // namespace ZOT

// The factory the ORB core calls for a collocated stub's broker.
ZOT::Object_Proxy_Broker *_ZOT_collocation_Object_Proxy_Broker_Factory();
// Installs that factory in the core; 0.
int _ZOT_collocation_Object_Proxy_Broker_Factory_Initializer(size_t);

#endif // ZOT_PORTABLE_SERVER_COLLOCATED_OBJECT_PROXY_BROKER_H
