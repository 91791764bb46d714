#ifndef ZOT_ORB_CORE_H
#define ZOT_ORB_CORE_H

// The object behind every ORB: it owns the ORB's per-ORB resources, runs
// its event loop, shuts it down once, and finds its collaborators by
// service name in its own service gestalt (looked up on first use and
// cached; service objects belong to the gestalt and are never deleted
// here).
//
// Reference counted: the ORB table and ZOT_ORB_Core_Auto_Ptr hold
// references; the last release runs fini(), which deletes the core.
//
// A core is made shut down; init() reads the "-ORB" options, builds the
// run-time parts (parsers, reactor, strategies, the ORB object, code sets,
// protocol factories) and lets it run.

#include <atomic>
#include <memory>

#include "qel/Array_Map.h"
#include "qel/Condition_T.h"
#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Service_Gestalt.h"
#include "qel/TSS_T.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Manager.h"
#include "qel/Thread_Mutex.h"
#include "qel/Time_Value.h"
#include "zot/orb/Adapter_Registry.h"
#include "zot/sequences/Basic_Sequences.h"
#include "zot/orb/Cleanup_Func_Registry.h"
#include "zot/orb/Fault_Tolerance_Service.h"
#include "zot/standard/IOP.h"
#include "zot/orb/ORB_Core_TSS_Resources.h"
#include "zot/orb/ORB_Parameters.h"
#include "zot/orb/ObjectKey_Table.h"
#include "zot/orb/Object_Ref_Table.h"
#include "zot/orb/Parser_Registry.h"
#include "zot/policies/Object.h"
#include "zot/policies/Policy.h"
#include "zot/orb/Service_Context_Registry.h"

class QEL_Allocator;
class QEL_Reactor;
class ZOT_Client_Strategy_Factory;
class ZOT_Codeset_Manager;
class ZOT_Collocation_Resolver;
class ZOT_Connector_Registry;
class ZOT_Endpoint_Selector_Factory;
class ZOT_Flushing_Strategy;
class ZOT_GIOP_Fragmentation_Strategy;
class ZOT_LF_Strategy;
class ZOT_Leader_Follower;
class ZOT_MMAP_Allocator;
class ZOT_Network_Priority_Protocols_Hooks;
class ZOT_Policy_Current;
class ZOT_Policy_Manager;
class ZOT_Protocol_Item;
class ZOT_Protocols_Hooks;
class ZOT_Policy_Set;
class ZOT_Resource_Factory;
class ZOT_Server_Strategy_Factory;
class ZOT_Stub_Factory;
class ZOT_Thread_Lane_Resources;
class ZOT_Thread_Lane_Resources_Manager;
class ZOT_Transport;
class QEL_Data_Block;
template <class T> class QEL_Unbounded_Set;
class QEL_Lock;
class ZOT_Adapter;
class ZOT_BiDir_Adapter;
class ZOT_MProfile;
class ZOT_Policy_Validator;
class ZOT_Profile;
class ZOT_Request_Dispatcher;
class ZOT_IORInterceptor_Adapter;
class ZOT_Valuetype_Adapter;
class ZOT_ZIOP_Adapter;
class ZOT_ORB_Core_Static_Resources;

namespace ZOT {
class ClientRequestInterceptor_Adapter;
class ServerRequestInterceptor_Adapter;
class Flush_Transport_Queueing_Strategy;
class ORBInitializer_Registry_Adapter;
class Transport_Queueing_Strategy;
class GUIResource_Factory;
class PolicyFactory_Registry_Adapter;
} // namespace ZOT

namespace PortableInterceptor {
class ClientRequestInterceptor;
class IORInterceptor;
} // namespace PortableInterceptor

namespace CORBA {
class ValueFactoryBase;
typedef ValueFactoryBase *ValueFactory;
} // namespace CORBA

namespace CORBA {
class ORB;
typedef ORB *ORB_ptr;
} // namespace CORBA

class ZOT_ORB_Core {
public:
  // Keeps a copy of `orbid` ("" for null) and one counted reference to
  // `gestalt`, in which every service lookup of the core is made. Makes the
  // policy manager, the default policies (ORB scope) and the policy
  // current; when one of them cannot be made the constructor raises
  // CORBA::NO_MEMORY (location 0, ENOMEM): no core is half made.
  ZOT_ORB_Core(const char *orbid,
               QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt);
  // Deletes the owned parts, then closes the gestalt's services (which
  // takes the static object lock: never delete a core under the ORB
  // table's lock).
  ~ZOT_ORB_Core();

  ZOT_ORB_Core(const ZOT_ORB_Core &) = delete;
  ZOT_ORB_Core &operator=(const ZOT_ORB_Core &) = delete;

  const char *orbid() const { return orbid_.get(); }

  // Start-up, once, before the core is bound in the ORB table: consumes
  // the "-ORB" options of argv (the words left for the application stay at
  // its front in their order, argc counts them), stores their settings in
  // the parameters and the core, builds the run-time parts and clears the
  // shut-down flag. 0 on success; every failure is a CORBA system
  // exception (BAD_PARAM for a malformed or unknown option, INTERNAL when
  // the core lock cannot be taken, INITIALIZE or INTERNAL for a part that
  // cannot be had) and leaves the core shut down. Options applied "at
  // once" stay applied; the others take effect only with the whole list.
  int init(int &argc, char *argv[]);
  // Adds the ';'-separated endpoints to the lane; CORBA::BAD_PARAM (with
  // an error line) when one of them is invalid. 0 otherwise.
  int set_endpoint_helper(const ZOT_ORB_Parameters::String &lane,
                          const ZOT_ORB_Parameters::String &endpoints);
  // Gives the fault-tolerance extension, if one is loaded, this core.
  void services_callbacks_init();
  QEL_Service_Gestalt *configuration() const { return config_.get(); }

  // Reference counting. _decr_refcnt runs fini() when the count reaches 0
  // and returns the new count.
  CORBA::ULong _incr_refcnt() {
    return refcount_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  CORBA::ULong _decr_refcnt();
  CORBA::ULong _refcount() const {
    return refcount_.load(std::memory_order_acquire);
  }

  // The event loop. perform_work non-zero makes one pass. Returns -1 when
  // the reactor fails, 0 when the time-out ran out (or the leader/follower
  // strategy answered ETIME), else the last pass's result (1 when the ORB
  // was already shut down).
  int run(QEL_Time_Value *tv, int perform_work);
  // CORBA::BAD_INV_ORDER (OMG minor 4) once the ORB was shut down.
  void check_shutdown();
  bool has_shutdown() const {
    return has_shutdown_.load(std::memory_order_acquire);
  }
  // Once: closes the adapters, ends the event loops, closes the
  // transports, cancels the core's threads and drops the references it
  // holds. From any thread, also from an upcall.
  void shutdown(bool wait_for_completion);
  // shutdown(true), the interceptors destroyed, the calling thread's
  // resources finalised, and the core unbound from the ORB table, once
  // every other thread has left run(). From a thread inside run() (an
  // upcall) it would free what that thread still uses: CORBA::BAD_INV_ORDER
  // (OMG minor 3), and nothing is done. Calls of other threads may still
  // be in flight: it frees nothing they use (they hold the core through
  // their stubs, and what they took of it stays until the core goes).
  void destroy();
  // Run with the last reference: shuts down (a CORBA exception is printed),
  // waits for the core's threads, drops the cached objects and deletes the
  // core. Always 0.
  int fini();

  // The default ORB's core, making one (id "") when the process has none;
  // null when it cannot be made.
  friend ZOT_ORB_Core *ZOT_ORB_Core_instance();

  // Default services, looked up in the core's gestalt (then the process's)
  // on first use; a miss is cached too. Null when none is registered.
  ZOT_Resource_Factory *resource_factory();
  ZOT_Client_Strategy_Factory *client_factory();
  ZOT_Server_Strategy_Factory *server_factory();
  ZOT_Stub_Factory *stub_factory();
  ZOT_Endpoint_Selector_Factory *endpoint_selector_factory();
  ZOT_Collocation_Resolver *collocation_resolver();
  ZOT_ZIOP_Adapter *ziop_adapter_i();

  // The optional objects their loaders make (each loaded by processing one
  // fixed directive when its loader is not registered yet). The resolve
  // operations leave the object nil when no loader can be found, except
  // the TypeCode factory's, which logs and raises CORBA::ORB::InvalidName.
  // Callers hold the core lock and check the object first.
  enum Optional_Object {
    TYPECODE_FACTORY,
    CODEC_FACTORY,
    COMPRESSION_MANAGER,
    DYNANY_FACTORY,
    IOR_MANIPULATION,
    IOR_TABLE,
    ASYNC_IOR_TABLE,
    MONITOR,
    OPTIONAL_OBJECTS
  };
  // The object (not duplicated), nil while none was made.
  CORBA::Object_ptr optional_object(Optional_Object which) const {
    return optional_objects_[which];
  }
  void resolve_typecodefactory_i();
  void resolve_codecfactory_i();
  void resolve_compression_manager_i();
  void resolve_dynanyfactory_i();
  void resolve_iormanipulation_i();
  void resolve_monitor_i();
  // Adapters whose root object is the table: inserted in the registry.
  void resolve_ior_table_i();
  void resolve_async_ior_table_i();
  // The POA current and the PI current (not duplicated; nil for none).
  void resolve_poa_current_i();
  CORBA::Object_ptr poa_current() const { return poa_current_.in(); }
  // Made once, under the core lock; read without it by every call.
  void resolve_picurrent_i();
  CORBA::Object_ptr pi_current() const {
    return pi_current_.load(std::memory_order_acquire);
  }
  // The policy factory registry, made through "PolicyFactory_Loader" and
  // owned; null when the library cannot be loaded.
  ZOT::PolicyFactory_Registry_Adapter *policy_factory_registry_i();
  ZOT::PolicyFactory_Registry_Adapter *policy_factory_registry() const {
    return policy_factory_registry_.get();
  }
  // The cached registry, made on first use under the core lock; null when
  // the lock cannot be taken or the library cannot be loaded.
  ZOT::PolicyFactory_Registry_Adapter *policy_factory_registry_locked();
  // The portable interceptor library's initializer registry (a service
  // object, loaded by its directive on a miss); null when there is none.
  ZOT::ORBInitializer_Registry_Adapter *orbinitializer_registry_i();
  ZOT::ORBInitializer_Registry_Adapter *orbinitializer_registry() const {
    return orbinitializer_registry_;
  }

  // A new reference to the root POA, made by the object adapter factory
  // (loaded through the parameters' directive) on the first call; nil
  // when no factory can be found.
  CORBA::Object_ptr root_poa();
  // The registry's adapter named "RootPOA" (not owned), or null.
  ZOT_Adapter *poa_adapter();

  // The interceptor adapters, made by their factory services on first use
  // and owned by the core; null when none is registered.
  ZOT::ClientRequestInterceptor_Adapter *clientrequestinterceptor_adapter_i();
  // The same for an invocation, but a miss is remembered: calls without
  // the interceptor library look no factory up under the lock. An adapter
  // that adding an interceptor makes later is seen all the same.
  ZOT::ClientRequestInterceptor_Adapter *
  clientrequestinterceptor_adapter_for_call();
  ZOT::ServerRequestInterceptor_Adapter *serverrequestinterceptor_adapter_i();
  // The same for a request being served, a miss remembered as above.
  ZOT::ServerRequestInterceptor_Adapter *
  serverrequestinterceptor_adapter_for_call();
  ZOT_IORInterceptor_Adapter *ior_interceptor_adapter();
  // Hand the interceptor to its adapter; without one an error is logged
  // and CORBA::INTERNAL raised.
  void add_interceptor(PortableInterceptor::ClientRequestInterceptor *i);
  void add_interceptor(PortableInterceptor::ClientRequestInterceptor *i,
                       const CORBA::PolicyList &policies);
  void add_interceptor(PortableInterceptor::IORInterceptor *i);

  // The valuetype adapter (made by the factory service named in the static
  // resources, found in the calling thread's gestalt); CORBA::INTERNAL
  // when there is none. Owned until shutdown.
  ZOT_Valuetype_Adapter *valuetype_adapter();
  // The factory registered before under the id, or null; -1 from the
  // adapter raises CORBA::MARSHAL.
  CORBA::ValueFactory register_value_factory(const char *repository_id,
                                             CORBA::ValueFactory factory);
  void unregister_value_factory(const char *repository_id);
  CORBA::ValueFactory lookup_value_factory(const char *repository_id);

  // The calling thread's GUI resource factory (owned by the thread's
  // record); the setter deletes the previous one.
  static void set_gui_resource_factory(ZOT::GUIResource_Factory *factory);
  static ZOT::GUIResource_Factory *gui_resource_factory();

  // The names in the calling thread's gestalt's static resources; a null
  // name changes nothing.
  static void set_resource_factory(const char *name);
  static void set_network_priority_protocols_hooks(const char *name);
  static void dynamic_adapter_name(const char *name);
  static const char *dynamic_adapter_name();
  static void ifr_client_adapter_name(const char *name);
  static const char *ifr_client_adapter_name();
  static void typecodefactory_adapter_name(const char *name);
  static const char *typecodefactory_adapter_name();
  static void iorinterceptor_adapter_factory_name(const char *name);
  static const char *iorinterceptor_adapter_factory_name();
  static void valuetype_adapter_factory_name(const char *name);
  static const char *valuetype_adapter_factory_name();

  // Stubs and object references.
  // A new stub from the stub factory; its failures propagate.
  ZOT_Stub *create_stub(const char *type_id, const ZOT_MProfile &profiles);
  // The same after giving each profile the (non-null) policies; the new
  // stub's profiles take the list over.
  ZOT_Stub *create_stub_object(ZOT_MProfile &profiles, const char *type_id,
                               CORBA::PolicyList *policies);
  // The first ORB of the process (in table order) that serves the stub's
  // base profiles makes a collocated object through its adapters; else a
  // plain reference that takes the stub's reference over. Null when the
  // table cannot be locked or (ENOMEM) the object cannot be made.
  CORBA::Object_ptr create_object(ZOT_Stub *stub);
  // Sets a stub up for collocation the same way; 0 when it is remote.
  CORBA::Long initialize_object(ZOT_Stub *stub, CORBA::Object_ptr obj);
  CORBA::Long reinitialize_object(ZOT_Stub *stub);
  CORBA::Long initialize_object_i(ZOT_Stub *stub, const ZOT_MProfile &profiles);
  // Non-zero when one of `profiles` names an endpoint of this ORB.
  int is_collocated(const ZOT_MProfile &profiles);
  // Whether `other` serves `profiles` for calls made through this ORB: the
  // serving ORB's collocation settings decide.
  bool is_collocation_enabled(ZOT_ORB_Core *other,
                              const ZOT_MProfile &profiles);

  // Per-invocation hooks.
  typedef void (*Sync_Scope_Hook)(ZOT_ORB_Core *, ZOT_Stub *, bool &has_scope,
                                  CORBA::Short &scope);
  typedef void (*Timeout_Hook)(ZOT_ORB_Core *, ZOT_Stub *, bool &has_timeout,
                               QEL_Time_Value &timeout);
  // The core's default sync scope (1 without a core).
  static void default_sync_scope_hook(ZOT_ORB_Core *core, ZOT_Stub *stub,
                                      bool &has_scope, CORBA::Short &scope);
  void call_sync_scope_hook(ZOT_Stub *stub, bool &has_scope,
                            CORBA::Short &scope);
  void install_sync_scope_hook(Sync_Scope_Hook hook) {
    sync_scope_hook_ = hook;
  }
  void default_sync_scope(CORBA::Short scope) { default_sync_scope_ = scope; }
  void call_timeout_hook(ZOT_Stub *stub, bool &has_timeout,
                         QEL_Time_Value &timeout);
  void install_timeout_hook(Timeout_Hook hook) { timeout_hook_ = hook; }
  // Registers a connection-timeout hook in the calling thread's gestalt's
  // static resources: the first is the primary, a different second the
  // alternate; later ones change nothing.
  static void connection_timeout_hook(Timeout_Hook hook);
  // The primary hook's time-out, or the alternate's when that is smaller
  // but positive, or the alternate's alone when the primary gave none.
  void connection_timeout(ZOT_Stub *stub, bool &has_timeout,
                          QEL_Time_Value &timeout);
  // The static resources of the thread's current gestalt; those of the
  // core's own (current inside every invocation) are looked up once.
  ZOT_ORB_Core_Static_Resources *current_static_resources();

  // How a stub's oneways are queued for its sync scope: 0 eager buffering,
  // 1 to 3 flush, -2 delayed buffering (the buffering strategies only when
  // an extension installed them); null for any other scope. Not owned by
  // the caller.
  ZOT::Transport_Queueing_Strategy *
  get_transport_queueing_strategy(ZOT_Stub *stub, CORBA::Short &scope);

  // A new data block of `size` bytes for incoming CDR data, locked when
  // the resource factory asks for locked blocks; null with ENOMEM.
  QEL_Data_Block *create_input_cdr_data_block(size_t size);
  static QEL_Data_Block *create_data_block_i(size_t size,
                                             QEL_Allocator *buffer_allocator,
                                             QEL_Allocator *dblock_allocator,
                                             QEL_Lock *lock);

  // Without fault-tolerance callbacks: CORBA::COMM_FAILURE (location
  // 0x300 with the current errno, COMPLETED_MAYBE), and status 5 (the
  // invocation failed).
  int service_raise_comm_failure(IOP::ServiceContextList &contexts,
                                 ZOT_Profile *profile);
  int service_raise_transient_failure(IOP::ServiceContextList &contexts,
                                      ZOT_Profile *profile);

  // The validators of the bidirectional GIOP library (looked up once) and
  // of a ZIOP adapter already found.
  void load_policy_validators(ZOT_Policy_Validator &validator);

  // The lane manager, made by the factory named in the parameters on first
  // use and owned; null while no such factory is registered. Asked
  // several times a call: the made manager is read here, without a call.
  ZOT_Thread_Lane_Resources_Manager *thread_lane_resources_manager() {
    ZOT_Thread_Lane_Resources_Manager *const manager =
        thread_lane_resources_manager_.load(std::memory_order_acquire);
    return manager != nullptr ? manager : make_thread_lane_resources_manager();
  }

  // The calling thread's lane and what it holds; null without a lane
  // manager.
  ZOT_Thread_Lane_Resources *lane_resources();
  ZOT_Leader_Follower *leader_follower();
  QEL_Reactor *reactor();
  ZOT_LF_Strategy *lf_strategy();
  // The connectors of the calling thread's lane; null without a lane.
  ZOT_Connector_Registry *connector_registry();

  // The holders of ORB-level policies, not duplicated.
  ZOT_Policy_Manager *policy_manager() const { return policy_manager_.get(); }
  ZOT_Policy_Set *get_default_policies() const {
    return default_policies_.get();
  }
  ZOT_Policy_Current *policy_current() const { return policy_current_.get(); }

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
  // The buffers come from the lane's memory-mapped allocator when the
  // resource factory chose it ("-ORBOutputCDRAllocator" "mmap"), so that
  // the transport can send them with sendfile; everything else is null:
  // the framework's defaults.
  QEL_Allocator *output_cdr_buffer_allocator();
  ZOT_MMAP_Allocator *output_cdr_mmap_allocator();
  QEL_Allocator *output_cdr_dblock_allocator() { return nullptr; }
  QEL_Allocator *output_cdr_msgblock_allocator() { return nullptr; }

  // A new strategy for `transport`, owned by the caller: the resource
  // factory's for the ORB's maximum message size; null without a factory.
  ZOT_GIOP_Fragmentation_Strategy *
  fragmentation_strategy(ZOT_Transport *transport);

  // The references registered by name, and the "-ORBInitRef" URLs by
  // object id.
  ZOT_Object_Ref_Table &object_ref_table() { return object_ref_table_; }
  typedef QEL_Array_Map<ZOT_ORB_Parameters::String, ZOT_ORB_Parameters::String,
                        ZOT_ORB_Parameters::String_Equal>
      InitRefMap;
  InitRefMap &init_ref_map() { return init_ref_map_; }

  // A new list (the caller's) of the names resolve_initial_references
  // knows: the fourteen fixed ones, the registered references, then the
  // "-ORBInitRef" ids. CORBA::NO_MEMORY when it cannot be made.
  CORBA::ORB_ObjectIdList *list_initial_references();
  // The "-ORBDefaultInitRef" rule: a new reference to `name` under the
  // default initial reference (its URL, a key delimiter when it has none
  // at its end, then the name), or nil when there is no default. The
  // conversion's exceptions propagate.
  CORBA::Object_ptr resolve_rir(const char *name);
  // A new reference to the implementation repository ("ImplRepoService"),
  // resolved once and kept until shutdown; nil when the ORB does not use
  // one or it cannot be resolved. Never raises.
  CORBA::Object_ptr implrepo_service();

  // The table through which the profiles of this ORB share equal keys.
  ZOT::ObjectKey_Table &object_key_table() { return object_key_table_; }

  // The handlers of service contexts, by context id.
  ZOT_Service_Context_Registry &service_context_registry() {
    return service_context_registry_;
  }

  // Whether some POA of this ORB took the bidirectional policy BOTH: set
  // by its validator while POAs are made, read by every request being
  // sent and every listen-point list received; never cleared.
  bool bidir_giop_policy() const {
    return bidir_giop_policy_.load(std::memory_order_acquire);
  }
  void bidir_giop_policy(bool on) {
    bidir_giop_policy_.store(on, std::memory_order_release);
  }

  ZOT_Adapter_Registry &adapter_registry() { return adapter_registry_; }
  // The step between the GIOP layer and the object adapters; replacing it
  // deletes the previous one. Not to be replaced while requests run.
  ZOT_Request_Dispatcher *request_dispatcher() const {
    return request_dispatcher_.get();
  }
  void request_dispatcher(ZOT_Request_Dispatcher *dispatcher);
  // The object-URL parsers, opened by start-up.
  ZOT_Parser_Registry &parser_registry() { return parser_registry_; }
  QEL_Thread_Manager *thr_mgr() { return &thr_mgr_; }
  ZOT_Fault_Tolerance_Service &fault_tolerance_service() { return ft_service_; }

  // The ORB object (not duplicated); null until start-up made it.
  CORBA::ORB_ptr orb() const { return orb_; }

  // The core lock, which guards the lazily made objects initial references
  // and start-up fetch (the initializer registry, the loaded objects).
  QEL_Thread_Mutex &lock() QEL_RETURN_CAPABILITY(lock_) { return lock_; }

  // Collocation settings ("-ORBCollocation", "-ORBCollocationStrategy").
  bool optimize_collocation_objects() const { return opt_for_collocation_; }
  void optimize_collocation_objects(bool enabled) {
    opt_for_collocation_ = enabled;
  }
  bool use_global_collocation() const { return use_global_collocation_; }
  void use_global_collocation(bool global) { use_global_collocation_ = global; }
  int get_collocation_strategy() const { return collocation_strategy_; }

  // The functions that destroy the per-thread slot objects, by slot.
  int add_tss_cleanup_func(QEL_CLEANUP_FUNC cleanup, size_t &slot_id) {
    return tss_cleanup_funcs_.register_cleanup_function(cleanup, slot_id);
  }
  // Destroys a thread's slot objects through those functions.
  void tss_cleanup(QEL_Array_Base<void *> &ts_objects) {
    tss_cleanup_funcs_.cleanup(ts_objects);
  }
  // The calling thread's record for this core (made on first use; null
  // when it cannot be made).
  ZOT_ORB_Core_TSS_Resources *get_tss_resources() {
    return tss_resources_.ts_get();
  }
  // The calling thread's object in `slot_id`: null beyond its array or
  // without a record.
  void *get_tss_resource(size_t slot_id);
  // Stores `object` in the calling thread's `slot_id` (skipped slots
  // null) so that the slot's clean-up function gets it when the thread's
  // record goes: 0, or -1 with EINVAL for a slot without a clean-up
  // function, ENOMEM when the array cannot grow.
  int set_tss_resource(size_t slot_id, void *object);

  // Start-up's last step: the core runs from here on.
  void mark_running() { has_shutdown_.store(false, std::memory_order_release); }

  // What start-up set from the options and the environment.
  int use_implrepo() const { return use_implrepo_; }
  int imr_endpoints_in_ior() const { return imr_endpoints_in_ior_; }
  const char *server_id() const { return server_id_.c_str(); }
  bool use_local_memory_pool() const { return use_local_memory_pool_; }
  bool ft_send_extended_sc() const { return ft_send_extended_sc_; }
  // Whether connection threads are given a time-out, and which.
  int thread_per_connection_timeout(QEL_Time_Value &timeout) const {
    timeout = thread_per_connection_timeout_;
    return thread_per_connection_use_timeout_;
  }
  // The resource factory's protocol list (not owned); null before start-up.
  QEL_Unbounded_Set<ZOT_Protocol_Item *> *protocol_factories() const {
    return protocol_factories_;
  }
  ZOT_Protocols_Hooks *get_protocols_hooks() const { return protocols_hooks_; }
  ZOT_Network_Priority_Protocols_Hooks *
  get_network_priority_protocols_hooks() const {
    return network_priority_protocols_hooks_;
  }
  ZOT_Codeset_Manager *codeset_manager() const {
    return codeset_manager_.get();
  }
  ZOT_Flushing_Strategy *flushing_strategy() const {
    return flushing_strategy_.get();
  }
  CORBA::Short default_sync_scope() const { return default_sync_scope_; }

private:
  // thread_lane_resources_manager()'s first call: makes the manager.
  ZOT_Thread_Lane_Resources_Manager *make_thread_lane_resources_manager();

  // A service pointer found on first use; a miss is remembered too. Two
  // first lookups may race: both find the same service.
  template <class T> struct Cached {
    std::atomic<T *> ptr{nullptr};
    std::atomic<bool> looked{false};
  };
  struct Free_String {
    void operator()(char *s) const;
  };
  struct Remove_Ref {
    template <class T> void operator()(T *object) const {
      object->_remove_ref();
    }
  };
  template <class T> T *cached_service(Cached<T> &slot, const char *name);
  // The slot's object, made by make() under the core lock by the first
  // caller that finds it empty; null when the lock fails.
  template <class T, class Make>
  T *made_once(std::atomic<T *> &slot, Make make);
  // The slot's object, or null without asking make_i again once it gave
  // null (`missed`): the per-call lookups of the interceptor adapters.
  template <class T, class Make_I>
  static T *made_or_missed(const std::atomic<T *> &slot,
                           std::atomic<bool> &missed, Make_I make_i);
  // Logs that no adapter of `kind` can be found; raises CORBA::INTERNAL.
  [[noreturn]] static void no_interceptor_adapter(const char *kind);
  // A reference to the first bound core that serves `profiles`, or null
  // (also when the table cannot be locked: `locked` false).
  ZOT_ORB_Core *collocated_core(const ZOT_MProfile &profiles, bool &locked);
  // Looks `name` up in the core's gestalt; on a miss processes
  // `directive` there (once for the process, Service_Loading.h) and looks
  // once more.
  template <class T> T *load_service(const char *name, const char *directive);
  // The loader's new object stored as `which`; false when no loader.
  bool resolve_loaded(Optional_Object which, const char *loader,
                      const char *directive);
  void resolve_table_adapter(Optional_Object which, const char *name,
                             const char *directive);
  void make_root_poa();
  char url_key_delimiter(const char *url);

  // Start-up's option reader and builder (ORB_Core_Init.cpp).
  class Init;

  int ended(int result);
  int run_i(QEL_Time_Value *tv, int perform_work);
  // `step` (1 or -1) threads more in run(); the calling one when `tss`.
  void count_run_thread(ZOT_ORB_Core_TSS_Resources *tss, int step)
      QEL_EXCLUDES(run_lock_);
  // Until every thread but the caller has left run().
  void wait_for_run_threads() QEL_EXCLUDES(run_lock_);
  // After a shut-down: the server's connection threads end before run does.
  void wait_for_connection_threads();
  // Tells the interceptor adapters to destroy their interceptors (the
  // request interceptor adapters stay until the core goes; the IOR one is
  // dropped); an exception is logged at debug level 4.
  void destroy_interceptors();

  QEL_Thread_Mutex lock_;
  // Owned; set once.
  std::atomic<ZOT_Thread_Lane_Resources_Manager *>
      thread_lane_resources_manager_{nullptr};
  Cached<ZOT_Collocation_Resolver> collocation_resolver_;
  Cached<ZOT_Stub_Factory> stub_factory_;
  CORBA::Object_ptr implrepo_service_ QEL_GUARDED_BY(lock_) = nullptr;
  int use_implrepo_ = 0;
  int imr_endpoints_in_ior_ = 1;
  bool use_local_memory_pool_ = true;
  ZOT_Protocols_Hooks *protocols_hooks_ = nullptr;
  ZOT_Network_Priority_Protocols_Hooks *network_priority_protocols_hooks_ =
      nullptr;
  QEL_Unbounded_Set<ZOT_Protocol_Item *> *protocol_factories_ = nullptr;
  ZOT_ORB_Parameters::String server_id_;
  bool ft_send_extended_sc_ = false;
  int thread_per_connection_use_timeout_ = 1;
  QEL_Time_Value thread_per_connection_timeout_;
  // Dropped by fini, in order.
  CORBA::Object_ptr optional_objects_[OPTIONAL_OBJECTS] = {};
  CORBA::ORB_ptr orb_ = nullptr;
  // Set once under the open lock, read without it.
  std::atomic<CORBA::Object_ptr> root_poa_{nullptr};
  ZOT_ORB_Parameters orb_params_;
  InitRefMap init_ref_map_{256};
  ZOT_Object_Ref_Table object_ref_table_;
  ZOT_Parser_Registry parser_registry_;
  ZOT::ObjectKey_Table object_key_table_;
  std::unique_ptr<char, Free_String> orbid_;
  Cached<ZOT_Resource_Factory> resource_factory_;
  Cached<ZOT_Client_Strategy_Factory> client_factory_;
  Cached<ZOT_Server_Strategy_Factory> server_factory_;
  ZOT_Fault_Tolerance_Service ft_service_;
  bool opt_for_collocation_ = true;
  bool use_global_collocation_ = true;
  int collocation_strategy_ = 1;
  std::unique_ptr<ZOT_Policy_Manager, Remove_Ref> policy_manager_;
  std::unique_ptr<ZOT_Policy_Set> default_policies_;
  std::unique_ptr<ZOT_Policy_Current, Remove_Ref> policy_current_;
  CORBA::Object_var poa_current_;
  ZOT_Adapter_Registry adapter_registry_;
  std::unique_ptr<ZOT_Request_Dispatcher> request_dispatcher_;
  std::atomic<ZOT_Adapter *> poa_adapter_{nullptr};
  QEL_Thread_Manager thr_mgr_;
  ZOT_Cleanup_Func_Registry tss_cleanup_funcs_;
  QEL_TSS<ZOT_ORB_Core_TSS_Resources> tss_resources_;
  std::atomic<bool> has_shutdown_{true};
  // The threads inside run(): destroy() frees nothing they still use.
  QEL_Thread_Mutex run_lock_;
  QEL_Condition<QEL_Thread_Mutex> run_left_{run_lock_};
  int run_threads_ QEL_GUARDED_BY(run_lock_) = 0;
  QEL_Thread_Mutex open_lock_;
  Cached<ZOT_Endpoint_Selector_Factory> endpoint_selector_factory_;
  std::atomic<CORBA::ULong> refcount_{1};
  std::unique_ptr<ZOT::PolicyFactory_Registry_Adapter> policy_factory_registry_;
  ZOT::ORBInitializer_Registry_Adapter *orbinitializer_registry_ = nullptr;
  // Supplied by an extension (none in this system) and owned; the flush
  // strategy is the core's own.
  std::unique_ptr<ZOT::Transport_Queueing_Strategy>
      eager_transport_queueing_strategy_;
  std::unique_ptr<ZOT::Transport_Queueing_Strategy>
      delayed_transport_queueing_strategy_;
  std::unique_ptr<ZOT::Flush_Transport_Queueing_Strategy>
      flush_transport_queueing_strategy_;
  ZOT_Service_Context_Registry service_context_registry_;
  std::atomic<bool> bidir_giop_policy_{false};
  // Set once under the core lock, read without it; released with the core.
  std::atomic<CORBA::Object_ptr> pi_current_{nullptr};
  // Made under the core lock, read without it once set; owned (the IOR
  // interceptor adapter excepted) and deleted with the core.
  std::atomic<ZOT::ClientRequestInterceptor_Adapter *>
      client_request_interceptor_adapter_{nullptr};
  std::atomic<bool> client_request_interceptor_adapter_missed_{false};
  std::atomic<bool> server_request_interceptor_adapter_missed_{false};
  std::atomic<ZOT_ORB_Core_Static_Resources *> own_static_resources_{nullptr};
  std::atomic<ZOT::ServerRequestInterceptor_Adapter *>
      server_request_interceptor_adapter_{nullptr};
  std::atomic<ZOT_IORInterceptor_Adapter *> ior_interceptor_adapter_{nullptr};
  std::atomic<ZOT_Valuetype_Adapter *> valuetype_adapter_{nullptr};
  Cached<ZOT_ZIOP_Adapter> ziop_adapter_;
  Cached<ZOT_BiDir_Adapter> bidir_adapter_;
  QEL_Lock_Adapter<QEL_Thread_Mutex> data_block_lock_;
  Sync_Scope_Hook sync_scope_hook_ = &ZOT_ORB_Core::default_sync_scope_hook;
  CORBA::Short default_sync_scope_ = 1;
  Timeout_Hook timeout_hook_ = nullptr;
  std::unique_ptr<ZOT_Flushing_Strategy> flushing_strategy_;
  std::unique_ptr<ZOT_Codeset_Manager> codeset_manager_;
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> config_;
};

ZOT_ORB_Core *ZOT_ORB_Core_instance();

#endif // ZOT_ORB_CORE_H
