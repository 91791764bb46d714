// The core's side of what the transport asks of it
// (zot/transport/ORB_Core_Slots.h).
#include "zot/transport/ORB_Core_Slots.h"

#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_TSS_Resources.h"
#include "zot/orb/Resource_Factory.h"

bool ZOT::orb_has_shutdown(const ZOT_ORB_Core &core) {
  return core.has_shutdown();
}

bool ZOT::thread_per_connection_timeout(const ZOT_ORB_Core &core,
                                        QEL_Time_Value &timeout) {
  // The core answers with an int, so any nonzero result becomes true here; timeout is passed on by
  // reference for the core to fill.
  return core.thread_per_connection_timeout(timeout) != 0;
}

QEL_Thread_Manager *ZOT::thread_manager_of(ZOT_ORB_Core &core) {
  return core.thr_mgr();
}

int ZOT::run_event_loop(ZOT_ORB_Core &core, QEL_Time_Value *max_wait_time,
                        int perform_work) {
  return core.run(max_wait_time, perform_work);
}

ZOT_Leader_Follower *ZOT::leader_follower_of(ZOT_ORB_Core &core) {
  return core.leader_follower();
}

bool *ZOT::upcalls_suspended_flag(ZOT_ORB_Core &core) {
  ZOT_ORB_Core_TSS_Resources *const tss = core.get_tss_resources();
  // The pointer leads into the thread's own record, not to a copy, so a write through it changes
  // the flag itself. It must not be used after that record is gone.
  return tss != nullptr ? &tss->upcalls_temporarily_suspended_on_this_thread_
                        : nullptr;
}

ZOT_Connector_Registry *ZOT::connector_registry_of(ZOT_ORB_Core &core) {
  return core.connector_registry();
}

ZOT_ProtocolFactorySet *ZOT::protocol_factories_of(ZOT_ORB_Core &core) {
  ZOT_Resource_Factory *const resources = core.resource_factory();
  // Null covers both a core without a resource factory and a factory that hands back no set.
  return resources != nullptr ? resources->get_protocol_factories() : nullptr;
}
