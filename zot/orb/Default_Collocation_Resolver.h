/*
 * Declares a resolver that adds a single override to its base, together with the service and
 * factory declarations through which the service framework can find and create it.
 */
#ifndef ZOT_DEFAULT_COLLOCATION_RESOLVER_H
#define ZOT_DEFAULT_COLLOCATION_RESOLVER_H

// The built-in collocation resolver ("Default_Collocation_Resolver"): the
// object's own answer.

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Collocation_Resolver.h"

class ZOT_Default_Collocation_Resolver : public ZOT_Collocation_Resolver {
public:
  CORBA::Boolean is_collocated(CORBA::Object_ptr object) const override;
};

QEL_STATIC_SVC_DECLARE(ZOT_Default_Collocation_Resolver)
QEL_FACTORY_DECLARE(ZOT_Default_Collocation_Resolver)

#endif // ZOT_DEFAULT_COLLOCATION_RESOLVER_H
