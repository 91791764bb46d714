#ifndef ZOT_PORTABLE_SERVER_ROOT_POA_H
#define ZOT_PORTABLE_SERVER_ROOT_POA_H

// The POA: the Root POA's class and the base of every child POA. It owns
// its children, its policies and strategies, and answers the application's
// POA operations under the object adapter's lock, which all POAs of one
// ORB share.

#include <vector>

#include "qel/Condition_T.h"
#include "qel/Hash_Map_Manager_T.h"
#include "qel/Null_Mutex.h"
#include "qel/String_Base.h"
#include "qel/String_Base_Functors.h"
#include "qel/Thread_Mutex.h"
#include "zot/policies/LocalObject.h"
#include "zot/portable_server/Active_Policy_Strategies.h"
#include "zot/portable_server/Cached_Policies.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POA_Policy_Set.h"
#include "zot/portable_server/Servant_Location.h"
#include "zot/standard/IOP.h"

class QEL_Lock;
class ZOT_ORB_Core;
class ZOT_Object_Adapter;
class ZOT_POA_Manager;
class ZOT_POAManager_Factory;
class ZOT_Active_Object_Map;
class ZOT_Active_Object_Map_Entry;
class ZOT_Stub;
class ZOT_Acceptor_Filter;
class ZOT_Acceptor_Filter_Factory;
class ZOT_Network_Priority_Hook;
class ZOT_Acceptor_Registry;
class ZOT_MProfile;

namespace PortableInterceptor {
class IORInfo;
class ObjectReferenceFactory;
class ObjectReferenceTemplateSeq;
} // namespace PortableInterceptor

namespace ZOT {
class ObjectKey;
class ORT_Adapter;
class ORT_Adapter_Factory;
namespace Portable_Server {
class Servant_Upcall;
class POA_Current_Impl;
class Temporary_Creation_Time;
} // namespace Portable_Server
} // namespace ZOT

class ZOT_Root_POA : public virtual PortableServer::POA,
                     public virtual CORBA::LocalObject {
public:
  typedef QEL_String_Base<char> String;

  // The POA's reference-making parameters, set by a strategy just before
  // it asks for a reference.
  struct Key_To_Object_Params {
    void set(PortableServer::ObjectId_var &system_id, const char *type_id,
             ZOT_ServantBase *servant, CORBA::Boolean collocated,
             CORBA::Short priority, bool indirect);

    PortableServer::ObjectId_var *system_id_ = nullptr;
    const char *type_id_ = nullptr;
    ZOT_ServantBase *servant_ = nullptr;
    CORBA::Boolean collocated_ = false;
    CORBA::Short priority_ = 0;
    bool indirect_ = false;
  };

  // Builds the POA and binds it; see the source for the order and what a
  // failure undoes. `parent` is null for the Root POA.
  ZOT_Root_POA(const String &name, PortableServer::POAManager_ptr manager,
               const ZOT_POA_Policy_Set &policies, ZOT_Root_POA *parent,
               QEL_Lock &lock, QEL_Thread_Mutex &thread_lock,
               ZOT_ORB_Core &orb_core, ZOT_Object_Adapter *object_adapter);

  // -- PortableServer::POA ------------------------------------------------
  PortableServer::POA_ptr
  create_POA(const char *adapter_name, PortableServer::POAManager_ptr manager,
             const CORBA::PolicyList &policies) override;
  PortableServer::POA_ptr find_POA(const char *adapter_name,
                                   CORBA::Boolean activate_it) override;
  void destroy(CORBA::Boolean etherealize_objects,
               CORBA::Boolean wait_for_completion) override;

  PortableServer::ThreadPolicy_ptr
  create_thread_policy(PortableServer::ThreadPolicyValue value) override;
  PortableServer::LifespanPolicy_ptr
  create_lifespan_policy(PortableServer::LifespanPolicyValue value) override;
  PortableServer::IdUniquenessPolicy_ptr create_id_uniqueness_policy(
      PortableServer::IdUniquenessPolicyValue value) override;
  PortableServer::IdAssignmentPolicy_ptr create_id_assignment_policy(
      PortableServer::IdAssignmentPolicyValue value) override;
  PortableServer::ImplicitActivationPolicy_ptr
  create_implicit_activation_policy(
      PortableServer::ImplicitActivationPolicyValue value) override;
  PortableServer::ServantRetentionPolicy_ptr create_servant_retention_policy(
      PortableServer::ServantRetentionPolicyValue value) override;
  PortableServer::RequestProcessingPolicy_ptr create_request_processing_policy(
      PortableServer::RequestProcessingPolicyValue value) override;

  char *the_name() override;
  PortableServer::POA_ptr the_parent() override;
  PortableServer::POAList *the_children() override;
  PortableServer::POAManager_ptr the_POAManager() override;
  PortableServer::POAManagerFactory_ptr the_POAManagerFactory() override;
  PortableServer::AdapterActivator_ptr the_activator() override;
  void the_activator(PortableServer::AdapterActivator_ptr activator) override;

  // Object activation, ids and references (Root_POA_Activation.cpp):
  // each under the POA guard; returned servants carry a reference of the
  // caller's.
  PortableServer::ServantManager_ptr get_servant_manager() override;
  void set_servant_manager(PortableServer::ServantManager_ptr imgr) override;
  PortableServer::Servant get_servant() override;
  void set_servant(PortableServer::Servant servant) override;
  PortableServer::ObjectId *
  activate_object(PortableServer::Servant servant) override;
  void activate_object_with_id(const PortableServer::ObjectId &id,
                               PortableServer::Servant servant) override;
  void deactivate_object(const PortableServer::ObjectId &oid) override;
  CORBA::Object_ptr create_reference(const char *intf) override;
  CORBA::Object_ptr
  create_reference_with_id(const PortableServer::ObjectId &oid,
                           const char *intf) override;
  PortableServer::ObjectId *
  servant_to_id(PortableServer::Servant servant) override;
  CORBA::Object_ptr
  servant_to_reference(PortableServer::Servant servant) override;
  PortableServer::Servant
  reference_to_servant(CORBA::Object_ptr reference) override;
  PortableServer::ObjectId *
  reference_to_id(CORBA::Object_ptr reference) override;
  PortableServer::Servant
  id_to_servant(const PortableServer::ObjectId &oid) override;
  CORBA::Object_ptr
  id_to_reference(const PortableServer::ObjectId &oid) override;
  CORBA::OctetSeq *id() override;

  // -- Creation and lookup (adapter lock held) -----------------------------
  // The child `name`, or the one the adapter activator makes when
  // `activate`; AdapterNonExistent otherwise. No new reference.
  ZOT_Root_POA *find_POA_i(const String &name, bool activate);
  // The child's creation reference passes to the caller.
  ZOT_Root_POA *create_POA_i(const char *name,
                             PortableServer::POAManager_ptr manager,
                             const CORBA::PolicyList &policies);
  ZOT_Root_POA *create_POA_i(const String &name,
                             PortableServer::POAManager_ptr manager,
                             const ZOT_POA_Policy_Set &policies);
  // The adapter's default policies with `policies` applied, validated:
  // PortableServer::POA::InvalidPolicy for a combination not allowed.
  static ZOT_POA_Policy_Set
  validated_policies(ZOT_Object_Adapter &object_adapter,
                     const CORBA::PolicyList &policies);
  // Makes the child object; CORBA::NO_MEMORY when it cannot.
  virtual ZOT_Root_POA *
  new_POA(const String &name, PortableServer::POAManager_ptr manager,
          const ZOT_POA_Policy_Set &policies, ZOT_Root_POA *parent,
          QEL_Lock &lock, QEL_Thread_Mutex &thread_lock, ZOT_ORB_Core &orb_core,
          ZOT_Object_Adapter *object_adapter);

  // Passes the POA to the ORB's IOR interceptors, when there are any.
  void establish_components();

  // -- IOR components (Root_POA_Components.cpp) -----------------------------
  // Saved with the adapter lock held (the IOR interceptors run under it
  // while the POA is set up); every reference made afterwards carries
  // them. The lists only grow. CORBA::NO_MEMORY when a copy cannot be
  // kept.
  void save_ior_component(const IOP::TaggedComponent &component);
  // As above, for the profiles tagged `profile_id` only.
  void save_ior_component_and_profile_id(const IOP::TaggedComponent &component,
                                         IOP::ProfileId profile_id);
  // Adds a copy of `component` to every profile of `mprofile`; what a
  // profile refuses (CORBA::BAD_PARAM) passes on.
  static void add_ior_component(ZOT_MProfile &mprofile,
                                const IOP::TaggedComponent &component);
  // The same for the profiles tagged `profile_id`: CORBA::BAD_PARAM (OMG
  // minor 29) when there is none.
  static void
  add_ior_component_to_profile(ZOT_MProfile &mprofile,
                               const IOP::TaggedComponent &component,
                               IOP::ProfileId profile_id);
  // Passes `info` to the ORB's IOR interceptors, when there are any.
  void components_established(PortableInterceptor::IORInfo *info);
  // Tells the ORB's IOR interceptors, when there are any, that the POAs of
  // `templates` are now in `state` (3: parent being destroyed, 4: gone).
  void adapter_state_changed(
      const PortableInterceptor::ObjectReferenceTemplateSeq &templates,
      CORBA::Short state);
  CORBA::Short adapter_state() const { return adapter_state_; }

  // -- Object-reference-template adapter (Root_POA_ORT.cpp) ----------------
  // The adapter, made under the POA guard on first use; null when the
  // configuration had no factory when the POA was built.
  ZOT::ORT_Adapter *ORT_adapter();
  // The same with the adapter lock held. An adapter whose activation
  // raised is logged and kept.
  ZOT::ORT_Adapter *ORT_adapter_i();
  // The POA names from "RootPOA" down to this POA; CORBA::NO_MEMORY (errno
  // ENOMEM) when the list cannot be made.
  CORBA::StringSeq *adapter_name_i();
  // Under the guard: hands `factory` to the adapter, when there is one.
  void
  set_obj_ref_factory(PortableInterceptor::ObjectReferenceFactory *factory);

  // -- Destruction (adapter lock held) ------------------------------------
  void destroy_i(bool etherealize_objects, bool wait_for_completion);
  void complete_destruction_i();
  // 0, or -1 with errno ENOENT; does nothing while this POA is itself
  // being destroyed.
  int delete_child(const String &name);
  void deactivate_all_objects_i(bool etherealize_objects);
  void deactivate_all_objects_i(bool etherealize_objects,
                                bool wait_for_completion);
  // Waits (releasing the adapter lock) until no request is outstanding.
  void wait_for_completions(bool wait_for_completion);
  // CORBA::BAD_INV_ORDER (OMG minor 3) when `wait` is asked from inside an
  // upcall of `orb_core`: the caller would wait for itself.
  static void check_for_valid_wait_for_completions(const ZOT_ORB_Core &orb_core,
                                                   bool wait);

  // -- State ----------------------------------------------------------------
  // Raises unless the manager lets requests through.
  void check_state();
  PortableServer::POAManager::State get_manager_state();
  ZOT_POA_Manager &zot_poa_manager() { return *poa_manager_; }
  ZOT_Object_Adapter &object_adapter() { return *object_adapter_; }
  ZOT_ORB_Core &orb_core() const { return orb_core_; }
  QEL_Lock &lock() { return lock_; }
  const String &name() const { return name_; }
  const ZOT_POA_Policy_Set &policies() const { return policies_; }
  ZOT::Portable_Server::Cached_Policies &cached_policies() {
    return cached_policies_;
  }
  ZOT::Portable_Server::Active_Policy_Strategies &active_policy_strategies() {
    return active_policy_strategies_;
  }
  CORBA::Short server_priority() const {
    return cached_policies_.server_priority();
  }
  bool cleanup_in_progress() const { return cleanup_in_progress_; }
  bool waiting_destruction() const { return waiting_destruction_; }
  CORBA::ULong outstanding_requests() const { return outstanding_requests_; }
  void outstanding_requests(CORBA::ULong count) {
    outstanding_requests_ = count;
  }
  CORBA::ULong increment_outstanding_requests() {
    return ++outstanding_requests_;
  }
  CORBA::ULong decrement_outstanding_requests() {
    return --outstanding_requests_;
  }
  QEL_Condition<QEL_Thread_Mutex> &outstanding_requests_condition() {
    return outstanding_requests_condition_;
  }
  bool wait_for_completion_pending() const {
    return wait_for_completion_pending_;
  }
  QEL_Condition<QEL_Thread_Mutex> &servant_deactivation_condition() {
    return servant_deactivation_condition_;
  }
  CORBA::PolicyList *client_exposed_policies(CORBA::Short priority);
  // A POA of this library serves no thread pool and no protocol policy
  // of its own: 0 and nil.
  virtual CORBA::ULong thread_pool() const;
  virtual CORBA::Policy_ptr server_protocol();
  Key_To_Object_Params &key_to_object_params() { return key_to_object_params_; }
  // Null when the configuration has none.
  ZOT_Network_Priority_Hook *network_priority_hook() const {
    return network_priority_hook_;
  }
  // A reference for the stored key-to-object parameters, which it
  // consumes (Root_POA_References.cpp).
  CORBA::Object_ptr
  invoke_key_to_object_helper_i(const char *type_id,
                                const PortableServer::ObjectId &user_id);
  CORBA::Object_ptr invoke_key_to_object();
  // A new reference for `key`: CORBA::BAD_PARAM (0x5A4F0400) when no
  // acceptor gives a profile, CORBA::INTERNAL (0x5A4F0400) when one fails.
  // The stub of a new reference for `key` once the ORB is known to run.
  ZOT_Stub *key_to_stub(const ZOT::ObjectKey &key, const char *type_id,
                        CORBA::Short priority);
  // The client-exposed policies and the profiles of the acceptor filter;
  // null with errno ENOMEM when no filter can be had.
  virtual ZOT_Stub *key_to_stub_i(const ZOT::ObjectKey &key,
                                  const char *type_id, CORBA::Short priority);
  // Takes `policies` over: the stub made holds them, else they are freed.
  // The profiles carry the saved IOR components; CORBA::BAD_PARAM (OMG
  // minor 29) when a component's profile tag has no profile here.
  ZOT_Stub *create_stub_object(const ZOT::ObjectKey &key, const char *type_id,
                               CORBA::PolicyList *policies,
                               ZOT_Acceptor_Filter *filter,
                               ZOT_Acceptor_Registry &registry);
  CORBA::Object_ptr key_to_object(const ZOT::ObjectKey &key,
                                  const char *type_id, ZOT_ServantBase *servant,
                                  bool collocated, CORBA::Short priority,
                                  bool indirect);

  virtual void poa_activated_hook();
  virtual void poa_deactivated_hook();
  virtual void servant_activated_hook(PortableServer::Servant servant,
                                      const PortableServer::ObjectId &id);
  virtual void servant_deactivated_hook(PortableServer::Servant servant,
                                        const PortableServer::ObjectId &id);
  virtual void remove_from_parent_i();
  virtual bool root() const;
  virtual char root_key_type() const;

  // -- Forwarders to the strategies (no lock taken) -------------------------
  bool has_system_id() const;
  bool allow_multiple_activations() const;
  bool allow_implicit_activation() const;
  bool is_persistent() const;
  bool is_servant_activation_allowed(PortableServer::Servant servant,
                                     bool &wait_occurred_restart_call);
  int enter();
  int exit();
  CORBA::Boolean
  validate_lifespan(CORBA::Boolean is_persistent,
                    const ZOT::Portable_Server::Temporary_Creation_Time &time);

  PortableServer::Servant
  find_servant(const PortableServer::ObjectId &system_id);
  ZOT_Servant_Location
  servant_present(const PortableServer::ObjectId &system_id,
                  PortableServer::Servant &servant);
  PortableServer::Servant
  find_servant(const PortableServer::ObjectId &system_id,
               ZOT::Portable_Server::Servant_Upcall &servant_upcall,
               ZOT::Portable_Server::POA_Current_Impl &poa_current_impl);
  int find_servant_priority(const PortableServer::ObjectId &system_id,
                            CORBA::Short &priority);
  PortableServer::Servant
  user_id_to_servant_i(const PortableServer::ObjectId &oid);
  PortableServer::ObjectId *servant_to_user_id(PortableServer::Servant servant);
  int unbind_using_user_id(const PortableServer::ObjectId &user_id);
  int rebind_using_user_id_and_system_id(
      PortableServer::Servant servant, const PortableServer::ObjectId &user_id,
      const PortableServer::ObjectId &system_id,
      ZOT::Portable_Server::Servant_Upcall &servant_upcall);
  CORBA::Boolean
  servant_has_remaining_activations(PortableServer::Servant servant);
  CORBA::Boolean is_servant_active(PortableServer::Servant servant,
                                   bool &wait_occurred_restart_call);
  void wait_for_user_id_deactivation(
      const ZOT::Portable_Server::POA_Current_Impl &current,
      bool &wait_occurred_restart_call);
  CORBA::ULong waiting_servant_deactivation() const;
  ZOT_Active_Object_Map *get_active_object_map() const;
  void cleanup_servant(PortableServer::Servant servant,
                       const PortableServer::ObjectId &user_id);
  ZOT_Servant_Location locate_servant_i(const PortableServer::ObjectId &oid,
                                        PortableServer::Servant &servant);
  PortableServer::Servant
  locate_servant_i(const char *operation,
                   const PortableServer::ObjectId &system_id,
                   ZOT::Portable_Server::Servant_Upcall &servant_upcall,
                   ZOT::Portable_Server::POA_Current_Impl &poa_current_impl,
                   bool &wait_occurred_restart_call);
  void post_invoke_servant_cleanup(
      const PortableServer::ObjectId &system_id,
      const ZOT::Portable_Server::Servant_Upcall &servant_upcall);

  // -- Names of outside services --------------------------------------------
  static const char *ort_adapter_factory_name();
  static void ort_adapter_factory_name(const char *name);
  static const char *imr_client_adapter_name();
  static void imr_client_adapter_name(const char *name);

  // ======================== object keys ====================================
  // (the key functions live in Root_POA_Key.cpp)

  // The first four bytes of every key a POA makes.
  static const CORBA::Octet objectkey_prefix[4];

  // 0 when `key` (whose prefix the caller compared) is a well-formed POA
  // key; `poa_key_name` then refers into `key`'s buffer.
  static int parse_key(const ZOT::ObjectKey &key, CORBA::OctetSeq &poa_key_name,
                       CORBA::OctetSeq &system_id, bool &is_root,
                       bool &is_persistent, bool &is_system_id,
                       ZOT::Portable_Server::Temporary_Creation_Time &time);
  static int parse_ir_object_key(const ZOT::ObjectKey &key,
                                 CORBA::OctetSeq &system_id);

  // Whether `reference` was made by this POA; fills `system_id`.
  bool is_poa_generated(CORBA::Object_ptr reference,
                        CORBA::OctetSeq &system_id);
  bool is_poa_generated_id(const PortableServer::ObjectId &id);

  void set_folded_name(ZOT_Root_POA *parent);
  void set_id(ZOT_Root_POA *parent);
  // The POA id followed by `system_id`; null with errno ENOMEM.
  ZOT::ObjectKey *create_object_key(const PortableServer::ObjectId &system_id);

  const CORBA::OctetSeq &folded_name() const { return folded_name_; }
  const CORBA::OctetSeq &system_name() const { return key_name_.in(); }
  const CORBA::OctetSeq &poa_id() const { return id_; }
  // ======================== end of object keys =============================

protected:
  ~ZOT_Root_POA() override;

  // Undoes construction steps from `step` down (see the constructor).
  void undo_construction(int step) noexcept;

  typedef QEL_Hash_Map_Manager_Ex<String, ZOT_Root_POA *, QEL_Hash<String>,
                                  QEL_Equal_To<String>, QEL_Null_Mutex>
      Children;

  String name_;
  ZOT_POA_Manager *poa_manager_ = nullptr;
  ZOT_POAManager_Factory *poa_manager_factory_ = nullptr;
  ZOT_POA_Policy_Set policies_;
  CORBA::OctetSeq folded_name_;
  PortableServer::ObjectId_var key_name_;
  CORBA::OctetSeq id_;
  CORBA::Short adapter_state_ = 0;
  ZOT::Portable_Server::Cached_Policies cached_policies_;
  ZOT::Portable_Server::Active_Policy_Strategies active_policy_strategies_;
  PortableServer::AdapterActivator_var adapter_activator_;
  Children children_;
  QEL_Lock &lock_;
  ZOT_ORB_Core &orb_core_;
  ZOT_Object_Adapter *object_adapter_;
  bool cleanup_in_progress_ = false;
  CORBA::ULong outstanding_requests_ = 0;
  QEL_Condition<QEL_Thread_Mutex> outstanding_requests_condition_;
  bool wait_for_completion_pending_ = false;
  bool waiting_destruction_ = false;
  QEL_Condition<QEL_Thread_Mutex> servant_deactivation_condition_;
  Key_To_Object_Params key_to_object_params_;
  // Found when the POA was built; null: the default filter.
  ZOT_Acceptor_Filter_Factory *acceptor_filter_factory_ = nullptr;
  // Found when the POA was built; may be null.
  ZOT_Network_Priority_Hook *network_priority_hook_ = nullptr;
  // Components for every profile, and for the profiles of one tag.
  struct Profile_Component {
    IOP::ProfileId profile_id;
    IOP::TaggedComponent component;
  };
  std::vector<IOP::TaggedComponent> ior_components_;
  std::vector<Profile_Component> profile_ior_components_;
  // Made on first use by the factory found when the POA was built (either
  // may be null); given back when the destruction completes.
  ZOT::ORT_Adapter *ort_adapter_ = nullptr;
  ZOT::ORT_Adapter_Factory *ort_adapter_factory_ = nullptr;

private:
  ZOT::Portable_Server::ServantRetentionStrategy &retention();
  ZOT::Portable_Server::RequestProcessingStrategy &request_processing();
  // The system id of a reference this POA made: CORBA::BAD_PARAM for nil,
  // PortableServer::POA::WrongAdapter for another POA's.
  void system_id_of(CORBA::Object_ptr reference,
                    PortableServer::ObjectId &system_id);
  // The saved IOR components into the profiles of `mprofile`.
  void add_saved_ior_components(ZOT_MProfile &mprofile) const;

  void enter_child(ZOT_Root_POA *child);
  // Destruction steps (Root_POA_Destroy.cpp).
  typedef std::vector<PortableServer::POA_var> Held_Children;
  Held_Children held_children();
  void destroy_children(const Held_Children &children, bool etherealize_objects,
                        bool wait_for_completion);
  // This POA's template, when it has an adapter, in `templates`.
  void adapter_template(PortableInterceptor::ObjectReferenceTemplateSeq &t);
  // State 4 told; the template and the adapter given back.
  void report_non_existent(PortableInterceptor::ObjectReferenceTemplateSeq &t);
};

#endif // ZOT_PORTABLE_SERVER_ROOT_POA_H
