#ifndef ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYSERVANTLOCATOR_H
#define ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYSERVANTLOCATOR_H

// USE_SERVANT_MANAGER with NON_RETAIN: the application's locator finds a
// servant before each request and is told after it; nothing is kept.

#include "qel/Thread_Annotations.h"
#include "zot/portable_server/RequestProcessingStrategyServantManager.h"
#include "zot/portable_server/ServantLocator.h"

namespace ZOT {
namespace Portable_Server {

class RequestProcessingStrategyServantLocator
    : public RequestProcessingStrategyServantManager {
public:
  // Releases the locator with the adapter lock released.
  void strategy_cleanup() override;

  PortableServer::ServantManager_ptr get_servant_manager() override;
  // Once; the manager must be a ServantLocator.
  void set_servant_manager(PortableServer::ServantManager_ptr manager) override;

  ZOT_Servant_Location
  locate_servant(const PortableServer::ObjectId &system_id,
                 PortableServer::Servant &servant) override;
  // Releases the adapter lock for the rest of the upcall and asks
  // preinvoke; its cookie and the operation stay with the upcall. The
  // lock leaves with the upcall's state, which the analysis cannot follow.
  PortableServer::Servant locate_servant(
      const char *operation, const PortableServer::ObjectId &system_id,
      Servant_Upcall &servant_upcall, POA_Current_Impl &poa_current_impl,
      bool &wait_occurred_restart_call) override QEL_NO_THREAD_SAFETY_ANALYSIS;
  void cleanup_servant(PortableServer::Servant servant,
                       const PortableServer::ObjectId &user_id) override {
    remove_servant(servant, user_id);
  }
  void etherealize_objects(bool) override {}
  // postinvoke, once preinvoke gave a servant; its exceptions are dropped.
  void
  post_invoke_servant_cleanup(const PortableServer::ObjectId &oid,
                              const Servant_Upcall &servant_upcall) override;

private:
  PortableServer::ServantLocator_var locator_;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYSERVANTLOCATOR_H
