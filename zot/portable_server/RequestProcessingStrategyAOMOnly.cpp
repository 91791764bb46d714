/*
 * Answers each lookup from the POA's active object map and refuses whatever concerns a default
 * servant or servant manager. The strategy keeps no servant itself: it passes ids and servants on
 * to poa_, which strategy_init must have set before any lookup.
 */
#include "zot/portable_server/RequestProcessingStrategyAOMOnly.h"

#include "zot/portable_server/POA.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

PortableServer::ServantManager_ptr
RequestProcessingStrategyAOMOnly::get_servant_manager() {
  throw PortableServer::POA::WrongPolicy();
}

void RequestProcessingStrategyAOMOnly::set_servant_manager(
    PortableServer::ServantManager_ptr) {
  throw PortableServer::POA::WrongPolicy();
}

void RequestProcessingStrategyAOMOnly::set_servant(PortableServer::Servant) {
  throw PortableServer::POA::WrongPolicy();
}

PortableServer::Servant RequestProcessingStrategyAOMOnly::get_servant() {
  throw PortableServer::POA::WrongPolicy();
}

ZOT_Servant_Location RequestProcessingStrategyAOMOnly::locate_servant(
    const PortableServer::ObjectId &system_id,
    PortableServer::Servant &servant) {
  // An id that is not active is reported through the returned location, not by an exception as in
  // the overload for requests.
  return poa_->servant_present(system_id, servant);
}

// The operation name and the restart flag are ignored: nothing is incarnated here, so there is no
// deactivation to wait for and the caller's flag keeps its value.
PortableServer::Servant RequestProcessingStrategyAOMOnly::locate_servant(
    const char *, const PortableServer::ObjectId &system_id,
    Servant_Upcall &servant_upcall, POA_Current_Impl &poa_current_impl,
    bool &) {
  PortableServer::Servant servant =
      poa_->find_servant(system_id, servant_upcall, poa_current_impl);
  // With no fallback to ask, a miss in the map ends the request.
  if (servant == nullptr)
    throw CORBA::OBJECT_NOT_EXIST(CORBA::OMGVMCID | 2, CORBA::COMPLETED_NO);
  return servant;
}

PortableServer::Servant RequestProcessingStrategyAOMOnly::system_id_to_servant(
    const PortableServer::ObjectId &system_id) {
  return poa_->find_servant(system_id);
}

PortableServer::Servant RequestProcessingStrategyAOMOnly::id_to_servant(
    const PortableServer::ObjectId &id) {
  return poa_->user_id_to_servant_i(id);
}

PortableServer::ObjectId *RequestProcessingStrategyAOMOnly::servant_to_id(
    PortableServer::Servant servant) {
  return poa_->servant_to_user_id(servant);
}

} // namespace Portable_Server
} // namespace ZOT
