/*
 * Checks the policies held in one policy set and copies some of them out. Validation must first
 * let the ORB core add to the validator's chain, since the chain runs right after; both loops then
 * walk the set by index, each `Policy_var` releasing its reference per turn.
 */
#include "zot/portable_server/POA_Policy_Set.h"

#include "zot/orb/ORB_Core.h"
#include "zot/policies/Policy_Validator.h"
#include "zot/portable_server/POA.h"

ZOT_POA_Policy_Set::ZOT_POA_Policy_Set() : impl_(ZOT_POLICY_POA_SCOPE) {}

ZOT_POA_Policy_Set::~ZOT_POA_Policy_Set() = default;

void ZOT_POA_Policy_Set::validate_policies(ZOT_Policy_Validator &validator,
                                           ZOT_ORB_Core &orb_core) {
  orb_core.load_policy_validators(validator);
  validator.validate(impl_);
  for (CORBA::ULong i = 0; i < impl_.num_policies(); ++i) {
    CORBA::Policy_var policy = impl_.get_policy_by_index(i);
    if (!validator.legal_policy(policy->policy_type()))
      throw PortableServer::POA::InvalidPolicy();
  }
}

void ZOT_POA_Policy_Set::add_client_exposed_fixed_policies(
    CORBA::PolicyList *list) {
  for (CORBA::ULong i = 0; i < impl_.num_policies(); ++i) {
    CORBA::Policy_var policy = impl_.get_policy_by_index(i);
    // The scope is a bit mask, so a policy with further scope bits qualifies too.
    if ((policy->_zot_scope() & ZOT_POLICY_CLIENT_EXPOSED) == 0)
      continue;
    const CORBA::ULong last = list->length();
    // The list grows first, so `last` indexes the new element: length 2 becomes 3 and the copy
    // goes to index 2.
    list->length(last + 1);
    (*list)[last] = policy->copy();
  }
}
