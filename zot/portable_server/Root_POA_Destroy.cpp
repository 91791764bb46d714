// Destruction of a POA and its subtree: the first half at once under the
// adapter lock, the second half when no request (and no non-servant upcall
// of the POA) is left, on the thread that ends the last one.

#include <cerrno>
#include <new>

#include "zot/orb/ORB_Core.h"
#include "zot/orb/Object_Reference_Template.h"
#include "zot/orb/TSS_Resources.h"
#include "zot/portable_server/Non_Servant_Upcall.h"
#include "zot/portable_server/ORT_Adapter.h"
#include "zot/portable_server/ORT_Adapter_Factory.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/portable_server/POA_Guard.h"
#include "zot/portable_server/POA_Manager.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/SystemException.h"

namespace ZPS = ZOT::Portable_Server;
using PortableInterceptor::ObjectReferenceTemplateSeq;

namespace {

// Adapter states told to IOR interceptors.
constexpr CORBA::Short PARENT_BEING_DESTROYED = 3;
constexpr CORBA::Short NON_EXISTENT = 4;

ZOT_Root_POA &impl(const PortableServer::POA_var &held) {
  return *dynamic_cast<ZOT_Root_POA *>(held.in());
}

} // namespace

void ZOT_Root_POA::destroy(CORBA::Boolean etherealize_objects,
                           CORBA::Boolean wait_for_completion) {
  // Without the destruction check: destroying twice is no error.
  ZPS::POA_Guard guard(*this, false);
  destroy_i(etherealize_objects, wait_for_completion);
}

void ZOT_Root_POA::destroy_i(bool etherealize_objects,
                             bool wait_for_completion) {
  if (cleanup_in_progress_)
    return;
  check_for_valid_wait_for_completions(orb_core_, wait_for_completion);
  // Taken before anything changes: waits and upcalls below release the
  // lock, and a child destroyed meanwhile by another thread drops the
  // map's reference to it.
  const Held_Children children = held_children();
  cleanup_in_progress_ = true;
  poa_deactivated_hook();
  remove_from_parent_i();

  if (!children.empty())
    destroy_children(children, etherealize_objects, wait_for_completion);

  active_policy_strategies_.lifespan_strategy()->notify_shutdown();
  deactivate_all_objects_i(etherealize_objects, wait_for_completion);

  ZPS::Non_Servant_Upcall *const upcall =
      object_adapter_->non_servant_upcall_in_progress();
  if (outstanding_requests_ > 0 ||
      (upcall != nullptr && &upcall->poa() == this)) {
    // The last request, or the upcall's end, completes it.
    waiting_destruction_ = true;
    return;
  }
  ObjectReferenceTemplateSeq templates;
  adapter_template(templates);
  PortableServer::POA_var keep = PortableServer::POA::_duplicate(this);
  complete_destruction_i();
  report_non_existent(templates);
}

ZOT_Root_POA::Held_Children ZOT_Root_POA::held_children() {
  Held_Children children;
  try {
    children.reserve(children_.current_size());
    for (Children::ITERATOR it = children_.begin(); it != children_.end(); ++it)
      children.emplace_back(PortableServer::POA::_duplicate((*it).int_id_));
  } catch (const std::bad_alloc &) {
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
  return children;
}

void ZOT_Root_POA::destroy_children(const Held_Children &children,
                                    bool etherealize_objects,
                                    bool wait_for_completion) {
  for (const PortableServer::POA_var &held : children) {
    ZOT_Root_POA &child = impl(held);
    ObjectReferenceTemplateSeq templates;
    child.adapter_template(templates);
    child.adapter_state_ = PARENT_BEING_DESTROYED;
    adapter_state_changed(templates, PARENT_BEING_DESTROYED);
    if (templates.length() != 0)
      child.ort_adapter_->release(templates[0]);
  }
  // Children leave this map alone while this POA is destroyed
  // (delete_child); each drops the map's reference when it completes.
  for (const PortableServer::POA_var &held : children)
    impl(held).destroy_i(etherealize_objects, wait_for_completion);
  children_.unbind_all();
}

void ZOT_Root_POA::adapter_template(ObjectReferenceTemplateSeq &templates) {
  ZOT::ORT_Adapter *const adapter = ORT_adapter_i();
  if (adapter == nullptr)
    return;
  templates.length(1);
  templates[0] = adapter->get_adapter_template();
}

void ZOT_Root_POA::report_non_existent(ObjectReferenceTemplateSeq &templates) {
  adapter_state_ = NON_EXISTENT;
  adapter_state_changed(templates, NON_EXISTENT);
  if (ort_adapter_ == nullptr)
    return;
  if (templates.length() != 0)
    ort_adapter_->release(templates[0]);
  ZOT::ORT_Adapter *const adapter = ort_adapter_;
  ort_adapter_ = nullptr;
  ort_adapter_factory_->destroy(adapter);
}

void ZOT_Root_POA::complete_destruction_i() {
  const bool was_waiting = waiting_destruction_;
  waiting_destruction_ = false;
  ObjectReferenceTemplateSeq templates;
  PortableServer::POA_var keep;
  if (was_waiting) {
    adapter_template(templates);
    keep = PortableServer::POA::_duplicate(this);
  }

  if (poa_manager_->remove_poa(this) == -1)
    throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
  if (object_adapter_->unbind_poa(this, folded_name_, key_name_.in()) != 0)
    throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
  active_policy_strategies_.cleanup();
  if (!CORBA::is_nil(adapter_activator_.in())) {
    // Its release may run application code.
    ZPS::Non_Servant_Upcall upcall(*this);
    adapter_activator_ = PortableServer::AdapterActivator::_nil();
  }
  _remove_ref(); // the parent's map's (or one of the object adapter's two)
  if (was_waiting)
    report_non_existent(templates);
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
  const CORBA::BAD_INV_ORDER waits_for_itself(CORBA::OMGVMCID | 3,
                                              CORBA::COMPLETED_NO);
  // An activator or servant manager of this ORB on this thread: requests
  // of the ORB wait for it to end before they can end themselves.
  if (ZPS::Non_Servant_Upcall::in_this_thread(orb_core))
    throw waits_for_itself;
  ZOT_TSS_Resources *const tss = ZOT_TSS_Resources::instance();
  if (tss == nullptr)
    return;
  // Waiting from inside an upcall of this ORB would wait for the caller.
  for (const ZPS::POA_Current_Impl *record =
           static_cast<const ZPS::POA_Current_Impl *>(tss->poa_current_impl_);
       record != nullptr && record->poa() != nullptr;
       record = record->previous())
    if (&record->orb_core() == &orb_core)
      throw waits_for_itself;
}
