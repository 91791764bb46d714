#ifndef ZOT_POLICY_CURRENT_IMPL_H
#define ZOT_POLICY_CURRENT_IMPL_H

// The policy overrides of one thread (a set of thread scope). The thread's
// broker resources hold one from the start; ZOT_Policy_Current works on
// the one in use.

#include "zot/policies/Policy_Set.h"

class ZOT_Policy_Current_Impl {
public:
  ZOT_Policy_Current_Impl() : manager_impl_(ZOT_POLICY_THREAD_SCOPE) {}

  ZOT_Policy_Current_Impl(const ZOT_Policy_Current_Impl &) = delete;
  ZOT_Policy_Current_Impl &operator=(const ZOT_Policy_Current_Impl &) = delete;

  CORBA::PolicyList *get_policy_overrides(const CORBA::PolicyTypeSeq &ts) {
    return manager_impl_.get_policy_overrides(ts);
  }
  void set_policy_overrides(const CORBA::PolicyList &policies,
                            CORBA::SetOverrideType set_add) {
    manager_impl_.set_policy_overrides(policies, set_add);
  }
  CORBA::Policy_ptr get_policy(CORBA::PolicyType type) {
    return manager_impl_.get_policy(type);
  }
  CORBA::Policy_ptr get_cached_policy(ZOT_Cached_Policy_Type type) const {
    return manager_impl_.get_cached_policy(type);
  }

private:
  ZOT_Policy_Set manager_impl_;
};

namespace ZOT {

// The calling thread's slot of the overrides in use, in the broker's
// per-thread record; null when the record cannot be made. The record
// belongs to the ORB core, above the policies, and defines this.
ZOT_Policy_Current_Impl **thread_policy_current();

} // namespace ZOT

#endif // ZOT_POLICY_CURRENT_IMPL_H
