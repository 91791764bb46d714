/*
 * Keeps one processing state for a group of POAs, starting at HOLDING and never leaving INACTIVE
 * once there. The public state changes take the adapter lock and pass to the `_i` forms, which
 * expect it held. A change writes `state_` first, then calls into the POAs where needed, and tells
 * the IOR interceptors last. The POA set also governs registration: when its last member leaves,
 * the manager drops out of its factory.
 */
#include "zot/portable_server/POA_Manager.h"

#include <cerrno>
#include <vector>

#include "zot/orb/IORInterceptor_Adapter.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Adapter_Lock_Guard.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POAManager_Factory.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"
#include "zot/portable_server/POA_Initializer.h"

// A counted copy of the manager's POAs: hold, discard and deactivate
// release the lock while they wait, and a POA destroyed meanwhile must not
// dangle in the walk.
class ZOT_POA_Manager::POA_Snapshot {
public:
  explicit POA_Snapshot(QEL_Unbounded_Set_Ex<ZOT_Root_POA *> &poas) {
    // Space is reserved before any reference is taken: if the allocation fails, the destructor
    // does not run and could not give references back.
    poas_.reserve(poas.size());
    for (ZOT_Root_POA *poa : poas) {
      poa->_add_ref();
      poas_.push_back(poa);
    }
  }
  ~POA_Snapshot() {
    for (ZOT_Root_POA *poa : poas_)
      poa->_remove_ref();
  }
  POA_Snapshot(const POA_Snapshot &) = delete;
  POA_Snapshot &operator=(const POA_Snapshot &) = delete;

  std::vector<ZOT_Root_POA *>::const_iterator begin() const {
    return poas_.begin();
  }
  std::vector<ZOT_Root_POA *>::const_iterator end() const {
    return poas_.end();
  }

private:
  std::vector<ZOT_Root_POA *> poas_;
};

namespace {} // namespace

ZOT_POA_Manager::ZOT_POA_Manager(ZOT_Object_Adapter &object_adapter,
                                 const char *id,
                                 const CORBA::PolicyList &policies,
                                 PortableServer::POAManagerFactory_ptr factory)
    : lock_(object_adapter.lock()), object_adapter_(object_adapter),
      factory_(dynamic_cast<ZOT_POAManager_Factory *>(factory)),
      policies_(policies) {
  // Generating an id walks the factory's set, so a null `id` needs the adapter lock held by the
  // caller. With a null id and no ZOT_POAManager_Factory, the id stays empty.
  if (id != nullptr)
    id_ = id;
  else if (factory_ != nullptr)
    id_ = factory_->generated_id();
  // Taken last, because a throw from the id assignment above would skip the destructor that drops
  // this reference.
  if (factory_ != nullptr)
    factory_->_add_ref();
}

ZOT_POA_Manager::~ZOT_POA_Manager() {
  if (factory_ != nullptr)
    factory_->_remove_ref();
}

void ZOT_POA_Manager::activate() {
  ZOT_Adapter_Lock_Guard guard(lock_);
  activate_i();
}

void ZOT_POA_Manager::hold_requests(CORBA::Boolean wait_for_completion) {
  ZOT_Adapter_Lock_Guard guard(lock_);
  hold_requests_i(wait_for_completion);
}

void ZOT_POA_Manager::discard_requests(CORBA::Boolean wait_for_completion) {
  ZOT_Adapter_Lock_Guard guard(lock_);
  discard_requests_i(wait_for_completion);
}

void ZOT_POA_Manager::deactivate(CORBA::Boolean etherealize_objects,
                                 CORBA::Boolean wait_for_completion) {
  ZOT_Adapter_Lock_Guard guard(lock_);
  deactivate_i(etherealize_objects, wait_for_completion);
}

PortableServer::POAManager::State ZOT_POA_Manager::get_state() {
  ZOT_Adapter_Lock_Guard guard(lock_);
  return state_;
}

// Needs no lock, since `id_` is written in the constructor and nowhere else. The caller frees the
// copy.
char *ZOT_POA_Manager::get_id() {
  return CORBA::string_dup(id_.c_str());
}

CORBA::ORB_ptr ZOT_POA_Manager::_get_orb() {
  return CORBA::ORB::_duplicate(object_adapter_.orb_core().orb());
}

void ZOT_POA_Manager::activate_i() {
  // Deactivation is final, so an inactive manager refuses to be activated again.
  if (state_ == INACTIVE)
    throw AdapterInactive();
  state_ = ACTIVE;
  // Nothing here releases the lock: the set itself can be walked.
  for (ZOT_Root_POA *poa : poas_)
    poa->poa_activated_hook();
  adapter_manager_state_changed(state_);
}

void ZOT_POA_Manager::hold_requests_i(bool wait_for_completion) {
  refuse_requests_i(HOLDING, wait_for_completion);
}

void ZOT_POA_Manager::discard_requests_i(bool wait_for_completion) {
  refuse_requests_i(DISCARDING, wait_for_completion);
}

void ZOT_POA_Manager::refuse_requests_i(State state, bool wait_for_completion) {
  // Checked before `state_` is written, so a refused wait leaves the manager as it was.
  ZOT_Root_POA::check_for_valid_wait_for_completions(object_adapter_.orb_core(),
                                                     wait_for_completion);
  if (state_ == INACTIVE)
    throw AdapterInactive();
  // Changed before the wait, so that nothing new is dispatched meanwhile.
  state_ = state;
  if (wait_for_completion) {
    // The snapshot's block ends before the interceptors are told, so its references are already
    // dropped by then.
    POA_Snapshot poas(poas_);
    for (ZOT_Root_POA *poa : poas)
      poa->wait_for_completions(true);
  }
  adapter_manager_state_changed(state);
}

void ZOT_POA_Manager::deactivate_i(bool etherealize_objects,
                                   bool wait_for_completion) {
  ZOT_Root_POA::check_for_valid_wait_for_completions(object_adapter_.orb_core(),
                                                     wait_for_completion);
  // A second deactivation is silent, unlike the other state changes, which raise AdapterInactive.
  if (state_ == INACTIVE)
    return;
  state_ = INACTIVE;
  // Lives to the end of the method, keeping each POA alive through its hook and the deactivation
  // of its objects, even if the lock is released between them.
  POA_Snapshot poas(poas_);
  for (ZOT_Root_POA *poa : poas) {
    poa->poa_deactivated_hook();
    poa->deactivate_all_objects_i(etherealize_objects, wait_for_completion);
  }
  adapter_manager_state_changed(INACTIVE);
}

// Takes no lock itself and reads `state_` directly. COMPLETED_NO tells the client that the request
// did not run; TRANSIENT invites a retry, while OBJ_ADAPTER covers the inactive state, from which
// no retry can succeed on this manager.
void ZOT_POA_Manager::check_state() {
  switch (state_) {
  case ACTIVE:
    return;
  case HOLDING:
    throw CORBA::TRANSIENT(CORBA::SystemException::_zot_minor_code(
                               ZOT::POA_HOLDING_LOCATION_CODE, EPERM),
                           CORBA::COMPLETED_NO);
  case DISCARDING:
    throw CORBA::TRANSIENT(CORBA::SystemException::_zot_minor_code(
                               ZOT::POA_DISCARDING_LOCATION_CODE, EPERM),
                           CORBA::COMPLETED_NO);
  default:
    throw CORBA::OBJ_ADAPTER(CORBA::SystemException::_zot_minor_code(
                                 ZOT::POA_INACTIVE_LOCATION_CODE, EPERM),
                             CORBA::COMPLETED_NO);
  }
}

// The set stores the bare pointer and adds no reference, so a POA must be taken out with
// `remove_poa` before it is destroyed.
int ZOT_POA_Manager::register_poa(ZOT_Root_POA *poa) {
  return poas_.insert(poa);
}

// Emptying the set makes the factory forget this manager: `find` no longer returns it and its id
// becomes free for a new one. An absent POA returns early, so a manager that never had a POA is
// not removed this way.
int ZOT_POA_Manager::remove_poa(ZOT_Root_POA *poa) {
  if (poas_.remove(poa) != 0)
    return -1;
  // The POA still holds this manager, so dropping the factory's reference
  // cannot end it here.
  if (poas_.is_empty() && factory_ != nullptr)
    factory_->remove_poamanager(this);
  return 0;
}

void ZOT_POA_Manager::adapter_manager_state_changed(State state) {
  // The state is passed on by number through a cast, so the two state types must number their
  // states alike.
  ZOT_IORInterceptor_Adapter *const ior =
      object_adapter_.orb_core().ior_interceptor_adapter();
  if (ior != nullptr)
    ior->adapter_manager_state_changed(
        id_.c_str(), static_cast<PortableInterceptor::AdapterState>(state));
}

namespace {
// Linking this unit registers the POA's services.
const int ZOT_Requires_POA_Initializer = ZOT_POA_Initializer::init();
} // namespace
