#ifndef ZOT_OBJECT_PROXY_BROKER_H
#define ZOT_OBJECT_PROXY_BROKER_H

// How the standard object operations (_is_a, _non_existent and the rest)
// reach an object: through a remote invocation, or, for a collocated
// object, through the object adapter library's broker.

#include "zot/types/CORBA_Fwd.h"

namespace ZOT {

class Object_Proxy_Broker {
public:
  virtual ~Object_Proxy_Broker() = default;

  virtual CORBA::Boolean _is_a(CORBA::Object_ptr target,
                               const char *type_id) = 0;
  virtual CORBA::Boolean _non_existent(CORBA::Object_ptr target) = 0;
  // The interface definition as a new reference (the caller's); the
  // interface repository's types live outside the core.
  virtual CORBA::Object_ptr _get_interface(CORBA::Object_ptr target) = 0;
  // A new reference (the caller's).
  virtual CORBA::Object_ptr _get_component(CORBA::Object_ptr target) = 0;
  // A new string (the caller's).
  virtual char *_repository_id(CORBA::Object_ptr target) = 0;
};

} // namespace ZOT

// Set by the object adapter library when it is loaded; null until then.
// Calling it gives that library's collocated broker.
extern ZOT::Object_Proxy_Broker *(
    *_ZOT_Object_Proxy_Broker_Factory_function_pointer)();

#endif // ZOT_OBJECT_PROXY_BROKER_H
