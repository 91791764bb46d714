#ifndef ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGY_H
#define ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGY_H

// Where a POA finds the servant of an object id that its active object map
// does not hold: nowhere, a default servant, or a servant manager.

#include "zot/portable_server/Policy_Strategy.h"
#include "zot/portable_server/Policy_Values.h"
#include "zot/portable_server/PortableServer_Fwd.h"
#include "zot/portable_server/Servant_Location.h"

namespace ZOT {
namespace Portable_Server {

class Servant_Upcall;
class POA_Current_Impl;

class RequestProcessingStrategy : public Policy_Strategy {
public:
  void strategy_init(ZOT_Root_POA *poa) override { poa_ = poa; }
  virtual void strategy_init(ZOT_Root_POA *poa,
                             PortableServer::ServantRetentionPolicyValue sr) {
    strategy_init(poa);
    sr_ = sr;
  }
  void strategy_cleanup() override { poa_ = nullptr; }

  // A new reference.
  virtual PortableServer::ServantManager_ptr get_servant_manager() = 0;
  virtual void set_servant_manager(PortableServer::ServantManager_ptr) = 0;
  virtual void set_servant(PortableServer::Servant servant) = 0;
  // No reference added.
  virtual PortableServer::Servant get_servant() = 0;
  // Locating without dispatch.
  virtual ZOT_Servant_Location
  locate_servant(const PortableServer::ObjectId &system_id,
                 PortableServer::Servant &servant) = 0;
  // Locating for a request, under the adapter lock; may release it.
  virtual PortableServer::Servant locate_servant(
      const char *operation, const PortableServer::ObjectId &system_id,
      Servant_Upcall &servant_upcall, POA_Current_Impl &poa_current_impl,
      bool &wait_occurred_restart_call) = 0;
  virtual void cleanup_servant(PortableServer::Servant servant,
                               const PortableServer::ObjectId &user_id) = 0;
  virtual PortableServer::Servant
  system_id_to_servant(const PortableServer::ObjectId &system_id) = 0;
  virtual PortableServer::Servant
  id_to_servant(const PortableServer::ObjectId &id) = 0;
  virtual void etherealize_objects(bool etherealize_objects) = 0;
  // A new id, the caller's.
  virtual PortableServer::ObjectId *
  servant_to_id(PortableServer::Servant servant) = 0;
  virtual void
  post_invoke_servant_cleanup(const PortableServer::ObjectId &oid,
                              const Servant_Upcall &servant_upcall) = 0;
  virtual PortableServer::RequestProcessingPolicyValue type() const = 0;
  virtual PortableServer::ServantRetentionPolicyValue sr_type() const {
    return sr_;
  }

protected:
  // Unbinds the id and gives up the servant's reference: how a servant
  // leaving the map is cleaned up unless an activator etherealizes it.
  void remove_servant(PortableServer::Servant servant,
                      const PortableServer::ObjectId &user_id);
  // Drops the POA's reference to the servant outside the adapter's lock;
  // its exceptions are dropped.
  void release_servant(PortableServer::Servant servant);

  ZOT_Root_POA *poa_ = nullptr;

private:
  PortableServer::ServantRetentionPolicyValue sr_ = PortableServer::RETAIN;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGY_H
