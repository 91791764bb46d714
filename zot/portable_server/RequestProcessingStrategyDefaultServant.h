#ifndef ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYDEFAULTSERVANT_H
#define ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYDEFAULTSERVANT_H

// USE_DEFAULT_SERVANT: an id without a servant in the map is served by the
// one default servant the application set, which the strategy holds one
// reference to.

#include "zot/portable_server/RequestProcessingStrategy.h"

namespace ZOT {
namespace Portable_Server {

class RequestProcessingStrategyDefaultServant
    : public RequestProcessingStrategy {
public:
  RequestProcessingStrategyDefaultServant() = default;
  // Drops a servant still held (a strategy never cleaned up).
  ~RequestProcessingStrategyDefaultServant() override;
  RequestProcessingStrategyDefaultServant(
      const RequestProcessingStrategyDefaultServant &) = delete;
  RequestProcessingStrategyDefaultServant &
  operator=(const RequestProcessingStrategyDefaultServant &) = delete;

  // Gives the default servant back, its reference dropped with the adapter
  // lock released (its destructor may call the POA).
  void strategy_cleanup() override;

  // WrongPolicy: no servant manager here.
  PortableServer::ServantManager_ptr get_servant_manager() override;
  void set_servant_manager(PortableServer::ServantManager_ptr) override;
  // One reference is held per servant set, however often it is set.
  void set_servant(PortableServer::Servant servant) override;
  PortableServer::Servant get_servant() override { return servant_; }

  ZOT_Servant_Location
  locate_servant(const PortableServer::ObjectId &system_id,
                 PortableServer::Servant &servant) override;
  // CORBA::OBJ_ADAPTER when the id is not active and no servant is set.
  PortableServer::Servant locate_servant(
      const char *operation, const PortableServer::ObjectId &system_id,
      Servant_Upcall &servant_upcall, POA_Current_Impl &poa_current_impl,
      bool &wait_occurred_restart_call) override;
  void cleanup_servant(PortableServer::Servant servant,
                       const PortableServer::ObjectId &user_id) override {
    remove_servant(servant, user_id);
  }
  PortableServer::Servant
  system_id_to_servant(const PortableServer::ObjectId &system_id) override;
  PortableServer::Servant
  id_to_servant(const PortableServer::ObjectId &id) override;
  void etherealize_objects(bool) override {}
  // Inside an upcall of the default servant: the id of that request.
  PortableServer::ObjectId *
  servant_to_id(PortableServer::Servant servant) override;
  void post_invoke_servant_cleanup(const PortableServer::ObjectId &,
                                   const Servant_Upcall &) override {}
  PortableServer::RequestProcessingPolicyValue type() const override {
    return PortableServer::USE_DEFAULT_SERVANT;
  }

private:
  PortableServer::Servant servant_ = nullptr;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYDEFAULTSERVANT_H
