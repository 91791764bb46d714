#ifndef ZOT_ORB_CORE_H
#define ZOT_ORB_CORE_H

// The object behind every ORB: it owns the ORB's per-ORB resources and
// finds its collaborators by service name in its own service gestalt.
//
// Only what the basic types and the policies rely on exists so far: the
// ORB id, the gestalt, the resource factory slot, and the three holders of
// ORB-level policies with the lookups through them.

#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Service_Gestalt.h"
#include "zot/Policy.h"

class ZOT_Resource_Factory;
class ZOT_Policy_Manager;
class ZOT_Policy_Set;
class ZOT_Policy_Current;

class ZOT_ORB_Core {
public:
  // Keeps a copy of `orbid` ("" for null) and one counted reference to
  // `gestalt`, in which every service lookup of the core is made. Creates
  // the policy manager, the default policies (ORB scope) and the policy
  // current; one that cannot be made (ENOMEM) stays absent and its level
  // is skipped by the lookups.
  ZOT_ORB_Core(const char *orbid,
               QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt);
  ~ZOT_ORB_Core();

  ZOT_ORB_Core(const ZOT_ORB_Core &) = delete;
  ZOT_ORB_Core &operator=(const ZOT_ORB_Core &) = delete;

  const char *orbid() const { return orbid_; }
  QEL_Service_Gestalt *configuration() const { return config_.get(); }

  // The resource factory service, looked up once and cached; null while
  // none is registered. The lookup by name arrives with the service
  // configurator's typed lookup: until then no factory is found.
  ZOT_Resource_Factory *resource_factory() { return resource_factory_; }

  // The holders of ORB-level policies (null when absent), not duplicated.
  ZOT_Policy_Manager *policy_manager() const { return policy_manager_; }
  ZOT_Policy_Set *get_default_policies() const { return default_policies_; }
  ZOT_Policy_Current *policy_current() const { return policy_current_; }

  // The effective ORB-level policy: the manager's override, else the
  // default policy; the _including_current forms consult the calling
  // thread's overrides first. New references; nil when no level has one.
  CORBA::Policy_ptr get_policy(CORBA::PolicyType type);
  CORBA::Policy_ptr get_policy_including_current(CORBA::PolicyType type);
  CORBA::Policy_ptr get_cached_policy(ZOT_Cached_Policy_Type type);
  CORBA::Policy_ptr
  get_cached_policy_including_current(ZOT_Cached_Policy_Type type);

private:
  ZOT_Policy_Manager *policy_manager_ = nullptr;
  ZOT_Policy_Set *default_policies_ = nullptr;
  ZOT_Policy_Current *policy_current_ = nullptr;
  char *orbid_;
  ZOT_Resource_Factory *resource_factory_ = nullptr;
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> config_;
};

#endif // ZOT_ORB_CORE_H
