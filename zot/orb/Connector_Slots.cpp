// The core's side of what a connector asks of it
// (zot/transport/Connector_Slots.h).
#include "zot/transport/Connector_Slots.h"

#include "zot/orb/Client_Strategy_Factory.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Resource_Factory.h"
#include "zot/orb/Thread_Lane_Resources.h"

ZOT::Transport_Cache_Manager *ZOT::lane_transport_cache(ZOT_ORB_Core &core) {
  // A core that has no lane resources gives null, so the caller has to check before using the
  // cache.
  ZOT_Thread_Lane_Resources *const lane = core.lane_resources();
  return lane == nullptr ? nullptr : lane->transport_cache();
}

ZOT_Connect_Strategy *ZOT::new_connect_strategy(ZOT_ORB_Core &core) {
  ZOT_Client_Strategy_Factory *const factory = core.client_factory();
  // Null has two causes the caller cannot tell apart: no client factory, or a factory that
  // returned no strategy.
  return factory == nullptr ? nullptr : factory->create_connect_strategy(&core);
}

bool ZOT::max_muxed_connections(ZOT_ORB_Core &core, int &limit) {
  ZOT_Resource_Factory *const factory = core.resource_factory();
  // On false, limit still holds what the caller put there.
  if (factory == nullptr)
    return false;
  limit = factory->max_muxed_connections();
  return true;
}
