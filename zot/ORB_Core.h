#ifndef ZOT_ORB_CORE_H
#define ZOT_ORB_CORE_H

// The object behind every ORB: it owns the ORB's per-ORB resources and
// finds its collaborators by service name in its own service gestalt.
//
// Built so far: what the basic types, the policies and the GIOP layer rely
// on: the ORB id, the gestalt, the resource factory slot, the three holders
// of ORB-level policies with the lookups through them, the ORB parameters,
// the output CDR allocators, the fragmentation strategy of a connection,
// the object-key table and the service-context registry.

#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Service_Gestalt.h"
#include "zot/Cleanup_Func_Registry.h"
#include "zot/ORB_Parameters.h"
#include "zot/ObjectKey_Table.h"
#include "zot/Policy.h"
#include "zot/Service_Context_Registry.h"

class QEL_Allocator;
class ZOT_GIOP_Fragmentation_Strategy;
class ZOT_Resource_Factory;
class ZOT_Policy_Manager;
class ZOT_Policy_Set;
class ZOT_Policy_Current;
class ZOT_Transport;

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

  ZOT_ORB_Parameters *orb_params() { return &orb_params_; }

  // The allocators of the output CDR streams of the calling thread's lane.
  // They belong to the thread-lane resources; until those exist, null: the
  // framework's defaults.
  QEL_Allocator *output_cdr_buffer_allocator() { return nullptr; }
  QEL_Allocator *output_cdr_dblock_allocator() { return nullptr; }
  QEL_Allocator *output_cdr_msgblock_allocator() { return nullptr; }

  // A new strategy for `transport`, owned by the caller: the resource
  // factory's for the ORB's maximum message size; null without a factory.
  ZOT_GIOP_Fragmentation_Strategy *
  fragmentation_strategy(ZOT_Transport *transport);

  // The table through which the profiles of this ORB share equal keys.
  ZOT::ObjectKey_Table &object_key_table() { return object_key_table_; }

  // The handlers of service contexts, by context id.
  ZOT_Service_Context_Registry &service_context_registry() {
    return service_context_registry_;
  }

  // The functions that destroy the per-thread slot objects, by slot.
  int add_tss_cleanup_func(QEL_CLEANUP_FUNC cleanup, size_t &slot_id) {
    return tss_cleanup_funcs_.register_cleanup_function(cleanup, slot_id);
  }
  // Destroys a thread's slot objects through those functions.
  void tss_cleanup(QEL_Array_Base<void *> &ts_objects) {
    tss_cleanup_funcs_.cleanup(ts_objects);
  }

private:
  ZOT_Policy_Manager *policy_manager_ = nullptr;
  ZOT_Policy_Set *default_policies_ = nullptr;
  ZOT_Policy_Current *policy_current_ = nullptr;
  char *orbid_;
  ZOT_Resource_Factory *resource_factory_ = nullptr;
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> config_;
  ZOT_ORB_Parameters orb_params_;
  ZOT::ObjectKey_Table object_key_table_;
  ZOT_Service_Context_Registry service_context_registry_;
  ZOT_Cleanup_Func_Registry tss_cleanup_funcs_;
};

#endif // ZOT_ORB_CORE_H
