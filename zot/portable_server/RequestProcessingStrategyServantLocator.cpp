/*
 * Serves each request with a servant that the application's locator supplies for that request
 * alone. Dispatch asks the POA first, then drops the adapter lock and calls preinvoke; the cookie
 * and the operation name are parked in the upcall, and post_invoke_servant_cleanup later reads
 * them back for postinvoke. The same upcall object must therefore be passed to both calls, and a
 * locator must be set before the first request that the POA cannot answer itself.
 */
#include "zot/portable_server/RequestProcessingStrategyServantLocator.h"

#include "zot/portable_server/Non_Servant_Upcall.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Upcall.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

void RequestProcessingStrategyServantLocator::strategy_cleanup() {
  // The reference is dropped while the adapter lock is released, since dropping the last one may
  // run the locator's destructor, which is application code.
  if (!CORBA::is_nil(locator_.in()) && poa_ != nullptr) {
    Non_Servant_Upcall upcall(*poa_);
    locator_ = PortableServer::ServantLocator::_nil();
  }
  locator_ = PortableServer::ServantLocator::_nil();
  RequestProcessingStrategy::strategy_cleanup();
}

PortableServer::ServantManager_ptr
RequestProcessingStrategyServantLocator::get_servant_manager() {
  return PortableServer::ServantLocator::_duplicate(locator_.in());
}

void RequestProcessingStrategyServantLocator::set_servant_manager(
    PortableServer::ServantManager_ptr manager) {
  check_unset(locator_.in());
  // _narrow gives nil for a manager of another kind, so the check below rejects it like a nil one.
  // locator_ is then still nil, and a later call may set a proper locator.
  locator_ = PortableServer::ServantLocator::_narrow(manager);
  validate_servant_manager(locator_.in());
}

ZOT_Servant_Location RequestProcessingStrategyServantLocator::locate_servant(
    const PortableServer::ObjectId &system_id,
    PortableServer::Servant &servant) {
  return locate(system_id, servant, !CORBA::is_nil(locator_.in()));
}

PortableServer::Servant RequestProcessingStrategyServantLocator::locate_servant(
    const char *operation, const PortableServer::ObjectId &system_id,
    Servant_Upcall &servant_upcall, POA_Current_Impl &poa_current_impl,
    bool &) {
  PortableServer::Servant servant =
      poa_->find_servant(system_id, servant_upcall, poa_current_impl);
  if (servant != nullptr)
    return servant;
  // Checked while the lock is still held, so a missing locator raises without changing the
  // upcall's state.
  validate_servant_manager(locator_.in());
  // The lock stays released until the upcall ends: the upcall's clean-up
  // takes it back, after postinvoke.
  poa_->object_adapter().lock().release();
  servant_upcall.state(Servant_Upcall::OBJECT_ADAPTER_LOCK_RELEASED);
  PortableServer::ServantLocator::Cookie cookie = nullptr;
  servant = locator_->preinvoke(poa_current_impl.object_id(), poa_, operation,
                                cookie);
  // Thrown before the cookie and the operation are stored: without a servant there is no
  // postinvoke to need them.
  if (servant == nullptr)
    throw CORBA::OBJ_ADAPTER(CORBA::OMGVMCID | 7, CORBA::COMPLETED_NO);
  servant_upcall.locator_cookie(cookie);
  servant_upcall.operation(operation);
  return servant;
}

void RequestProcessingStrategyServantLocator::post_invoke_servant_cleanup(
    const PortableServer::ObjectId &oid, const Servant_Upcall &servant_upcall) {
  if (CORBA::is_nil(locator_.in()) || servant_upcall.servant() == nullptr)
    return;
  try {
    locator_->postinvoke(oid, poa_, servant_upcall.operation(),
                         servant_upcall.locator_cookie(),
                         servant_upcall.servant());
  } catch (const CORBA::Exception &) {
    // The reply is already decided by the operation.
  }
}

} // namespace Portable_Server
} // namespace ZOT
