#ifndef ZOT_PI_PI_POLICYFACTORY_H
#define ZOT_PI_PI_POLICYFACTORY_H

// Makes processing-mode policies from an Any holding the mode.

#include "zot/policies/LocalObject.h"
#include "zot/PI/PI_Policies.h"

class ZOT_PI_PolicyFactory : public virtual PortableInterceptor::PolicyFactory,
                             public virtual CORBA::LocalObject {
public:
  // A new policy owned by the caller. Another type: PolicyError
  // BAD_POLICY_TYPE; no short in `value`: BAD_POLICY_VALUE.
  CORBA::Policy_ptr create_policy(CORBA::PolicyType type,
                                  const CORBA::Any &value) override;
};

#endif // ZOT_PI_PI_POLICYFACTORY_H
