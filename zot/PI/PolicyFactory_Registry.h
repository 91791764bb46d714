#ifndef ZOT_PI_POLICYFACTORY_REGISTRY_H
#define ZOT_PI_POLICYFACTORY_REGISTRY_H

// One ORB core's policy factories, by policy type. Filled while the ORB is
// initialised, from one thread; only read afterwards: no lock.

#include "qel/Map_Manager.h"
#include "qel/Null_Mutex.h"
#include "zot/PI/PI_Policies.h"
#include "zot/policies/PolicyFactory_Registry_Adapter.h"

class ZOT_PolicyFactory_Registry : public ZOT::PolicyFactory_Registry_Adapter {
public:
  ZOT_PolicyFactory_Registry();
  // Releases the reference it holds to each factory.
  ~ZOT_PolicyFactory_Registry() override;

  ZOT_PolicyFactory_Registry(const ZOT_PolicyFactory_Registry &) = delete;
  ZOT_PolicyFactory_Registry &
  operator=(const ZOT_PolicyFactory_Registry &) = delete;

  // Keeps its own reference. Nil: BAD_PARAM; a type already registered:
  // BAD_INV_ORDER, the first factory stays.
  void register_policy_factory(
      CORBA::PolicyType type,
      PortableInterceptor::PolicyFactory_ptr policy_factory) override;
  CORBA::Policy_ptr create_policy(CORBA::PolicyType type,
                                  const CORBA::Any &value) override;
  CORBA::Policy_ptr _create_policy(CORBA::PolicyType type) override;
  bool factory_exists(CORBA::PolicyType &type) const override;

private:
  // The type's factory (not duplicated); PolicyError BAD_POLICY_TYPE
  // without one.
  PortableInterceptor::PolicyFactory_ptr factory_of(CORBA::PolicyType type);

  typedef QEL_Map_Manager<
      CORBA::PolicyType, PortableInterceptor::PolicyFactory_ptr, QEL_Null_Mutex>
      Factory_Map;
  Factory_Map factories_;
};

#endif // ZOT_PI_POLICYFACTORY_REGISTRY_H
