/*
 * Puts a mutex around the ORB-level policy set: each operation takes the lock, gives up with null
 * or no change when that fails, and otherwise forwards to the set.
 */
#include "zot/policies/Policy_Manager.h"

#include "qel/Guard_T.h"

ZOT_Policy_Manager::~ZOT_Policy_Manager() = default;

CORBA::PolicyList *
ZOT_Policy_Manager::get_policy_overrides(const CORBA::PolicyTypeSeq &ts) {
  QEL_Guard<QEL_Thread_Mutex> guard(mutex_);
  if (!guard.locked())
    return nullptr;
  return impl_.get_policy_overrides(ts);
}

void ZOT_Policy_Manager::set_policy_overrides(const CORBA::PolicyList &policies,
                                              CORBA::SetOverrideType set_add) {
  QEL_Guard<QEL_Thread_Mutex> guard(mutex_);
  if (!guard.locked())
    return;
  impl_.set_policy_overrides(policies, set_add);
}

// The set makes the new reference while the lock is held, so a concurrent override change cannot
// release the policy between lookup and return.
CORBA::Policy_ptr ZOT_Policy_Manager::get_policy(CORBA::PolicyType type) {
  QEL_Guard<QEL_Thread_Mutex> guard(mutex_);
  if (!guard.locked())
    return nullptr;
  return impl_.get_policy(type);
}

CORBA::Policy_ptr
ZOT_Policy_Manager::get_cached_policy(ZOT_Cached_Policy_Type type) {
  QEL_Guard<QEL_Thread_Mutex> guard(mutex_);
  if (!guard.locked())
    return nullptr;
  return impl_.get_cached_policy(type);
}
