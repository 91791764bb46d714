/*
 * Declares the strategy with no source of servants beyond the map, so that the hooks for cleaning
 * up after a servant manager are empty and removal is left to the base class.
 */
#ifndef ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYAOMONLY_H
#define ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYAOMONLY_H

// USE_ACTIVE_OBJECT_MAP_ONLY: a servant is found in the active object map
// or not at all.

#include "zot/portable_server/RequestProcessingStrategy.h"

namespace ZOT {
namespace Portable_Server {

// Holds no state beyond the base's poa_ and retention value, and so needs no strategy_cleanup of
// its own.
class RequestProcessingStrategyAOMOnly : public RequestProcessingStrategy {
public:
  // WrongPolicy: no servant manager, no default servant.
  PortableServer::ServantManager_ptr get_servant_manager() override;
  void set_servant_manager(PortableServer::ServantManager_ptr) override;
  void set_servant(PortableServer::Servant) override;
  PortableServer::Servant get_servant() override;

  ZOT_Servant_Location
  locate_servant(const PortableServer::ObjectId &system_id,
                 PortableServer::Servant &servant) override;
  // CORBA::OBJECT_NOT_EXIST when the id is not active.
  PortableServer::Servant locate_servant(
      const char *operation, const PortableServer::ObjectId &system_id,
      Servant_Upcall &servant_upcall, POA_Current_Impl &poa_current_impl,
      bool &wait_occurred_restart_call) override;
  void cleanup_servant(PortableServer::Servant servant,
                       const PortableServer::ObjectId &user_id) override {
    // No activator can etherealize the servant, so unbinding the id and dropping the POA's
    // reference is the whole cleanup. A null servant still has its id unbound.
    remove_servant(servant, user_id);
  }
  PortableServer::Servant
  system_id_to_servant(const PortableServer::ObjectId &system_id) override;
  PortableServer::Servant
  id_to_servant(const PortableServer::ObjectId &id) override;
  // Nothing to record: the flag matters to a strategy with an activator.
  void etherealize_objects(bool) override {}
  PortableServer::ObjectId *
  servant_to_id(PortableServer::Servant servant) override;
  // Locating a servant here takes nothing that would have to be given back after the request.
  void post_invoke_servant_cleanup(const PortableServer::ObjectId &,
                                   const Servant_Upcall &) override {}
  PortableServer::RequestProcessingPolicyValue type() const override {
    return PortableServer::USE_ACTIVE_OBJECT_MAP_ONLY;
  }
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYAOMONLY_H
