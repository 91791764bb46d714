#ifndef ZOT_CONNECTOR_SLOTS_H
#define ZOT_CONNECTOR_SLOTS_H

// What a connector asks of the ORB core it serves (its lane's transport
// cache, its connect strategy, its muxing limit) and of the attempt's
// resolver (whether connecting may block). The core and the resolver
// define these above the transport, so that a connector knows them only by
// name.

#include "zot/transport/Transport_Cache_Manager_Fwd.h"

class ZOT_Connect_Strategy;
class ZOT_ORB_Core;

namespace ZOT {

class Profile_Transport_Resolver;

// The transport cache of the calling thread's lane; null when there is no
// lane.
Transport_Cache_Manager *lane_transport_cache(ZOT_ORB_Core &core);

// A new connect strategy from the core's client strategy factory; null
// when the core has none.
ZOT_Connect_Strategy *new_connect_strategy(ZOT_ORB_Core &core);

// The resource factory's limit of requests sharing a connection, in
// `limit`; false when the core has no resource factory.
bool max_muxed_connections(ZOT_ORB_Core &core, int &limit);

// Whether the attempt `resolver` makes may block while connecting.
bool blocked_connect(const Profile_Transport_Resolver &resolver);

} // namespace ZOT

#endif // ZOT_CONNECTOR_SLOTS_H
