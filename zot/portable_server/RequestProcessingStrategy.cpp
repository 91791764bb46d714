#include "zot/portable_server/RequestProcessingStrategy.h"

#include "zot/portable_server/Non_Servant_Upcall.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

void RequestProcessingStrategy::remove_servant(
    PortableServer::Servant servant, const PortableServer::ObjectId &user_id) {
  // The id leaves the map before the servant goes: code run meanwhile
  // finds it no longer active.
  const int unbound = poa_->unbind_using_user_id(user_id);
  if (servant != nullptr)
    release_servant(servant);
  if (unbound != 0)
    throw CORBA::OBJ_ADAPTER();
}

void RequestProcessingStrategy::release_servant(
    PortableServer::Servant servant) {
  Non_Servant_Upcall upcall(*poa_);
  try {
    servant->_remove_ref();
  } catch (const CORBA::Exception &) {
    // The POA has let go of it all the same.
  }
}

} // namespace Portable_Server
} // namespace ZOT
