/*
 * Obtains the leader/follower strategy when the manager is constructed and deletes it with the
 * manager; derived managers supply the lanes and the operations on them.
 */
#include "zot/orb/Thread_Lane_Resources_Manager.h"

#include "zot/transport/LF_Strategy.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Resource_Factory.h"

ZOT_Thread_Lane_Resources_Manager::ZOT_Thread_Lane_Resources_Manager(
    ZOT_ORB_Core &orb_core)
    : orb_core_(orb_core),
      lf_strategy_(orb_core.resource_factory() != nullptr
                       ? orb_core.resource_factory()->create_lf_strategy()
                       : nullptr) {}

ZOT_Thread_Lane_Resources_Manager::~ZOT_Thread_Lane_Resources_Manager() {
  delete lf_strategy_;
}
