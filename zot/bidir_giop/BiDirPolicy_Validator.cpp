/*
 * Turns a bidirectional policy of BOTH, found while a policy set is validated, into a setting of
 * the whole ORB.
 */
#include "zot/bidir_giop/BiDirPolicy_Validator.h"

#include "zot/bidir_giop/BidirectionalPolicy.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Policy_Set.h"

ZOT_BiDirPolicy_Validator::ZOT_BiDirPolicy_Validator(ZOT_ORB_Core &orb_core)
    : ZOT_Policy_Validator(orb_core) {}

void ZOT_BiDirPolicy_Validator::validate_impl(ZOT_Policy_Set &policies) {
  CORBA::Policy_var policy =
      policies.get_cached_policy(ZOT_CACHED_POLICY_BIDIRECTIONAL_GIOP);
  if (CORBA::is_nil(policy.in()))
    return;
  BiDirPolicy::BidirectionalPolicy_var bidir =
      BiDirPolicy::BidirectionalPolicy::_narrow(policy.in());
  // The flag is only raised here, never cleared: after one set with BOTH, a later set with another
  // value leaves the ORB bidirectional.
  if (!CORBA::is_nil(bidir.in()) && bidir->value() == BiDirPolicy::BOTH)
    orb_core().bidir_giop_policy(true);
}

void ZOT_BiDirPolicy_Validator::merge_policies_impl(ZOT_Policy_Set &) {}

CORBA::Boolean
ZOT_BiDirPolicy_Validator::legal_policy_impl(CORBA::PolicyType type) {
  return type == BiDirPolicy::BIDIRECTIONAL_POLICY_TYPE;
}
