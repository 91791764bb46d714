#ifndef ZOT_ORB_CORE_TSS_RESOURCES_H
#define ZOT_ORB_CORE_TSS_RESOURCES_H

// What one thread keeps for one ORB core: how deeply it runs the ORB's
// event loop or leads the reactor as a client, its slot objects (destroyed
// by the core's registered clean-up functions) and whether its upcalls are
// held back.

#include "qel/Array_Base.h"

class ZOT_ORB_Core;

class ZOT_ORB_Core_TSS_Resources {
public:
  ZOT_ORB_Core_TSS_Resources();
  // fini(), then the slot array goes.
  ~ZOT_ORB_Core_TSS_Resources();

  ZOT_ORB_Core_TSS_Resources(const ZOT_ORB_Core_TSS_Resources &) = delete;
  ZOT_ORB_Core_TSS_Resources &
  operator=(const ZOT_ORB_Core_TSS_Resources &) = delete;

  // Runs the recorded core's clean-up functions over the slots, then
  // forgets the core.
  void fini();

  int event_loop_thread_ = 0;
  // How deeply the thread is inside the core's run().
  int run_depth_ = 0;
  int client_leader_thread_ = 0;
  void *reserved_ = nullptr;
  QEL_Array_Base<void *> ts_objects_;
  bool upcalls_temporarily_suspended_on_this_thread_ = false;
  // Set when a slot is stored, so that fini knows whose functions to run.
  ZOT_ORB_Core *orb_core_ = nullptr;
};

#endif // ZOT_ORB_CORE_TSS_RESOURCES_H
