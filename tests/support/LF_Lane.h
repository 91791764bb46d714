#ifndef QEL_TEST_SUPPORT_LF_LANE_H
#define QEL_TEST_SUPPORT_LF_LANE_H

// A test core's lane whose leader/follower group is real and runs the
// reactor the test chose (next_lane_reactor()), for tests of connections
// and their waits.

#include <initializer_list>
#include <string>

#include "support/ORB_Core_Doubles.h"
#include "zot/orb/Default_Client_Strategy_Factory.h"
#include "zot/transport/Leader_Follower.h"

namespace zot_test {

// A lane whose leader/follower group is real and runs the test's reactor.
class LF_Lane_Manager : public Test_Lane_Manager {
public:
  explicit LF_Lane_Manager(ZOT_ORB_Core &core)
      : Test_Lane_Manager(core), reactor_(next_lane_reactor()),
        lf_(&core, nullptr, parts(core, reactor_)) {
    lane_resources().event_loop(&lf_, reactor_);
  }

private:
  static ZOT_Leader_Follower::Parts parts(ZOT_ORB_Core &core, QEL_Reactor *r) {
    ZOT_Leader_Follower::Parts p;
    p.get_reactor = [r] { return r; };
    p.has_shutdown = [&core] { return core.has_shutdown(); };
    return p;
  }

  QEL_Reactor *reactor_;
  ZOT_Leader_Follower lf_;
};

class LF_Lane_Manager_Factory
    : public ZOT_Thread_Lane_Resources_Manager_Factory {
public:
  ZOT_Thread_Lane_Resources_Manager *
  create_thread_lane_resources_manager(ZOT_ORB_Core &core) override {
    return new LF_Lane_Manager(core);
  }
};

extern "C" inline void _gobble_LF_Lane_Manager_Factory(void *object) {
  delete static_cast<QEL_Service_Object *>(object);
}
extern "C" inline void *_make_LF_Lane_Manager_Factory(gobbler *out) {
  if (out != nullptr)
    *out = _gobble_LF_Lane_Manager_Factory;
  return static_cast<QEL_Service_Object *>(new LF_Lane_Manager_Factory);
}

// Processed into a test core's gestalt; the core then names the factory
// with core_uses_lf_lane().
inline QEL_Static_Svc_Descriptor &lf_lane_descriptor() {
  static QEL_Static_Svc_Descriptor descriptor = {
      "LF_Lane_Manager_Factory", SVC_OBJ_T, _make_LF_Lane_Manager_Factory,
      DELETE_OBJECT | DELETE_SELF, 1};
  return descriptor;
}

inline void core_uses_lf_lane(ZOT_ORB_Core &core) {
  core.orb_params()->thread_lane_resources_manager_factory_name(
      "LF_Lane_Manager_Factory");
}

// A running core (one reference for the caller) whose lane runs `reactor`
// with a real leader/follower group; with the default client strategy
// factory, whose wait strategy is `wait_strategy` ("-ORBWaitStrategy";
// null: the default), and the extra services given (nulls skipped).
inline ZOT_ORB_Core *
make_lf_core(const char *id, QEL_Reactor &reactor,
             const char *wait_strategy = nullptr,
             std::initializer_list<QEL_Static_Svc_Descriptor *> extra = {}) {
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
      new QEL_Service_Gestalt(16, true, true));
  gestalt->process_directive(lf_lane_descriptor(), true);
  gestalt->process_directive(qel_svc_desc_ZOT_Default_Client_Strategy_Factory,
                             true);
  for (QEL_Static_Svc_Descriptor *d : extra)
    if (d != nullptr)
      gestalt->process_directive(*d, true);
  ZOT_ORB_Core *const core = make_core(id, gestalt);
  core_uses_lf_lane(*core);
  if (wait_strategy != nullptr) {
    std::string option("-ORBWaitStrategy"), value(wait_strategy);
    char *args[] = {&option[0], &value[0], nullptr};
    static_cast<ZOT_Default_Client_Strategy_Factory *>(core->client_factory())
        ->parse_args(2, args);
  }
  // The lane is made now, on this reactor.
  next_lane_reactor() = &reactor;
  (void)core->leader_follower();
  next_lane_reactor() = nullptr;
  return core;
}

} // namespace zot_test

#endif // QEL_TEST_SUPPORT_LF_LANE_H
