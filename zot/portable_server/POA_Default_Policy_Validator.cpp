/*
 * Checks a POA's policy set for combinations that cannot work together and decides which policy
 * types are acceptable at all. Validation first reads five policies, replacing absent ones with
 * defaults, and then tests the rules in order, so the first broken rule raises and ends the check.
 */
#include "zot/portable_server/POA_Default_Policy_Validator.h"

#include "zot/orb/ORB_Core.h"
#include "zot/policies/PolicyFactory_Registry_Adapter.h"
#include "zot/policies/Policy_Set.h"
#include "zot/portable_server/POA.h"

namespace {

// The value of the policy in `slot`. The object adapter fills every POA
// set from the default set, but a set that lacks one gets the default
// value rather than a call through a nil reference.
template <class I, typename V>
V value_in(const ZOT_Policy_Set &policies, ZOT_Cached_Policy_Type slot,
           V absent) {
  // Both holders release their references on return. Narrowing a nil policy gives nil, which leads
  // to `absent` below.
  CORBA::Policy_var policy = policies.get_cached_policy(slot);
  ZOT_Objref_Var_T<I> narrowed = I::_narrow(policy.in());
  return narrowed.in() != nullptr ? narrowed->value() : absent;
}

void refuse_unless(bool legal) {
  if (!legal)
    throw PortableServer::POA::InvalidPolicy();
}

} // namespace

ZOT_POA_Default_Policy_Validator::ZOT_POA_Default_Policy_Validator(
    ZOT_ORB_Core &orb_core)
    : ZOT_Policy_Validator(orb_core) {}

ZOT_POA_Default_Policy_Validator::~ZOT_POA_Default_Policy_Validator() = default;

void ZOT_POA_Default_Policy_Validator::validate_impl(ZOT_Policy_Set &policies) {
  using namespace PortableServer;
  // An empty set reads as RETAIN, USE_ACTIVE_OBJECT_MAP_ONLY, UNIQUE_ID, NO_IMPLICIT_ACTIVATION
  // and SYSTEM_ID, which passes every rule below.
  const ServantRetentionPolicyValue retention =
      value_in<ServantRetentionPolicy>(
          policies, ZOT_CACHED_POLICY_SERVANT_RETENTION, RETAIN);
  const RequestProcessingPolicyValue processing =
      value_in<RequestProcessingPolicy>(policies,
                                        ZOT_CACHED_POLICY_REQUEST_PROCESSING,
                                        USE_ACTIVE_OBJECT_MAP_ONLY);
  const IdUniquenessPolicyValue uniqueness = value_in<IdUniquenessPolicy>(
      policies, ZOT_CACHED_POLICY_ID_UNIQUENESS, UNIQUE_ID);
  const ImplicitActivationPolicyValue activation =
      value_in<ImplicitActivationPolicy>(policies,
                                         ZOT_CACHED_POLICY_IMPLICIT_ACTIVATION,
                                         NO_IMPLICIT_ACTIVATION);
  const IdAssignmentPolicyValue assignment = value_in<IdAssignmentPolicy>(
      policies, ZOT_CACHED_POLICY_ID_ASSIGNMENT, SYSTEM_ID);

  // Without retention there is no active object map to find a servant in. A set holding just
  // NON_RETAIN is refused, since its processing defaults to USE_ACTIVE_OBJECT_MAP_ONLY.
  if (retention == NON_RETAIN)
    refuse_unless(processing == USE_DEFAULT_SERVANT ||
                  processing == USE_SERVANT_MANAGER);
  else if (processing == USE_ACTIVE_OBJECT_MAP_ONLY)
    refuse_unless(retention == RETAIN);
  // One default servant stands for many ids, so USE_DEFAULT_SERVANT without an explicit
  // MULTIPLE_ID fails on the UNIQUE_ID default.
  if (processing == USE_DEFAULT_SERVANT)
    refuse_unless(uniqueness == MULTIPLE_ID);
  // Implicit activation has no caller to supply an id and must record the servant, hence both
  // conditions.
  if (activation == IMPLICIT_ACTIVATION)
    refuse_unless(assignment == SYSTEM_ID && retention == RETAIN);
}

void ZOT_POA_Default_Policy_Validator::merge_policies_impl(ZOT_Policy_Set &) {}

CORBA::Boolean
ZOT_POA_Default_Policy_Validator::legal_policy_impl(CORBA::PolicyType type) {
  // The seven POA policy types.
  if (type >= 16 && type <= 22)
    return true;
  // Taken under the core lock, asked after it is released.
  ZOT::PolicyFactory_Registry_Adapter *const registry =
      orb_core().policy_factory_registry_locked();
  // A type such as 23 is accepted when a factory exists for it; with no registry it is refused.
  return registry != nullptr && registry->factory_exists(type);
}
