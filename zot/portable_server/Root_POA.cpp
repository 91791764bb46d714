/*
 * Builds POAs, links them into a tree and answers operations on names, policies, managers and
 * children. A POA is constructed in numbered steps, so that a failure can undo what was done.
 * create_POA checks the name, policies and manager, makes the child through new_POA, enters it in
 * the children map and then shows it to the IOR interceptors; find_POA searches that map and may
 * ask the adapter activator to fill it. Public operations that touch the children or the activator
 * take the adapter lock through POA_Guard, while create_POA_i and find_POA_i expect it to be held.
 */
#include "zot/portable_server/Root_POA.h"

#include <cerrno>
#include <memory>
#include <new>

#include "qel/Dynamic_Service_T.h"
#include "qel/Service_Config.h"
#include "zot/orb/IORInterceptor_Adapter.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Acceptor_Filter_Factory.h"
#include "zot/portable_server/Network_Priority_Hook.h"
#include "zot/portable_server/Non_Servant_Upcall.h"
#include "zot/portable_server/ORT_Adapter_Factory.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POAManager_Factory.h"
#include "zot/portable_server/POA_Guard.h"
#include "zot/portable_server/POA_Initializer.h"
#include "zot/portable_server/POA_Manager.h"
#include "zot/portable_server/POA_Policies.h"
#include "zot/portable_server/POA_Static_Resources.h"
#include "zot/portable_server/Regular_POA.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace ZPS = ZOT::Portable_Server;

namespace {

// Loading the library registers its services and makes its names.
const int ZOT_Requires_POA_Initializer = [] {
  const int result = ZOT_POA_Initializer::init();
  ZOT_POA_Static_Resources::initialization_reference_ =
      ZOT_POA_Static_Resources::instance();
  return result;
}();

// Construction steps whose undoing matters, in the order they are done.
enum Construction_Step {
  // The numbers matter by order alone: undo_construction compares with >=, so a failure at 11
  // undoes the registration, the strategies and the manager reference, but not the binding.
  MANAGER_HELD = 4,
  STRATEGIES_MADE = 9,
  REGISTERED = 11,
  BOUND = 12,
};

[[noreturn]] void obj_adapter() {
  throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
}

// This adapter's manager behind `manager`, or OBJ_ADAPTER: a manager of
// another class or of another ORB would run outside this adapter's lock.
ZOT_POA_Manager *own_manager(PortableServer::POAManager_ptr manager,
                             ZOT_Object_Adapter *object_adapter) {
  // dynamic_cast also gives null for a nil manager, so nil ends in OBJ_ADAPTER too.
  ZOT_POA_Manager *const ours = dynamic_cast<ZOT_POA_Manager *>(manager);
  if (ours == nullptr || &ours->object_adapter() != object_adapter)
    obj_adapter();
  return ours;
}

// A failed allocation becomes CORBA::NO_MEMORY instead of std::bad_alloc. The caller owns the
// policy returned.
template <class Policy, class Value> Policy *make_policy(Value value) {
  Policy *const made = new (std::nothrow) Policy(value);
  if (made == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  return made;
}

} // namespace

// own_manager runs in the initializer list, before a reference is taken, so a foreign manager
// raises with nothing to undo. After that the body must undo its own work, because C++ does not
// run the destructor of an object whose constructor throws.
ZOT_Root_POA::ZOT_Root_POA(const String &name,
                           PortableServer::POAManager_ptr manager,
                           const ZOT_POA_Policy_Set &policies,
                           ZOT_Root_POA *parent, QEL_Lock &lock,
                           QEL_Thread_Mutex &thread_lock,
                           ZOT_ORB_Core &orb_core,
                           ZOT_Object_Adapter *object_adapter)
    : name_(name), poa_manager_(own_manager(manager, object_adapter)),
      poa_manager_factory_(object_adapter->poa_manager_factory()),
      policies_(policies), children_(Children::default_size), lock_(lock),
      orb_core_(orb_core), object_adapter_(object_adapter),
      outstanding_requests_condition_(thread_lock),
      servant_deactivation_condition_(thread_lock) {
  // Strategies and other services are found in the ORB's own
  // configuration, whichever thread creates the POA.
  QEL_Service_Config_Guard use_orb_services(orb_core.configuration());
  poa_manager_->_add_ref();
  int done = MANAGER_HELD;
  try {
    cached_policies_.update(policies_);
    // Replaceable services of the configuration; either may be missing.
    acceptor_filter_factory_ =
        QEL_Dynamic_Service<ZOT_Acceptor_Filter_Factory>::instance(
            "ZOT_Acceptor_Filter_Factory");
    network_priority_hook_ =
        QEL_Dynamic_Service<ZOT_Network_Priority_Hook>::instance(
            "ZOT_Network_Priority_Hook");
    if (network_priority_hook_ != nullptr)
      network_priority_hook_->update_network_priority(*this, policies_);
    // Supplied by no library of this system: usually missing.
    if (const char *const ort_name = ort_adapter_factory_name())
      ort_adapter_factory_ =
          QEL_Dynamic_Service<ZOT::ORT_Adapter_Factory>::instance(
              orb_core.configuration(), ort_name);
    // Marked before update, unlike the two steps below, which are marked once they succeed: an
    // update that throws halfway may have made some strategies, and cleanup must still reach them.
    done = STRATEGIES_MADE;
    active_policy_strategies_.update(cached_policies_, this);
    // A strategy whose factory made nothing: the POA cannot work.
    if (!active_policy_strategies_.complete())
      obj_adapter();
    // bind_poa below, and unbind_poa in the undoing, take the folded name, so it must be made
    // first.
    set_folded_name(parent);
    if (poa_manager_->register_poa(this) != 0)
      obj_adapter();
    done = REGISTERED;
    CORBA::OctetSeq *key_name = nullptr;
    if (object_adapter_->bind_poa(folded_name_, this, key_name) != 0)
      obj_adapter();
    // Stored before the step is marked BOUND, because unbind_poa needs the key name. The _var owns
    // it from here.
    key_name_ = key_name;
    done = BOUND;
    set_id(parent);
    active_policy_strategies_.lifespan_strategy()->notify_startup();
  } catch (...) {
    // undo_construction is noexcept and swallows what its steps throw, so the rethrow below passes
    // on the original failure.
    undo_construction(done);
    throw;
  }
}

ZOT_Root_POA::~ZOT_Root_POA() {
  // An adapter left by a destruction that never completed.
  if (ort_adapter_ != nullptr && ort_adapter_factory_ != nullptr)
    ort_adapter_factory_->destroy(ort_adapter_);
  children_.close();
  poa_manager_->_remove_ref();
}

// Steps are undone in the reverse of their making: the POA leaves the adapter and the manager
// while its strategies still exist.
void ZOT_Root_POA::undo_construction(int step) noexcept {
  try {
    if (step >= BOUND)
      object_adapter_->unbind_poa(this, folded_name_, key_name_.in());
    if (step >= REGISTERED)
      poa_manager_->remove_poa(this);
    if (step >= STRATEGIES_MADE)
      active_policy_strategies_.cleanup();
  } catch (...) {
    // Undoing goes on; the first failure is the one reported.
  }
  // Kept outside the try, so the manager's reference is dropped even when an earlier step threw.
  if (step >= MANAGER_HELD)
    poa_manager_->_remove_ref();
}

// -- Creation and lookup -----------------------------------------------------

ZOT_POA_Policy_Set
ZOT_Root_POA::validated_policies(ZOT_Object_Adapter &object_adapter,
                                 const CORBA::PolicyList &policies) {
  // Defaults come first and the caller's list last, with ADD_OVERRIDE, so a caller's policy
  // replaces the default of its type and the other defaults stay. Validation follows the merge,
  // since policies may conflict only in combination.
  ZOT_POA_Policy_Set set(object_adapter.default_poa_policies());
  object_adapter.default_validator().merge_policies(set.policies());
  set.policies().set_policy_overrides(policies, CORBA::ADD_OVERRIDE);
  set.validate_policies(object_adapter.default_validator(),
                        object_adapter.orb_core());
  return set;
}

PortableServer::POA_ptr
ZOT_Root_POA::create_POA(const char *adapter_name,
                         PortableServer::POAManager_ptr manager,
                         const CORBA::PolicyList &policies) {
  ZPS::POA_Guard guard(*this);
  // The creation reference from create_POA_i goes straight to the caller, so no _duplicate is
  // needed, unlike in find_POA.
  return create_POA_i(adapter_name, manager, policies);
}

ZOT_Root_POA *ZOT_Root_POA::create_POA_i(const char *name,
                                         PortableServer::POAManager_ptr manager,
                                         const CORBA::PolicyList &policies) {
  if (name == nullptr)
    throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  const String child_name(name);
  // Before a manager is made for it: a refused name leaves no orphan
  // manager in the factory.
  if (children_.find(child_name) == 0)
    throw AdapterAlreadyExists();
  // Validated before a manager is made, so refused policies leave none behind either.
  const ZOT_POA_Policy_Set set = validated_policies(*object_adapter_, policies);

  PortableServer::POAManager_var the_manager;
  bool made_manager = false;
  if (CORBA::is_nil(manager)) {
    the_manager =
        poa_manager_factory_->create_POAManager_i(nullptr, CORBA::PolicyList());
    made_manager = true;
  } else {
    own_manager(manager, object_adapter_);
    // Both branches leave the_manager with a reference of its own, which is released on return;
    // the POA takes another one.
    the_manager = PortableServer::POAManager::_duplicate(manager);
  }
  try {
    return create_POA_i(child_name, the_manager.in(), set);
  } catch (...) {
    // A manager made here for a child that failed would otherwise stay in the factory unused. One
    // passed by the caller is left alone.
    if (made_manager)
      poa_manager_factory_->remove_poamanager(the_manager.in());
    throw;
  }
}

ZOT_Root_POA *ZOT_Root_POA::create_POA_i(const String &name,
                                         PortableServer::POAManager_ptr manager,
                                         const ZOT_POA_Policy_Set &policies) {
  if (children_.find(name) == 0)
    throw AdapterAlreadyExists();
  ZOT_Root_POA *const child =
      new_POA(name, manager, policies, this, lock_,
              object_adapter_->thread_lock(), orb_core_, object_adapter_);
  // Holds the creation reference until _retn, so an exception from enter_child releases the child.
  // On success two references exist: the map's and the one handed to the caller.
  PortableServer::POA_var creation(child);
  enter_child(child);
  child->_add_ref(); // the children map's
  child->establish_components();
  creation._retn();
  return child;
}

void ZOT_Root_POA::enter_child(ZOT_Root_POA *child) {
  if (children_.bind(child->name_, child) == 0)
    return;
  // Already registered and bound: undo that before the creation
  // reference goes.
  child->active_policy_strategies_.lifespan_strategy()->notify_shutdown();
  // BOUND is 12, the highest step, so all four are undone, the manager's reference included. The
  // count balances: +1 in the constructor, -1 here, +1 on the next line, -1 in the destructor.
  child->undo_construction(BOUND);
  child->poa_manager_->_add_ref(); // the destructor drops it once more
  obj_adapter();
}

ZOT_Root_POA *ZOT_Root_POA::new_POA(const String &name,
                                    PortableServer::POAManager_ptr manager,
                                    const ZOT_POA_Policy_Set &policies,
                                    ZOT_Root_POA *parent, QEL_Lock &lock,
                                    QEL_Thread_Mutex &thread_lock,
                                    ZOT_ORB_Core &orb_core,
                                    ZOT_Object_Adapter *object_adapter) {
  // nothrow covers the allocation alone; exceptions of the constructor still reach the caller.
  ZOT_Root_POA *const poa =
      new (std::nothrow) ZOT_Regular_POA(name, manager, policies, parent, lock,
                                         thread_lock, orb_core, object_adapter);
  if (poa == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  return poa;
}

PortableServer::POA_ptr ZOT_Root_POA::find_POA(const char *adapter_name,
                                               CORBA::Boolean activate_it) {
  if (adapter_name == nullptr)
    throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  ZPS::POA_Guard guard(*this);
  ZOT_Root_POA *const poa = find_POA_i(String(adapter_name), activate_it);
  // The reference is taken before the guard is destroyed; with the lock released first, another
  // thread could destroy the child in between.
  return PortableServer::POA::_duplicate(poa);
}

ZOT_Root_POA *ZOT_Root_POA::find_POA_i(const String &name, bool activate) {
  ZOT_Root_POA *child = nullptr;
  if (children_.find(name, child) == 0)
    return child;
  if (activate && !CORBA::is_nil(adapter_activator_.in())) {
    // Asked only on this path: a child already in the map is returned whatever the manager's
    // state.
    check_state();
    // The activator may be replaced while the lock is released.
    PortableServer::AdapterActivator_var activator =
        PortableServer::AdapterActivator::_duplicate(adapter_activator_.in());
    CORBA::Boolean made = false;
    {
      ZPS::Non_Servant_Upcall upcall(*this);
      made = activator->unknown_adapter(this, name.c_str());
    }
    // The activator is expected to create the child in this POA, so the map is searched again. A
    // true result without a child of that name ends in AdapterNonExistent, and so does a false
    // one.
    if (made && children_.find(name, child) == 0)
      return child;
  }
  throw AdapterNonExistent();
}

void ZOT_Root_POA::establish_components() {
  ZOT_IORInterceptor_Adapter *const ior = orb_core_.ior_interceptor_adapter();
  if (ior != nullptr)
    ior->establish_components(this);
}

// -- Attributes
// ----------------------------------------------------------------

char *ZOT_Root_POA::the_name() {
  return CORBA::string_dup(name_.c_str());
}

PortableServer::POA_ptr ZOT_Root_POA::the_parent() {
  return PortableServer::POA::_nil();
}

PortableServer::POAList *ZOT_Root_POA::the_children() {
  ZPS::POA_Guard guard(*this);
  // unique_ptr frees the list, and the references already in it, if an exception leaves the
  // method.
  std::unique_ptr<PortableServer::POAList> list(new (std::nothrow)
                                                    PortableServer::POAList);
  if (list == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  // The length is set before filling, since a sequence may be indexed only below its length.
  list->length(static_cast<CORBA::ULong>(children_.current_size()));
  CORBA::ULong i = 0;
  for (Children::ITERATOR it = children_.begin(); it != children_.end(); ++it)
    (*list)[i++] = PortableServer::POA::_duplicate((*it).int_id_);
  return list.release();
}

PortableServer::POAManager_ptr ZOT_Root_POA::the_POAManager() {
  return PortableServer::POAManager::_duplicate(poa_manager_);
}

PortableServer::POAManagerFactory_ptr ZOT_Root_POA::the_POAManagerFactory() {
  return PortableServer::POAManagerFactory::_duplicate(poa_manager_factory_);
}

PortableServer::AdapterActivator_ptr ZOT_Root_POA::the_activator() {
  ZPS::POA_Guard guard(*this);
  return PortableServer::AdapterActivator::_duplicate(adapter_activator_.in());
}

void ZOT_Root_POA::the_activator(
    PortableServer::AdapterActivator_ptr activator) {
  ZPS::POA_Guard guard(*this);
  // A nil activator is accepted and switches activation off: find_POA_i then raises without an
  // upcall. The assignment drops the previous activator's reference while the lock is held.
  adapter_activator_ = PortableServer::AdapterActivator::_duplicate(activator);
}

// -- Policy factories
// ------------------------------------------------------------

PortableServer::ThreadPolicy_ptr
ZOT_Root_POA::create_thread_policy(PortableServer::ThreadPolicyValue value) {
  return make_policy<ZPS::ThreadPolicy>(value);
}

PortableServer::LifespanPolicy_ptr ZOT_Root_POA::create_lifespan_policy(
    PortableServer::LifespanPolicyValue value) {
  return make_policy<ZPS::LifespanPolicy>(value);
}

PortableServer::IdUniquenessPolicy_ptr
ZOT_Root_POA::create_id_uniqueness_policy(
    PortableServer::IdUniquenessPolicyValue value) {
  return make_policy<ZPS::IdUniquenessPolicy>(value);
}

PortableServer::IdAssignmentPolicy_ptr
ZOT_Root_POA::create_id_assignment_policy(
    PortableServer::IdAssignmentPolicyValue value) {
  return make_policy<ZPS::IdAssignmentPolicy>(value);
}

PortableServer::ImplicitActivationPolicy_ptr
ZOT_Root_POA::create_implicit_activation_policy(
    PortableServer::ImplicitActivationPolicyValue value) {
  return make_policy<ZPS::ImplicitActivationPolicy>(value);
}

PortableServer::ServantRetentionPolicy_ptr
ZOT_Root_POA::create_servant_retention_policy(
    PortableServer::ServantRetentionPolicyValue value) {
  return make_policy<ZPS::ServantRetentionPolicy>(value);
}

PortableServer::RequestProcessingPolicy_ptr
ZOT_Root_POA::create_request_processing_policy(
    PortableServer::RequestProcessingPolicyValue value) {
  return make_policy<ZPS::RequestProcessingPolicy>(value);
}

CORBA::OctetSeq *ZOT_Root_POA::id() {
  CORBA::OctetSeq *const copy = new (std::nothrow) CORBA::OctetSeq(id_);
  if (copy == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  return copy;
}

// -- State
// -----------------------------------------------------------------------

void ZOT_Root_POA::check_state() {
  active_policy_strategies_.lifespan_strategy()->check_state();
}

PortableServer::POAManager::State ZOT_Root_POA::get_manager_state() {
  return poa_manager_->get_state_i();
}

// The priority is ignored here: the list is filled from policies_ alone.
CORBA::PolicyList *ZOT_Root_POA::client_exposed_policies(CORBA::Short) {
  CORBA::PolicyList *const list = new (std::nothrow) CORBA::PolicyList;
  if (list == nullptr)
    throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, 0),
                           CORBA::COMPLETED_NO);
  // owner frees the list if adding the policies throws; _retn then gives it to the caller.
  CORBA::PolicyList_var owner(list);
  policies_.add_client_exposed_fixed_policies(list);
  return owner._retn();
}

CORBA::ULong ZOT_Root_POA::thread_pool() const {
  return 0;
}

CORBA::Policy_ptr ZOT_Root_POA::server_protocol() {
  return CORBA::Policy::_nil();
}

// Stores addresses, not copies: system_id_ points at the caller's _var and type_id_ at its string,
// and no reference is added to the servant. All three must outlive the making of the reference
// that uses them.
void ZOT_Root_POA::Key_To_Object_Params::set(
    PortableServer::ObjectId_var &system_id, const char *type_id,
    ZOT_ServantBase *servant, CORBA::Boolean collocated, CORBA::Short priority,
    bool indirect) {
  system_id_ = &system_id;
  type_id_ = type_id;
  servant_ = servant;
  collocated_ = collocated;
  priority_ = priority;
  indirect_ = indirect;
}

// The hooks do nothing here; a derived class overrides the ones it needs, and callers need no test
// for their presence.
void ZOT_Root_POA::poa_activated_hook() {}
void ZOT_Root_POA::poa_deactivated_hook() {}
void ZOT_Root_POA::servant_activated_hook(PortableServer::Servant,
                                          const PortableServer::ObjectId &) {}
void ZOT_Root_POA::servant_deactivated_hook(PortableServer::Servant,
                                            const PortableServer::ObjectId &) {}
// Nothing to leave: the Root POA has no parent and so is in no children map.
void ZOT_Root_POA::remove_from_parent_i() {}
bool ZOT_Root_POA::root() const {
  return true;
}
char ZOT_Root_POA::root_key_type() const {
  return 'R';
}
