#include "zot/portable_server/RequestProcessingStrategyServantActivator.h"

#include "zot/portable_server/Non_Servant_Upcall.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Upcall.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

namespace {
// A POA being destroyed has deactivated its objects for good: none is
// incarnated again, as none would be etherealized.
[[noreturn]] void object_not_exist() {
  throw CORBA::OBJECT_NOT_EXIST(CORBA::OMGVMCID | 2, CORBA::COMPLETED_NO);
}
} // namespace

void RequestProcessingStrategyServantActivator::strategy_cleanup() {
  if (!CORBA::is_nil(activator_.in()) && poa_ != nullptr) {
    Non_Servant_Upcall upcall(*poa_);
    activator_ = PortableServer::ServantActivator::_nil();
  }
  activator_ = PortableServer::ServantActivator::_nil();
  RequestProcessingStrategy::strategy_cleanup();
}

PortableServer::ServantManager_ptr
RequestProcessingStrategyServantActivator::get_servant_manager() {
  return PortableServer::ServantActivator::_duplicate(activator_.in());
}

void RequestProcessingStrategyServantActivator::set_servant_manager(
    PortableServer::ServantManager_ptr manager) {
  check_unset(activator_.in());
  activator_ = PortableServer::ServantActivator::_narrow(manager);
  validate_servant_manager(activator_.in());
}

ZOT_Servant_Location RequestProcessingStrategyServantActivator::locate_servant(
    const PortableServer::ObjectId &system_id,
    PortableServer::Servant &servant) {
  return locate(system_id, servant, !CORBA::is_nil(activator_.in()));
}

PortableServer::Servant
RequestProcessingStrategyServantActivator::locate_servant(
    const char *, const PortableServer::ObjectId &system_id,
    Servant_Upcall &servant_upcall, POA_Current_Impl &poa_current_impl,
    bool &wait_occurred_restart_call) {
  PortableServer::Servant servant =
      poa_->find_servant(system_id, servant_upcall, poa_current_impl);
  if (servant != nullptr)
    return servant;
  validate_servant_manager(activator_.in());
  if (poa_->cleanup_in_progress())
    object_not_exist();
  // The id's servant may still be in use after its deactivation: the id
  // is incarnated anew only once that servant has been etherealized.
  poa_->wait_for_user_id_deactivation(poa_current_impl,
                                      wait_occurred_restart_call);
  if (wait_occurred_restart_call)
    return nullptr;
  const PortableServer::ObjectId &id = poa_current_impl.object_id();
  {
    Non_Servant_Upcall upcall(*poa_);
    servant = activator_->incarnate(id, poa_);
  }
  if (servant == nullptr)
    throw CORBA::OBJ_ADAPTER(CORBA::OMGVMCID | 7, CORBA::COMPLETED_NO);
  // Checked with the lock back: incarnate may have destroyed the POA or
  // changed the map.
  if (poa_->cleanup_in_progress()) {
    give_back(id, servant, true);
    object_not_exist();
  }
  const bool allowed =
      poa_->is_servant_activation_allowed(servant, wait_occurred_restart_call);
  if (wait_occurred_restart_call) {
    // The servant was being deactivated elsewhere: it goes back, and the
    // request starts again on the map as it is now.
    give_back(id, servant, false);
    return nullptr;
  }
  if (!allowed)
    throw CORBA::OBJ_ADAPTER();
  if (poa_->rebind_using_user_id_and_system_id(servant, id, system_id,
                                               servant_upcall) != 0) {
    give_back(id, servant, false);
    throw CORBA::OBJ_ADAPTER();
  }
  servant_upcall.increment_servant_refcount();
  return servant;
}

void RequestProcessingStrategyServantActivator::cleanup_servant(
    PortableServer::Servant servant, const PortableServer::ObjectId &user_id) {
  // The id leaves the map first: etherealize hears only of the servant's
  // other activations, and may activate the id anew.
  const int unbound = poa_->unbind_using_user_id(user_id);
  if (servant != nullptr)
    give_back(user_id, servant, poa_->cleanup_in_progress());
  if (unbound != 0)
    throw CORBA::OBJ_ADAPTER();
}

void RequestProcessingStrategyServantActivator::give_back(
    const PortableServer::ObjectId &id, PortableServer::Servant servant,
    bool cleanup_in_progress) {
  if (!etherealize_objects_ || CORBA::is_nil(activator_.in())) {
    release_servant(servant);
    return;
  }
  const CORBA::Boolean remaining =
      poa_->servant_has_remaining_activations(servant);
  Non_Servant_Upcall upcall(*poa_);
  activator_->etherealize(id, poa_, servant, cleanup_in_progress, remaining);
}

} // namespace Portable_Server
} // namespace ZOT
