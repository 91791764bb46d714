/*
 * Turns a set of policy objects into plain field values by narrowing each policy to one POA policy
 * interface after another until one fits.
 */
#include "zot/portable_server/Cached_Policies.h"

#include "zot/portable_server/POA_Policy_Set.h"
#include "zot/portable_server/Policy_Interfaces.h"

namespace ZOT {
namespace Portable_Server {

namespace {

// Stores the value of `policy` when it is an I; the narrowed reference is
// released again.
template <class I, typename V> bool take(CORBA::Policy_ptr policy, V &field) {
  ZOT_Objref_Var_T<I> narrowed = I::_narrow(policy);
  // False leaves the field untouched and lets the caller try the next interface.
  if (narrowed.in() == nullptr)
    return false;
  field = narrowed->value();
  return true;
}

} // namespace

// Nothing is reset first: a field without a policy in the set keeps its earlier value, and of two
// policies of one type the later wins.
void Cached_Policies::update(ZOT_POA_Policy_Set &policy_set) {
  ZOT_Policy_Set &policies = policy_set.policies();
  for (CORBA::ULong i = 0; i < policies.num_policies(); ++i) {
    CORBA::Policy_var policy = policies.get_policy_by_index(i);
    update_policy(policy.in());
  }
}

// The || chain stops at the first match: a LifespanPolicy fails the first narrowing, sets
// lifespan_ and skips the other five.
void Cached_Policies::update_policy(CORBA::Policy_ptr policy) {
  using namespace PortableServer;
  (void)(take<ThreadPolicy>(policy, thread_) ||
         take<LifespanPolicy>(policy, lifespan_) ||
         take<IdUniquenessPolicy>(policy, id_uniqueness_) ||
         take<IdAssignmentPolicy>(policy, id_assignment_) ||
         take<ImplicitActivationPolicy>(policy, implicit_activation_) ||
         take<ServantRetentionPolicy>(policy, servant_retention_) ||
         take<RequestProcessingPolicy>(policy, request_processing_));
}

} // namespace Portable_Server
} // namespace ZOT
