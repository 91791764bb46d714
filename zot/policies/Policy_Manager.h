#ifndef ZOT_POLICY_MANAGER_H
#define ZOT_POLICY_MANAGER_H

// The ORB's CORBA::PolicyManager: the ORB-level overrides (a set of ORB
// scope), read and changed under the manager's mutex from any thread.

#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "zot/policies/LocalObject.h"
#include "zot/policies/PolicyManager.h"
#include "zot/policies/Policy_Set.h"

class ZOT_Policy_Manager : public CORBA::PolicyManager,
                           public CORBA::LocalObject {
public:
  ZOT_Policy_Manager() = default;

  // Null when the mutex cannot be taken.
  CORBA::PolicyList *
  get_policy_overrides(const CORBA::PolicyTypeSeq &ts) override;
  // Nothing when the mutex cannot be taken; the set's exceptions reach the
  // caller after the mutex is released.
  void set_policy_overrides(const CORBA::PolicyList &policies,
                            CORBA::SetOverrideType set_add) override;

  // For the ORB core: new references, nil when absent or when the mutex
  // cannot be taken.
  CORBA::Policy_ptr get_policy(CORBA::PolicyType type);
  CORBA::Policy_ptr get_cached_policy(ZOT_Cached_Policy_Type type);

protected:
  ~ZOT_Policy_Manager() override;

private:
  QEL_Thread_Mutex mutex_;
  ZOT_Policy_Set impl_ QEL_GUARDED_BY(mutex_){ZOT_POLICY_ORB_SCOPE};
};

#endif // ZOT_POLICY_MANAGER_H
