/*
 * Serves ids from the active object map and falls back on one default servant, held in servant_
 * with one reference. Setting, replacing and cleaning up that servant run its reference counting
 * inside a Non_Servant_Upcall, as application code may call back into the POA. Requests try the
 * map first, whereas the id lookups outside a request prefer the default servant.
 */
#include "zot/portable_server/RequestProcessingStrategyDefaultServant.h"

#include "zot/portable_server/Non_Servant_Upcall.h"
#include "zot/portable_server/POA.h"
#include "zot/orb/TSS_Resources.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

namespace {
// The catch-all is needed because callers include a destructor and the function is noexcept: an
// escaping exception would end the program.
void drop(PortableServer::Servant servant) noexcept {
  try {
    servant->_remove_ref();
  } catch (...) {
    // The strategy no longer holds it either way.
  }
}
} // namespace

RequestProcessingStrategyDefaultServant::
    ~RequestProcessingStrategyDefaultServant() {
  // After strategy_cleanup servant_ is null, so the reference is not dropped twice.
  if (servant_ != nullptr)
    drop(servant_);
}

void RequestProcessingStrategyDefaultServant::strategy_cleanup() {
  PortableServer::Servant const old = servant_;
  // Cleared before the lock is released, so code run by the drop finds no default servant.
  servant_ = nullptr;
  if (old != nullptr && poa_ != nullptr) {
    Non_Servant_Upcall upcall(*poa_);
    drop(old);
  } else if (old != nullptr) {
    drop(old);
  }
  // Comes last because it clears poa_, which the upcall above needs.
  RequestProcessingStrategy::strategy_cleanup();
}

PortableServer::ServantManager_ptr
RequestProcessingStrategyDefaultServant::get_servant_manager() {
  throw PortableServer::POA::WrongPolicy();
}

void RequestProcessingStrategyDefaultServant::set_servant_manager(
    PortableServer::ServantManager_ptr) {
  throw PortableServer::POA::WrongPolicy();
}

void RequestProcessingStrategyDefaultServant::set_servant(
    PortableServer::Servant servant) {
  if (servant == servant_)
    return; // already held with its one reference
  if (servant != nullptr) {
    // A failing _add_ref leaves the old servant in place.
    Non_Servant_Upcall upcall(*poa_);
    // The new servant is counted before the old one is dropped. Replacing A by B adds one to B,
    // stores B, then takes one from A; the upcall's scope ends before servant_ changes.
    servant->_add_ref();
  }
  PortableServer::Servant const old = servant_;
  servant_ = servant;
  if (old != nullptr) {
    Non_Servant_Upcall upcall(*poa_);
    drop(old);
  }
}

ZOT_Servant_Location RequestProcessingStrategyDefaultServant::locate_servant(
    const PortableServer::ObjectId &system_id,
    PortableServer::Servant &servant) {
  const ZOT_Servant_Location location =
      poa_->servant_present(system_id, servant);
  // Only the location tells of the default servant; it is not stored in `servant`.
  if (location == ZOT_SERVANT_NOT_FOUND && servant_ != nullptr)
    return ZOT_DEFAULT_SERVANT;
  return location;
}

PortableServer::Servant RequestProcessingStrategyDefaultServant::locate_servant(
    const char *, const PortableServer::ObjectId &system_id,
    Servant_Upcall &servant_upcall, POA_Current_Impl &poa_current_impl,
    bool &) {
  PortableServer::Servant const servant =
      poa_->find_servant(system_id, servant_upcall, poa_current_impl);
  if (servant != nullptr)
    return servant;
  if (servant_ == nullptr)
    throw CORBA::OBJ_ADAPTER(CORBA::OMGVMCID | 3, CORBA::COMPLETED_NO);
  return servant_;
}

PortableServer::Servant
RequestProcessingStrategyDefaultServant::system_id_to_servant(
    const PortableServer::ObjectId &system_id) {
  // The default servant wins here even when the id is active with another servant.
  if (servant_ != nullptr)
    return servant_;
  return poa_->find_servant(system_id);
}

PortableServer::Servant RequestProcessingStrategyDefaultServant::id_to_servant(
    const PortableServer::ObjectId &) {
  if (servant_ == nullptr)
    throw PortableServer::POA::ObjectNotActive();
  return servant_;
}

PortableServer::ObjectId *
RequestProcessingStrategyDefaultServant::servant_to_id(
    PortableServer::Servant servant) {
  // One default servant answers for many ids, so the servant alone does not identify an object;
  // the current request does.
  if (servant != nullptr && servant == servant_) {
    // The thread's innermost upcall, when it is this POA's default servant
    // at work: the id the request named.
    ZOT_TSS_Resources *const tss = ZOT_TSS_Resources::instance();
    const POA_Current_Impl *const current =
        tss == nullptr
            ? nullptr
            : static_cast<const POA_Current_Impl *>(tss->poa_current_impl_);
    // All must match, as the innermost upcall may belong to another POA or servant. Otherwise the
    // map is asked.
    if (current != nullptr && current->poa() == poa_ &&
        current->get_servant() == servant)
      return current->get_object_id();
  }
  return poa_->servant_to_user_id(servant);
}

} // namespace Portable_Server
} // namespace ZOT
