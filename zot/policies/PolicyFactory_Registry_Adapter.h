#ifndef ZOT_POLICYFACTORY_REGISTRY_ADAPTER_H
#define ZOT_POLICYFACTORY_REGISTRY_ADAPTER_H

// The core's view of the registry of policy factories that ORB
// initializers fill. The interceptor library implements it and registers a
// ZOT_PolicyFactory_Registry_Factory under the service name
// "PolicyFactory_Loader"; the core never links against that library.

#include "qel/Service_Object.h"
#include "zot/policies/Policy.h"

namespace CORBA {
class Any;
}

namespace PortableInterceptor {
class PolicyFactory;
}

namespace ZOT {

class PolicyFactory_Registry_Adapter {
public:
  virtual ~PolicyFactory_Registry_Adapter();

  virtual void
  register_policy_factory(CORBA::PolicyType type,
                          PortableInterceptor::PolicyFactory *factory) = 0;
  // A new policy owned by the caller; CORBA::PolicyError (reason 2) when
  // no factory is registered for the type.
  virtual CORBA::Policy_ptr create_policy(CORBA::PolicyType type,
                                          const CORBA::Any &value) = 0;
  // The same without a value, for a policy about to be decoded.
  virtual CORBA::Policy_ptr _create_policy(CORBA::PolicyType type) = 0;
  virtual bool factory_exists(CORBA::PolicyType &type) const = 0;
};

} // namespace ZOT

class ZOT_PolicyFactory_Registry_Factory : public QEL_Service_Object {
public:
  ~ZOT_PolicyFactory_Registry_Factory() override;

  // A new registry owned by the caller; null with ENOMEM.
  virtual ZOT::PolicyFactory_Registry_Adapter *create() = 0;
};

#endif // ZOT_POLICYFACTORY_REGISTRY_ADAPTER_H
