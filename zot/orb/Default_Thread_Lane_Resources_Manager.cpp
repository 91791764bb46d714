/*
 * Serves an ORB core that has a single lane: the manager creates one lane resources object,
 * forwards each operation to it and deletes it at the end. The factory at the bottom makes such
 * managers for a core and is itself registered as a static service.
 */
#include "zot/orb/Default_Thread_Lane_Resources_Manager.h"

#include <cerrno>
#include <new>

#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"

ZOT_Default_Thread_Lane_Resources_Manager::
    ZOT_Default_Thread_Lane_Resources_Manager(ZOT_ORB_Core &orb_core)
    : ZOT_Thread_Lane_Resources_Manager(orb_core),
      lane_resources_(new ZOT_Thread_Lane_Resources(orb_core)) {}

// Only deletes the lane; finalize is a separate step that has to come first, since it needs the
// lane alive.
ZOT_Default_Thread_Lane_Resources_Manager::
    ~ZOT_Default_Thread_Lane_Resources_Manager() {
  delete lane_resources_;
}

int ZOT_Default_Thread_Lane_Resources_Manager::finalize() {
  return lane_resources_->finalize();
}

// The endpoint set is a local that lives only for this call, filled under the lane's name and then
// passed to the acceptor registry, whose result is returned.
int ZOT_Default_Thread_Lane_Resources_Manager::open_default_resources() {
  ZOT_ORB_Parameters::Endpoint_Set endpoints;
  orb_core_.orb_params()->get_endpoint_set("default lane", endpoints);
  return lane_resources_->open_acceptor_registry(endpoints, false);
}

int ZOT_Default_Thread_Lane_Resources_Manager::close_acceptors() {
  return lane_resources_->close_acceptors();
}

int ZOT_Default_Thread_Lane_Resources_Manager::shutdown_reactor() {
  return lane_resources_->shutdown_reactor();
}

int ZOT_Default_Thread_Lane_Resources_Manager::close_all_transports() {
  return lane_resources_->close_all_transports();
}

int ZOT_Default_Thread_Lane_Resources_Manager::is_collocated(
    const ZOT_MProfile &profiles) {
  return lane_resources_->is_collocated(profiles);
}

ZOT_Thread_Lane_Resources &
ZOT_Default_Thread_Lane_Resources_Manager::lane_resources() {
  return *lane_resources_;
}

// Goes through the virtual lane_resources, so a subclass overriding that one changes both answers.
ZOT_Thread_Lane_Resources &
ZOT_Default_Thread_Lane_Resources_Manager::default_lane_resources() {
  return lane_resources();
}

ZOT_Thread_Lane_Resources_Manager *
ZOT_Default_Thread_Lane_Resources_Manager_Factory::
    create_thread_lane_resources_manager(ZOT_ORB_Core &orb_core) {
  ZOT_Thread_Lane_Resources_Manager *const manager =
      new (std::nothrow) ZOT_Default_Thread_Lane_Resources_Manager(orb_core);
  // The non-throwing new reports failure of the manager's own allocation as null, and errno is set
  // here for the caller.
  if (manager == nullptr)
    errno = ENOMEM;
  return manager;
}

QEL_STATIC_SVC_DEFINE(ZOT_Default_Thread_Lane_Resources_Manager_Factory,
                      "Default_Thread_Lane_Resources_Manager_Factory",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Default_Thread_Lane_Resources_Manager_Factory)
