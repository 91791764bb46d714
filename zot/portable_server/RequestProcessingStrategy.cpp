#include "zot/portable_server/RequestProcessingStrategy.h"

#include "zot/portable_server/Non_Servant_Upcall.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

void RequestProcessingStrategy::remove_servant(
    PortableServer::Servant servant, const PortableServer::ObjectId &user_id) {
  if (servant != nullptr) {
    Non_Servant_Upcall upcall(*poa_);
    try {
      servant->_remove_ref();
    } catch (const CORBA::Exception &) {
      // The servant is gone from the map all the same.
    }
  }
  if (poa_->unbind_using_user_id(user_id) != 0)
    throw CORBA::OBJ_ADAPTER();
}

} // namespace Portable_Server
} // namespace ZOT
