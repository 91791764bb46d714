// Destruction of a POA and its subtree: the first half at once under the
// adapter lock, the second half when no request is left in the POA.

#include <cerrno>

#include "zot/orb/ORB_Core.h"
#include "zot/orb/TSS_Resources.h"
#include "zot/portable_server/Non_Servant_Upcall.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/portable_server/POA_Guard.h"
#include "zot/portable_server/POA_Manager.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/SystemException.h"

namespace ZPS = ZOT::Portable_Server;

namespace {

// Adapter states told to IOR interceptors.
constexpr CORBA::Short PARENT_BEING_DESTROYED = 3;
constexpr CORBA::Short NON_EXISTENT = 4;

} // namespace

void ZOT_Root_POA::destroy(CORBA::Boolean etherealize_objects,
                           CORBA::Boolean wait_for_completion) {
  // Without the destruction check: destroying twice is no error.
  ZOT::Portable_Server::POA_Guard guard(*this, false);
  destroy_i(etherealize_objects, wait_for_completion);
}

void ZOT_Root_POA::destroy_i(bool etherealize_objects,
                             bool wait_for_completion) {
  if (cleanup_in_progress_)
    return;
  check_for_valid_wait_for_completions(orb_core_, wait_for_completion);
  cleanup_in_progress_ = true;
  poa_deactivated_hook();
  remove_from_parent_i();

  if (children_.current_size() != 0)
    destroy_children(etherealize_objects, wait_for_completion);

  active_policy_strategies_.lifespan_strategy()->notify_shutdown();
  deactivate_all_objects_i(etherealize_objects, wait_for_completion);

  ZOT::Portable_Server::Non_Servant_Upcall *const upcall =
      object_adapter_->non_servant_upcall_in_progress();
  if (outstanding_requests_ > 0 ||
      (upcall != nullptr && &upcall->poa() == this)) {
    waiting_destruction_ = true;
    return;
  }
  PortableServer::POA_var keep = PortableServer::POA::_duplicate(this);
  complete_destruction_i();
  adapter_state_ = NON_EXISTENT;
}

void ZOT_Root_POA::destroy_children(bool etherealize_objects,
                                    bool wait_for_completion) {
  for (Children::ITERATOR it = children_.begin(); it != children_.end(); ++it)
    (*it).int_id_->adapter_state_ = PARENT_BEING_DESTROYED;
  // Children leave this map alone while it is walked (delete_child).
  for (Children::ITERATOR it = children_.begin(); it != children_.end(); ++it)
    (*it).int_id_->destroy_i(etherealize_objects, wait_for_completion);
  // Each child dropped (or will drop) the map's reference itself.
  children_.unbind_all();
}

void ZOT_Root_POA::complete_destruction_i() {
  const bool was_waiting = waiting_destruction_;
  waiting_destruction_ = false;
  PortableServer::POA_var keep;
  if (was_waiting)
    keep = PortableServer::POA::_duplicate(this);

  if (poa_manager_->remove_poa(this) == -1)
    throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
  if (object_adapter_->unbind_poa(this, folded_name_, key_name_.in()) != 0)
    throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
  active_policy_strategies_.cleanup();
  if (!CORBA::is_nil(adapter_activator_.in())) {
    // Its release may run application code.
    ZOT::Portable_Server::Non_Servant_Upcall upcall(*this);
    adapter_activator_ = PortableServer::AdapterActivator::_nil();
  }
  _remove_ref(); // the parent's map's (or the object adapter's)
  if (was_waiting)
    adapter_state_ = NON_EXISTENT;
}

int ZOT_Root_POA::delete_child(const String &name) {
  // The map must stay whole while this POA's destruction walks it.
  if (cleanup_in_progress_)
    return 0;
  if (children_.unbind(name) != 0) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

void ZOT_Root_POA::deactivate_all_objects_i(bool etherealize_objects) {
  active_policy_strategies_.request_processing_strategy()->etherealize_objects(
      etherealize_objects);
  active_policy_strategies_.servant_retention_strategy()
      ->deactivate_all_objects();
}

void ZOT_Root_POA::deactivate_all_objects_i(bool etherealize_objects,
                                            bool wait_for_completion) {
  deactivate_all_objects_i(etherealize_objects);
  wait_for_completions(wait_for_completion);
}

void ZOT_Root_POA::wait_for_completions(bool wait_for_completion) {
  while (wait_for_completion && outstanding_requests_ > 0) {
    wait_for_completion_pending_ = true;
    if (outstanding_requests_condition_.wait() == -1)
      throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
  }
}

void ZOT_Root_POA::check_for_valid_wait_for_completions(
    const ZOT_ORB_Core &orb_core, bool wait) {
  if (!wait)
    return;
  ZOT_TSS_Resources *const tss = ZOT_TSS_Resources::instance();
  if (tss == nullptr)
    return;
  // Waiting from inside an upcall of this ORB would wait for the caller.
  for (const ZPS::POA_Current_Impl *record =
           static_cast<const ZPS::POA_Current_Impl *>(tss->poa_current_impl_);
       record != nullptr && record->poa() != nullptr;
       record = record->previous())
    if (&record->orb_core() == &orb_core)
      throw CORBA::BAD_INV_ORDER(CORBA::OMGVMCID | 3, CORBA::COMPLETED_NO);
}
