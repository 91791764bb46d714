#ifndef ZOT_DEFAULT_THREAD_LANE_RESOURCES_MANAGER_H
#define ZOT_DEFAULT_THREAD_LANE_RESOURCES_MANAGER_H

// The built-in lane manager: one lane serves every thread. Its factory is
// the static service "Default_Thread_Lane_Resources_Manager_Factory".

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Thread_Lane_Resources_Manager.h"

class ZOT_Default_Thread_Lane_Resources_Manager
    : public ZOT_Thread_Lane_Resources_Manager {
public:
  explicit ZOT_Default_Thread_Lane_Resources_Manager(ZOT_ORB_Core &orb_core);
  ~ZOT_Default_Thread_Lane_Resources_Manager() override;

  int finalize() override;
  // Opens the lane's acceptors on the endpoints of the "default lane".
  int open_default_resources() override;
  int close_acceptors() override;
  int shutdown_reactor() override;
  int close_all_transports() override;
  int is_collocated(const ZOT_MProfile &profiles) override;
  ZOT_Thread_Lane_Resources &lane_resources() override;
  ZOT_Thread_Lane_Resources &default_lane_resources() override;

private:
  ZOT_Thread_Lane_Resources *lane_resources_;
};

class ZOT_Default_Thread_Lane_Resources_Manager_Factory
    : public ZOT_Thread_Lane_Resources_Manager_Factory {
public:
  ZOT_Thread_Lane_Resources_Manager *
  create_thread_lane_resources_manager(ZOT_ORB_Core &orb_core) override;
};

QEL_STATIC_SVC_DECLARE(ZOT_Default_Thread_Lane_Resources_Manager_Factory)
QEL_FACTORY_DECLARE(ZOT_Default_Thread_Lane_Resources_Manager_Factory)

#endif // ZOT_DEFAULT_THREAD_LANE_RESOURCES_MANAGER_H
