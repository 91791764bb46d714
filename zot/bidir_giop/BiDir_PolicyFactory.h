#ifndef ZOT_BIDIR_GIOP_BIDIR_POLICYFACTORY_H
#define ZOT_BIDIR_GIOP_BIDIR_POLICYFACTORY_H

// Makes the bidirectional policy from the unsigned short an application
// hands to ORB::create_policy.

#include "zot/PI/PI_Policies.h"
#include "zot/policies/LocalObject.h"

class ZOT_BiDir_PolicyFactory : public PortableInterceptor::PolicyFactory,
                                public CORBA::LocalObject {
public:
  // Type 37 only (else PolicyError BAD_POLICY_TYPE), from an unsigned
  // short of any value (else BAD_POLICY_VALUE); NO_MEMORY without memory.
  CORBA::Policy_ptr create_policy(CORBA::PolicyType type,
                                  const CORBA::Any &value) override;
};

#endif // ZOT_BIDIR_GIOP_BIDIR_POLICYFACTORY_H
