#ifndef ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYSERVANTACTIVATOR_H
#define ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYSERVANTACTIVATOR_H

// USE_SERVANT_MANAGER with RETAIN: the application's activator incarnates
// the servant of an id on its first request, which then stays in the map,
// and etherealizes it when the object is deactivated.

#include "zot/portable_server/RequestProcessingStrategyServantManager.h"
#include "zot/portable_server/ServantActivator.h"

namespace ZOT {
namespace Portable_Server {

class RequestProcessingStrategyServantActivator
    : public RequestProcessingStrategyServantManager {
public:
  // Releases the activator with the adapter lock released.
  void strategy_cleanup() override;

  PortableServer::ServantManager_ptr get_servant_manager() override;
  // Once; the manager must be a ServantActivator.
  void set_servant_manager(PortableServer::ServantManager_ptr manager) override;

  ZOT_Servant_Location
  locate_servant(const PortableServer::ObjectId &system_id,
                 PortableServer::Servant &servant) override;
  // Incarnates and binds the servant of an id not in the map. Null with
  // the wait flag set: the id's servant, or the servant incarnated, was
  // being deactivated; the caller restarts. CORBA::OBJECT_NOT_EXIST once
  // the POA's destruction has begun.
  PortableServer::Servant locate_servant(
      const char *operation, const PortableServer::ObjectId &system_id,
      Servant_Upcall &servant_upcall, POA_Current_Impl &poa_current_impl,
      bool &wait_occurred_restart_call) override;
  // Unbinds the id, then gives the servant back; an exception of
  // etherealize passes.
  void cleanup_servant(PortableServer::Servant servant,
                       const PortableServer::ObjectId &user_id) override;
  void etherealize_objects(bool etherealize_objects) override {
    etherealize_objects_ = etherealize_objects;
  }
  void post_invoke_servant_cleanup(const PortableServer::ObjectId &,
                                   const Servant_Upcall &) override {}

private:
  // Etherealizes the servant, or, with the flag clear or no activator,
  // drops the POA's reference to it.
  void give_back(const PortableServer::ObjectId &id,
                 PortableServer::Servant servant, bool cleanup_in_progress);

  PortableServer::ServantActivator_var activator_;
  bool etherealize_objects_ = true;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYSERVANTACTIVATOR_H
