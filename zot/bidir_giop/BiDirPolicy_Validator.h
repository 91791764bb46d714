#ifndef ZOT_BIDIR_GIOP_BIDIRPOLICY_VALIDATOR_H
#define ZOT_BIDIR_GIOP_BIDIRPOLICY_VALIDATOR_H

// Turns the ORB's bidirectional GIOP on when a POA's policies ask for it
// (the bidirectional policy BOTH); nothing turns it off again.

#include "zot/policies/Policy_Validator.h"

class ZOT_BiDirPolicy_Validator : public ZOT_Policy_Validator {
public:
  explicit ZOT_BiDirPolicy_Validator(ZOT_ORB_Core &orb_core);

protected:
  void validate_impl(ZOT_Policy_Set &policies) override;
  // Nothing to add to a set.
  void merge_policies_impl(ZOT_Policy_Set &policies) override;
  // The bidirectional policy's type only.
  CORBA::Boolean legal_policy_impl(CORBA::PolicyType type) override;
};

#endif // ZOT_BIDIR_GIOP_BIDIRPOLICY_VALIDATOR_H
