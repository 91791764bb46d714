#ifndef ZOT_ORB_CORE_SLOTS_H
#define ZOT_ORB_CORE_SLOTS_H

// What the transport's strategies and connection handlers ask of the ORB
// core they serve: its shut-down state and thread-per-connection time-out,
// its thread manager, a round of its event loop, its leader/follower group
// and the calling thread's upcall flag; and what the registries ask of
// it: the lane's connector registry and the protocol factories its
// resource factory holds. The core defines these above the transport, so
// that the transport knows the core only by name.

#include "zot/transport/Protocol_Factory.h"

class QEL_Thread_Manager;
class QEL_Time_Value;
class ZOT_Connector_Registry;
class ZOT_Leader_Follower;
class ZOT_ORB_Core;

namespace ZOT {

// Whether the ORB has shut down (or not yet started running).
bool orb_has_shutdown(const ZOT_ORB_Core &core);

// Whether a connection's own thread reads with a time-out, which goes to
// `timeout`.
bool thread_per_connection_timeout(const ZOT_ORB_Core &core,
                                   QEL_Time_Value &timeout);

// The manager of the ORB's threads, a connection's own among them.
QEL_Thread_Manager *thread_manager_of(ZOT_ORB_Core &core);

// Runs the ORB's event loop, as `CORBA::ORB::run` or (with `perform_work`
// set) one round of it, for at most `max_wait_time` (null: no limit).
int run_event_loop(ZOT_ORB_Core &core, QEL_Time_Value *max_wait_time,
                   int perform_work);

// The leader/follower group of the calling thread's lane; null when none.
ZOT_Leader_Follower *leader_follower_of(ZOT_ORB_Core &core);

// The calling thread's flag that holds back upcalls of accepted
// connections of this ORB; null when the thread has no record of it.
bool *upcalls_suspended_flag(ZOT_ORB_Core &core);

// The connector registry of the calling thread's lane; raises what the
// core raises when it cannot make the lane.
ZOT_Connector_Registry *connector_registry_of(ZOT_ORB_Core &core);

// The protocol factories the core's resource factory holds; null when it
// has no resource factory or no set.
ZOT_ProtocolFactorySet *protocol_factories_of(ZOT_ORB_Core &core);

} // namespace ZOT

#endif // ZOT_ORB_CORE_SLOTS_H
