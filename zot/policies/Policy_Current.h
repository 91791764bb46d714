#ifndef ZOT_POLICY_CURRENT_H
#define ZOT_POLICY_CURRENT_H

// The ORB's CORBA::PolicyCurrent. It has no state: every operation works on
// the calling thread's overrides, which the thread's broker resources
// hold. Those resources are process-wide, so a thread's overrides apply to
// every ORB the thread uses, and no thread sees another's.

#include "zot/policies/LocalObject.h"
#include "zot/policies/PolicyCurrent.h"
#include "zot/policies/Policy_Current_Impl.h"

class ZOT_Policy_Current : public CORBA::PolicyCurrent,
                           public CORBA::LocalObject {
public:
  ZOT_Policy_Current() = default;

  // The thread's overrides; an empty list when the thread's resources
  // cannot be had.
  CORBA::PolicyList *
  get_policy_overrides(const CORBA::PolicyTypeSeq &ts) override;
  // CORBA::NO_MEMORY when the thread's resources cannot be had.
  void set_policy_overrides(const CORBA::PolicyList &policies,
                            CORBA::SetOverrideType set_add) override;

  // Nil when the thread has no such override (or no resources).
  CORBA::Policy_ptr get_policy(CORBA::PolicyType type);
  CORBA::Policy_ptr get_cached_policy(ZOT_Cached_Policy_Type type);

  // Makes `impl` the calling thread's overrides (the caller keeps it) and
  // returns the previous ones, for a second call to put back.
  ZOT_Policy_Current_Impl &implementation(ZOT_Policy_Current_Impl &impl);
  ZOT_Policy_Current_Impl &implementation() const;

protected:
  ~ZOT_Policy_Current() override;
};

#endif // ZOT_POLICY_CURRENT_H
