#ifndef ZOT_THREAD_LANE_RESOURCES_MANAGER_H
#define ZOT_THREAD_LANE_RESOURCES_MANAGER_H

// The base of thread-lane managers: which lane serves the calling thread,
// and the operations an ORB core applies to all of its lanes.

#include "qel/Service_Object.h"

class ZOT_LF_Strategy;
class ZOT_MProfile;
class ZOT_ORB_Core;
class ZOT_Thread_Lane_Resources;

class ZOT_Thread_Lane_Resources_Manager {
public:
  // Keeps the core and asks its resource factory for the leader/follower
  // strategy (null without a factory).
  explicit ZOT_Thread_Lane_Resources_Manager(ZOT_ORB_Core &orb_core);
  // Deletes the leader/follower strategy.
  virtual ~ZOT_Thread_Lane_Resources_Manager();

  ZOT_Thread_Lane_Resources_Manager(const ZOT_Thread_Lane_Resources_Manager &) =
      delete;
  ZOT_Thread_Lane_Resources_Manager &
  operator=(const ZOT_Thread_Lane_Resources_Manager &) = delete;

  virtual int finalize() = 0;
  virtual int open_default_resources() = 0;
  // Closes the acceptors of all lanes (kept until finalize()).
  virtual int close_acceptors() = 0;
  // Ends the event loops of all lanes.
  virtual int shutdown_reactor() = 0;
  virtual int close_all_transports() = 0;
  virtual int is_collocated(const ZOT_MProfile &profiles) = 0;
  // The calling thread's lane.
  virtual ZOT_Thread_Lane_Resources &lane_resources() = 0;
  virtual ZOT_Thread_Lane_Resources &default_lane_resources() = 0;

  // Null when the core had no resource factory.
  ZOT_LF_Strategy *lf_strategy() const { return lf_strategy_; }
  ZOT_ORB_Core &orb_core() const { return orb_core_; }

protected:
  ZOT_ORB_Core &orb_core_;
  ZOT_LF_Strategy *lf_strategy_;
};

// Makes an ORB core's lane manager (found under the ORB parameters'
// lane manager factory name).
class ZOT_Thread_Lane_Resources_Manager_Factory : public QEL_Service_Object {
public:
  ~ZOT_Thread_Lane_Resources_Manager_Factory() override = default;

  // A new manager, or null with ENOMEM.
  virtual ZOT_Thread_Lane_Resources_Manager *
  create_thread_lane_resources_manager(ZOT_ORB_Core &orb_core) = 0;
};

#endif // ZOT_THREAD_LANE_RESOURCES_MANAGER_H
