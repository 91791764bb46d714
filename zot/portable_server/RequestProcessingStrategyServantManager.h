#ifndef ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYSERVANTMANAGER_H
#define ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYSERVANTMANAGER_H

// USE_SERVANT_MANAGER: what the activator and locator strategies share.
// There is no default servant, and conversions go to the map.

#include "zot/portable_server/RequestProcessingStrategy.h"

namespace ZOT {
namespace Portable_Server {

class RequestProcessingStrategyServantManager
    : public RequestProcessingStrategy {
public:
  // WrongPolicy: no default servant here.
  PortableServer::Servant get_servant() override;
  void set_servant(PortableServer::Servant) override;

  PortableServer::Servant
  system_id_to_servant(const PortableServer::ObjectId &system_id) override;
  PortableServer::Servant
  id_to_servant(const PortableServer::ObjectId &id) override;
  PortableServer::ObjectId *
  servant_to_id(PortableServer::Servant servant) override;
  PortableServer::RequestProcessingPolicyValue type() const override {
    return PortableServer::USE_SERVANT_MANAGER;
  }

  // CORBA::OBJ_ADAPTER when no manager (of this strategy's kind) is set.
  void validate_servant_manager(PortableServer::ServantManager_ptr manager);

protected:
  // CORBA::BAD_INV_ORDER: a manager is set once per POA.
  static void check_unset(PortableServer::ServantManager_ptr current);
  // Locating without dispatch: a manager may make a servant for any id.
  ZOT_Servant_Location locate(const PortableServer::ObjectId &system_id,
                              PortableServer::Servant &servant,
                              bool manager_set);
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYSERVANTMANAGER_H
