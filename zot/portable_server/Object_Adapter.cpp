// The object adapter's life (maps, open, close) and its request entry.

#include "zot/portable_server/Servant_Base.h"
#include "zot/portable_server/Servant_Upcall.h"
#include "zot/portable_server/Object_Adapter.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <cerrno>
#include <new>

#include "qel/Guard_T.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ServerRequestInterceptor_Adapter.h"
#include "zot/orb/Thread_Lane_Resources_Manager.h"
#include "zot/portable_server/Map_Instances.h"
#include "zot/portable_server/POAManager_Factory.h"
#include "zot/portable_server/POA_Guard.h"
#include "zot/portable_server/POA_Policies.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Dispatcher.h"
#include "zot/requests/ServerRequest.h"
#include "zot/standard/ObjectKey.h"
#include "zot/types/Debug.h"
#include "zot/types/SystemException.h"

namespace {

// Lookup strategies of the transient POA map.
enum : CORBA::Long { linear_lookup = 0, dynamic_lookup = 1, active_lookup = 2 };

// Zero means not fixed yet. The first adapter's size, 4 or 8, then holds for the rest of the
// process, across its ORBs.
std::atomic<CORBA::ULong> transient_name_size{0};
std::atomic<bool> transient_map_override_logged{false};

// A value that is neither linear nor dynamic counts as active, as in the default case of
// new_transient_map. The two must agree, or an adapter's map would make names of another size than
// the one announced here.
CORBA::ULong name_size_of(CORBA::Long lookup) {
  return lookup == linear_lookup || lookup == dynamic_lookup ? 4 : 8;
}

// The lookup this adapter can use: its own unless the process's transient
// POA names, fixed by the first adapter, have another size (its map would
// make names the key parser reads with the wrong length).
CORBA::Long transient_lookup(CORBA::Long wanted) {
  // If 8 is fixed, an adapter wanting linear lookup (4) gets the active map; if 4 is fixed, one
  // wanting active lookup (8) gets the hash map. Linear and dynamic share a size, so either is
  // kept under 4.
  const CORBA::ULong size = ZOT_Object_Adapter::transient_poa_name_size();
  if (name_size_of(wanted) == size)
    return wanted;
  // The exchange returns the old flag, so the warning appears once per process even when several
  // threads build adapters together.
  if (!transient_map_override_logged.exchange(true))
    ZOTLIB_LOG(LM_WARNING,
               "ZOT (%P|%t) - ZOT_Object_Adapter: transient POA names of this "
               "process are %u octets; -ORBTransientidPolicyDemuxStrategy of "
               "this ORB is overridden by the first adapter's\n",
               static_cast<unsigned>(size));
  return size == 8 ? active_lookup : dynamic_lookup;
}

template <class MAP> ZOT_Object_Adapter::poa_map *new_map(CORBA::ULong size) {
  return new (std::nothrow) MAP(size);
}

ZOT_Object_Adapter::poa_map *new_transient_map(CORBA::Long lookup,
                                               CORBA::ULong size) {
  switch (lookup) {
  case linear_lookup:
    return new_map<ZOT_Transient_POA_Linear_Map>(size);
  case dynamic_lookup:
    return new_map<ZOT_Transient_POA_Hash_Map>(size);
  default:
    return new_map<ZOT_Transient_POA_Active_Map>(size);
  }
}

ZOT_Object_Adapter::poa_map *new_persistent_map(CORBA::Long lookup,
                                                CORBA::ULong size) {
  if (lookup == linear_lookup)
    return new_map<ZOT_Persistent_POA_Name_Linear_Map>(size);
  return new_map<ZOT_Persistent_POA_Name_Hash_Map>(size);
}

ZOT_Object_Adapter::Hint_Strategy *new_hint_strategy(const bool active,
                                                     CORBA::ULong size) {
  if (!active)
    return new (std::nothrow) ZOT_Object_Adapter::No_Hint_Strategy;
  auto *made =
      new (std::nothrow) ZOT_Object_Adapter::Active_Hint_Strategy(size);
  // The strategy allocates a map of its own. Without it the strategy counts as not allocated, so
  // make_maps has a single null test for both failures.
  if (made != nullptr && !made->usable()) {
    delete made;
    return nullptr;
  }
  return made;
}

[[noreturn]] void no_memory() {
  throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
}

} // namespace

ZOT_Object_Adapter::Hint_Strategy::~Hint_Strategy() = default;

// Members are built in declaration order, so the mutex exists before lock_ wraps it and
// reverse_lock_ wraps lock_. The condition uses that same mutex: waiting on it releases the lock
// that guards the POA state.
ZOT_Object_Adapter::ZOT_Object_Adapter(const Parameters &params,
                                       ZOT_ORB_Core &orb_core)
    : orb_core_(orb_core), lock_(thread_lock_), reverse_lock_(lock_),
      non_servant_upcall_condition_(thread_lock_),
      default_validator_(orb_core) {
  // Must come before make_maps, which chooses the transient map through transient_lookup and so
  // reads the process's size.
  set_transient_poa_name_size(params);
  make_maps(params);
}

// Installs either all three objects or none. The unique pointers free the ones already made when
// another fails, which is why has_maps can test the transient map alone. Failure shows only as
// ENOMEM and null members; nothing is thrown here.
void ZOT_Object_Adapter::make_maps(const Parameters &params) {
  const CORBA::ULong size = params.poa_map_size_;
  std::unique_ptr<Hint_Strategy> hint(
      new_hint_strategy(params.use_active_hint_in_poa_names_ != 0, size));
  std::unique_ptr<poa_map> persistent(new_persistent_map(
      params.poa_lookup_strategy_for_persistent_id_policy_, size));
  std::unique_ptr<poa_map> transient(new_transient_map(
      transient_lookup(params.poa_lookup_strategy_for_transient_id_policy_),
      size));
  if (hint == nullptr || persistent == nullptr || transient == nullptr) {
    errno = ENOMEM;
    return;
  }
  hint->object_adapter(this);
  hint_strategy_ = hint.release();
  persistent_poa_name_map_ = persistent.release();
  transient_poa_map_ = transient.release();
}

// After a close that took the root, root_ and the factory are null and only the maps, strategy and
// dispatcher are left to delete. The last two steps serve an adapter that still holds them, for
// example when open threw halfway.
ZOT_Object_Adapter::~ZOT_Object_Adapter() {
  delete hint_strategy_;
  delete persistent_poa_name_map_;
  delete transient_poa_map_;
  delete servant_dispatcher_;
  if (root_ != nullptr)
    root_->_remove_ref();
  release_poa_manager_factory(poa_manager_factory_);
}

void ZOT_Object_Adapter::set_transient_poa_name_size(const Parameters &params) {
  // Succeeds only while the stored size is still 0, so later adapters, or the loser of a race
  // between two first ones, leave it unchanged.
  CORBA::ULong unset = 0;
  transient_name_size.compare_exchange_strong(
      unset, name_size_of(params.poa_lookup_strategy_for_transient_id_policy_));
}

CORBA::ULong ZOT_Object_Adapter::transient_poa_name_size() {
  return transient_name_size.load();
}

void ZOT_Object_Adapter::init_default_policies(ZOT_POA_Policy_Set &policies) {
  namespace PS = PortableServer;
  namespace ZPS = ZOT::Portable_Server;
  // The array owns the policies for this call and releases them at its end, also when set_policy
  // throws.
  const CORBA::Policy_var made[] = {
      new ZPS::ThreadPolicy(PS::ORB_CTRL_MODEL),
      new ZPS::LifespanPolicy(PS::TRANSIENT),
      new ZPS::IdUniquenessPolicy(PS::UNIQUE_ID),
      new ZPS::IdAssignmentPolicy(PS::SYSTEM_ID),
      new ZPS::ImplicitActivationPolicy(PS::NO_IMPLICIT_ACTIVATION),
      new ZPS::ServantRetentionPolicy(PS::RETAIN),
      new ZPS::RequestProcessingPolicy(PS::USE_ACTIVE_OBJECT_MAP_ONLY)};
  for (const CORBA::Policy_var &policy : made)
    policies.policies().set_policy(policy.in());
}

ZOT_Servant_Dispatcher *
ZOT_Object_Adapter::servant_dispatcher(ZOT_Servant_Dispatcher *dispatcher) {
  // The adapter deletes its dispatcher, so pointers obtained earlier from the getter dangle after
  // this call. A custom dispatcher has to be set before open, which uses it to create the Root
  // POA.
  delete servant_dispatcher_;
  servant_dispatcher_ = dispatcher;
  return dispatcher;
}

// The result is allocated for the caller and refers to the mutex, which must outlive it.
QEL_Lock *ZOT_Object_Adapter::create_lock(QEL_Thread_Mutex &mutex) {
  QEL_Lock *made = new (std::nothrow) QEL_Lock_Adapter<QEL_Thread_Mutex>(mutex);
  if (made == nullptr)
    errno = ENOMEM;
  return made;
}

// Builds what the Root POA needs in order: default policies, a dispatcher unless one was set, the
// manager factory and its first manager, then the lane resources. Only then is the Root POA
// created, published in root_ and its components established. An exception leaves the finished
// parts in the members, for close or the destructor to release.
void ZOT_Object_Adapter::open() {
  // An adapter without maps could bind no POA.
  if (!has_maps())
    no_memory();
  init_default_policies(default_poa_policies_);
  if (servant_dispatcher_ == nullptr) {
    servant_dispatcher_ = new (std::nothrow) ZOT_Default_Servant_Dispatcher;
    if (servant_dispatcher_ == nullptr)
      no_memory();
  }
  poa_manager_factory_ = new (std::nothrow) ZOT_POAManager_Factory(*this);
  if (poa_manager_factory_ == nullptr)
    no_memory();

  const CORBA::PolicyList no_policies;
  PortableServer::POAManager_var manager =
      poa_manager_factory_->create_POAManager("RootPOAManager", no_policies);

  if (ZOT_Thread_Lane_Resources_Manager *lanes =
          orb_core_.thread_lane_resources_manager())
    lanes->open_default_resources();

  // Works on a copy: the Root POA allows implicit activation, while the adapter's defaults keep
  // NO_IMPLICIT_ACTIVATION. The policies are merged with the validator first, so that validation
  // sees the completed set.
  ZOT_POA_Policy_Set policies(default_poa_policies_);
  {
    CORBA::Policy_var implicit =
        new ZOT::Portable_Server::ImplicitActivationPolicy(
            PortableServer::IMPLICIT_ACTIVATION);
    policies.policies().set_policy(implicit.in());
  }
  default_validator_.merge_policies(policies.policies());
  policies.validate_policies(default_validator_, orb_core_);

  ZOT_Root_POA *const made = servant_dispatcher_->create_Root_POA(
      "RootPOA", manager.in(), policies, lock_, thread_lock_, orb_core_, this);
  root_ = made;
  // The adapter's own reference, dropped by close or, failing that, by the destructor.
  root_->_add_ref();

  ZOT::Portable_Server::POA_Guard guard(*root_);
  root_->establish_components();
}

void ZOT_Object_Adapter::check_close(int wait_for_completion) {
  ZOT_Root_POA::check_for_valid_wait_for_completions(orb_core_,
                                                     wait_for_completion != 0);
}

void ZOT_Object_Adapter::close(int wait_for_completion) {
  // Checked before any state changes: if this wait is not allowed and the check throws, the
  // adapter remains open and close can be called again.
  check_close(wait_for_completion);
  ZOT_Root_POA *root = nullptr;
  ZOT_POAManager_Factory *factory = nullptr;
  {
    // Both pointers are taken out under the lock, so of two concurrent calls one destroys the tree
    // and the other finds root_ null and returns. The lock is let go before destroy runs.
    QEL_Guard<QEL_Lock> guard(lock_);
    if (!guard.locked() || root_ == nullptr)
      return;
    root = root_;
    root_ = nullptr;
    factory = poa_manager_factory_;
    poa_manager_factory_ = nullptr;
  }
  // The tree goes even when the manager factory is already gone: its
  // POAs would otherwise outlive the adapter they lock with.
  struct Root_Release {
    ZOT_Root_POA *root;
    ZOT_POAManager_Factory *factory;
    ~Root_Release() {
      root->_remove_ref();
      release_poa_manager_factory(factory);
    }
  } release{root, factory};
  // If destroy throws, the release object still drops the root's reference and then the factory's.
  root->destroy(true, wait_for_completion != 0);
}

void ZOT_Object_Adapter::release_poa_manager_factory(
    ZOT_POAManager_Factory *factory) {
  // Null is expected: close clears the member, and the destructor calls this again.
  if (factory == nullptr)
    return;
  factory->remove_all_poamanagers();
  factory->_remove_ref();
}

int ZOT_Object_Adapter::priority() const {
  return 0;
}

const char *ZOT_Object_Adapter::name() const {
  return "RootPOA";
}

CORBA::Object_ptr ZOT_Object_Adapter::root() {
  // The reference is duplicated while the lock is held; otherwise close could drop the adapter's
  // reference between the test and the copy. Nil before open and after close.
  QEL_Guard<QEL_Lock> guard(lock_);
  if (!guard.locked() || root_ == nullptr)
    return CORBA::Object::_nil();
  return CORBA::Object::_duplicate(root_);
}

bool ZOT_Object_Adapter::has_poa_prefix(const ZOT::ObjectKey &key) {
  return key.length() > 3 &&
         std::memcmp(key.get_buffer(), ZOT_Root_POA::objectkey_prefix,
                     sizeof ZOT_Root_POA::objectkey_prefix) == 0;
}

// Surrounds dispatch_servant with the ORB's server request interceptors, if there are any. A
// result of 3 means that the request is forwarded and forward_to holds the target; 0 means that it
// was dispatched. A key without the POA prefix is turned away before any interceptor sees it.
int ZOT_Object_Adapter::dispatch(ZOT::ObjectKey &key,
                                 ZOT_ServerRequest &request,
                                 CORBA::Object_out forward_to) {
  if (!has_poa_prefix(key))
    return DS_MISMATCHED_KEY;

  ZOT::ServerRequestInterceptor_Adapter *const interceptors =
      orb_core_.serverrequestinterceptor_adapter_for_call();
  int result = 0;
  try {
    if (interceptors != nullptr) {
      interceptors->receive_request_service_contexts(request, nullptr, 0,
                                                     nullptr, nullptr, 0);
      forward_to = CORBA::Object::_duplicate(request.forward_location());
      // An interceptor has already redirected the request, so no POA is looked up and no servant
      // runs.
      if (request.is_forwarded())
        return 3;
    }
    result = dispatch_servant(key, request, forward_to);
    if (result == 3) {
      request.reply_status(GIOP::LOCATION_FORWARD);
      // The request holds a reference of its own.
      request.forward_location(CORBA::Object::_duplicate(forward_to.ptr()));
      if (interceptors != nullptr)
        interceptors->send_other(request, nullptr, 0, nullptr, nullptr, 0);
    }
    return result;
  } catch (CORBA::Exception &ex) {
    if (interceptors == nullptr)
      throw;
    // Recorded before send_exception so that interceptors can see it. They may change the outcome,
    // which is why the reply status is read only afterwards.
    request.caught_exception(&ex);
    interceptors->send_exception(request, nullptr, 0, nullptr, nullptr, 0);
    const CORBA::Short status = request.pi_reply_status();
    if (status == 1 || status == 2)
      throw;
    return result;
  }
}

int ZOT_Object_Adapter::dispatch_servant(const ZOT::ObjectKey &key,
                                         ZOT_ServerRequest &request,
                                         CORBA::Object_out forward_to) {
  // This adapter is the ORB's POA adapter: no cast to find it again.
  ZOT::Portable_Server::Servant_Upcall upcall(*this);
  // A request without an operation name is passed on as an empty string, never as null.
  const char *const operation =
      request.operation() != nullptr ? request.operation() : "";
  const int result = upcall.prepare_for_upcall(key, operation, forward_to);
  // Nothing has been dispatched at this point. The code goes back to dispatch, which treats 3 as a
  // forward, and the upcall's destructor undoes whatever was prepared.
  if (result != 0)
    return result;
  if (request.collocated())
    upcall.pre_invoke_collocated_request();
  else
    upcall.pre_invoke_remote_request(request);
  do_dispatch(request, upcall);
  // An interceptor of a collocated call may have forwarded it.
  if (request.collocated() &&
      request.pi_reply_status() ==
          static_cast<CORBA::Short>(GIOP::LOCATION_FORWARD)) {
    forward_to = CORBA::Object::_duplicate(request.forward_location());
    return 3;
  }
  return 0;
}

// The servant's skeleton runs with the adapter lock released; the upcall's
// destructor undoes the set-up.
void ZOT_Object_Adapter::do_dispatch(
    ZOT_ServerRequest &request, ZOT::Portable_Server::Servant_Upcall &upcall) {
  upcall.servant()->_dispatch(request, &upcall);
}

// Needs the adapter lock, which the condition gives up while waiting and holds again on return. If
// thread A is in an upcall, A passes at once and may nest, while B waits until A's outermost
// upcall clears the record and broadcasts.
void ZOT_Object_Adapter::wait_for_non_servant_upcalls_to_complete() {
  const QEL_thread_t self = QEL_OS::thr_self();
  // Tested again after each wake-up, since another thread may have started a new upcall before
  // this one got the lock back.
  while (non_servant_upcall_in_progress_ != nullptr &&
         !QEL_OS::thr_equal(non_servant_upcall_thread_, self))
    if (non_servant_upcall_condition_.wait() == -1)
      throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
}

void ZOT_Object_Adapter::wait_for_non_servant_upcalls_to_complete_no_throw() {
  try {
    wait_for_non_servant_upcalls_to_complete();
  } catch (const CORBA::Exception &) {
    // The failed wait ends here as a log entry, so a caller cannot tell it from success by the
    // return alone.
    ZOTLIB_LOG(LM_ERROR, "ZOT_Object_Adapter::wait_for_non_servant_upcalls_to_"
                         "complete threw exception it should not have!\n");
  }
}
