#ifndef ZOT_THREAD_LANE_RESOURCES_H
#define ZOT_THREAD_LANE_RESOURCES_H

// The resources of one thread lane: its acceptor and connector registries,
// leader/follower group, transport cache and CDR allocators.
//
// Built so far: the lane as its manager makes and drives it, and its
// connector registry (the object-URL parsers offer addresses to its
// connectors). Opening the acceptors, the reactor's shutdown and the
// transport cache arrive with the transport framework; until then there is
// nothing to open or close, and the lane's leader/follower and reactor are
// the ones its manager hands it (not owned).

#include <memory>
#include <mutex>

#include "zot/Connector_Registry.h"
#include "zot/ORB_Core.h"
#include "zot/ORB_Parameters.h"
#include "zot/Resource_Factory.h"

class QEL_Reactor;
class ZOT_Leader_Follower;
class ZOT_MProfile;
class ZOT_New_Leader_Generator;
class ZOT_ORB_Core;

class ZOT_Thread_Lane_Resources {
public:
  // `generator` is null for the default lane manager.
  explicit ZOT_Thread_Lane_Resources(
      ZOT_ORB_Core &orb_core, ZOT_New_Leader_Generator *generator = nullptr)
      : orb_core_(orb_core), new_leader_generator_(generator) {}

  ZOT_Thread_Lane_Resources(const ZOT_Thread_Lane_Resources &) = delete;
  ZOT_Thread_Lane_Resources &
  operator=(const ZOT_Thread_Lane_Resources &) = delete;

  ZOT_ORB_Core &orb_core() const { return orb_core_; }
  ZOT_New_Leader_Generator *new_leader_generator() const {
    return new_leader_generator_;
  }

  // The lane's leader/follower group and its reactor (null until given).
  void event_loop(ZOT_Leader_Follower *leader_follower, QEL_Reactor *reactor) {
    leader_follower_ = leader_follower;
    reactor_ = reactor;
  }
  ZOT_Leader_Follower *leader_follower() const { return leader_follower_; }
  QEL_Reactor *reactor() const { return reactor_; }

  // The lane's connectors, one per protocol of the ORB, made and opened on
  // first use; null when the ORB's resource factory makes no registry.
  ZOT_Connector_Registry *connector_registry() {
    std::call_once(connectors_made_, [this] { make_connector_registry(); });
    return connectors_.get();
  }

  // Opens the lane's acceptors on `endpoints`: 0 or -1.
  int open_acceptor_registry(const ZOT_ORB_Parameters::Endpoint_Set &endpoints,
                             bool ignore_address) {
    (void)endpoints;
    (void)ignore_address;
    return 0;
  }
  int finalize() { return 0; }
  int shutdown_reactor() { return 0; }
  int close_all_transports() { return 0; }
  // True when any profile's endpoint is one of this lane's acceptors.
  bool is_collocated(const ZOT_MProfile &) { return false; }

private:
  // A registry that does not open stays: its connectors are the ones that
  // did.
  void make_connector_registry() {
    ZOT_Resource_Factory *const resources = orb_core_.resource_factory();
    if (resources == nullptr)
      return;
    connectors_.reset(resources->get_connector_registry());
    if (connectors_ != nullptr)
      connectors_->open(&orb_core_);
  }

  std::once_flag connectors_made_;
  std::unique_ptr<ZOT_Connector_Registry> connectors_;
  ZOT_ORB_Core &orb_core_;
  ZOT_New_Leader_Generator *new_leader_generator_;
  ZOT_Leader_Follower *leader_follower_ = nullptr;
  QEL_Reactor *reactor_ = nullptr;
};

#endif // ZOT_THREAD_LANE_RESOURCES_H
