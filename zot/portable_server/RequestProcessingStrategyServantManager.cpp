/*
 * Supplies the behaviour that the servant manager strategies share. Operations on a default
 * servant are refused with WrongPolicy, conversions between ids and servants are passed to the
 * POA, and small helpers guard the setting and use of a manager. The locator strategy calls
 * check_unset before it stores a manager and validate_servant_manager after narrowing it.
 */
#include "zot/portable_server/RequestProcessingStrategyServantManager.h"

#include "zot/portable_server/POA.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

PortableServer::Servant RequestProcessingStrategyServantManager::get_servant() {
  throw PortableServer::POA::WrongPolicy();
}

void RequestProcessingStrategyServantManager::set_servant(
    PortableServer::Servant) {
  throw PortableServer::POA::WrongPolicy();
}

PortableServer::Servant
RequestProcessingStrategyServantManager::system_id_to_servant(
    const PortableServer::ObjectId &system_id) {
  return poa_->find_servant(system_id);
}

PortableServer::Servant RequestProcessingStrategyServantManager::id_to_servant(
    const PortableServer::ObjectId &id) {
  return poa_->user_id_to_servant_i(id);
}

PortableServer::ObjectId *
RequestProcessingStrategyServantManager::servant_to_id(
    PortableServer::Servant servant) {
  return poa_->servant_to_user_id(servant);
}

void RequestProcessingStrategyServantManager::validate_servant_manager(
    PortableServer::ServantManager_ptr manager) {
  if (manager == nullptr)
    throw CORBA::OBJ_ADAPTER(CORBA::OMGVMCID | 4, CORBA::COMPLETED_NO);
}

void RequestProcessingStrategyServantManager::check_unset(
    PortableServer::ServantManager_ptr current) {
  if (current != nullptr)
    throw CORBA::BAD_INV_ORDER(CORBA::OMGVMCID | 6, CORBA::COMPLETED_NO);
}

ZOT_Servant_Location RequestProcessingStrategyServantManager::locate(
    const PortableServer::ObjectId &system_id, PortableServer::Servant &servant,
    bool manager_set) {
  // Only a miss is reinterpreted: ZOT_SERVANT_NOT_FOUND becomes ZOT_SERVANT_MANAGER when a manager
  // is set and stays as it is when none is. Any other result of servant_present is returned
  // unchanged.
  const ZOT_Servant_Location location =
      poa_->servant_present(system_id, servant);
  if (location == ZOT_SERVANT_NOT_FOUND && manager_set)
    return ZOT_SERVANT_MANAGER;
  return location;
}

} // namespace Portable_Server
} // namespace ZOT
