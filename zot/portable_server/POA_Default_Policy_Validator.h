#ifndef ZOT_PORTABLE_SERVER_POA_DEFAULT_POLICY_VALIDATOR_H
#define ZOT_PORTABLE_SERVER_POA_DEFAULT_POLICY_VALIDATOR_H

// The link of the ORB's validator chain that knows the seven POA policies:
// it refuses their illegal combinations and accepts their types, and any
// other type for which a policy factory is registered.

#include "zot/policies/Policy_Validator.h"

class ZOT_POA_Default_Policy_Validator : public ZOT_Policy_Validator {
public:
  explicit ZOT_POA_Default_Policy_Validator(ZOT_ORB_Core &orb_core);
  ~ZOT_POA_Default_Policy_Validator() override;

protected:
  // PortableServer::POA::InvalidPolicy (index 0) for the first rule the
  // set breaks.
  void validate_impl(ZOT_Policy_Set &policies) override;
  // Adds nothing.
  void merge_policies_impl(ZOT_Policy_Set &policies) override;
  CORBA::Boolean legal_policy_impl(CORBA::PolicyType type) override;
};

#endif // ZOT_PORTABLE_SERVER_POA_DEFAULT_POLICY_VALIDATOR_H
