#ifndef QEL_TEST_SUPPORT_ORB_CORE_DOUBLES_H
#define QEL_TEST_SUPPORT_ORB_CORE_DOUBLES_H

// Stand-ins for what an ORB core drives before the transport, invocation
// and object-adapter layers exist:
// - a lane manager (its factory registered as "Test_Lane_Manager_Factory"
//   in each test core's gestalt) whose one lane runs a reactor the test
//   chooses and whose leader/follower strategy follows a script;
// - a recording object adapter;
// - make_core(): a core whose gestalt holds the lane factory and the
//   built-in stub factory, marked
//   running as start-up would leave it.

#include <atomic>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "qel/Reactor.h"
#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Adapter.h"
#include "zot/invocation/Default_Stub_Factory.h"
#include "zot/transport/LF_Strategy.h"
#include "zot/policies/LocalObject.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Profile.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/SystemException.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/orb/Thread_Lane_Resources_Manager.h"

namespace zot_test {

// Counts the passes of the event loop; can refuse the next joins.
class Scripted_LF_Strategy : public ZOT_LF_Strategy {
public:
  std::atomic<int> joins{0};
  std::atomic<int> leaves_after_pass{0};
  std::atomic<int> leaves_without_pass{0};
  // What set_event_loop_thread answers, with this errno when non-zero.
  std::atomic<int> answer{0};
  int answer_errno = ETIME;
  std::atomic<ZOT_Leader_Follower *> seen{nullptr};

  void set_upcall_thread(ZOT_Leader_Follower &) override {}
  int set_event_loop_thread(QEL_Time_Value *,
                            ZOT_Leader_Follower &lf) override {
    ++joins;
    seen = &lf;
    const int a = answer;
    if (a != 0)
      errno = answer_errno;
    return a;
  }
  void reset_event_loop_thread(int call_reset, ZOT_Leader_Follower &) override {
    ++(call_reset != 0 ? leaves_after_pass : leaves_without_pass);
    errno = 0; // the core must have kept the join's errno
  }
};

// Where the next lane manager takes its reactor from.
inline std::atomic<QEL_Reactor *> &next_lane_reactor() {
  static std::atomic<QEL_Reactor *> reactor{nullptr};
  return reactor;
}

class Test_Lane_Manager : public ZOT_Thread_Lane_Resources_Manager {
public:
  explicit Test_Lane_Manager(ZOT_ORB_Core &core)
      : ZOT_Thread_Lane_Resources_Manager(core), lane_(core),
        reactor_(next_lane_reactor().load()) {
    delete lf_strategy_;
    lf_strategy_ = strategy_ = new Scripted_LF_Strategy;
    // The group is only passed through to the strategy.
    lane_.event_loop(reinterpret_cast<ZOT_Leader_Follower *>(&group_),
                     reactor_);
  }

  Scripted_LF_Strategy &strategy() { return *strategy_; }
  ZOT_Leader_Follower *group() {
    return reinterpret_cast<ZOT_Leader_Follower *>(&group_);
  }

  // The endpoints this ORB "listens" on: a profile whose string form is
  // one of them is served here. Set before the ORB is used.
  std::set<std::string, std::less<>> endpoints;
  std::atomic<int> finalized{0}, acceptor_closes{0}, reactor_shutdowns{0},
      transport_closes{0};

  int finalize() override { return ++finalized, 0; }
  int open_default_resources() override { return 0; }
  int close_acceptors() override { return ++acceptor_closes, 0; }
  int shutdown_reactor() override {
    ++reactor_shutdowns;
    if (reactor_ != nullptr)
      reactor_->deactivate(1);
    return 0;
  }
  int close_all_transports() override { return ++transport_closes, 0; }
  int is_collocated(const ZOT_MProfile &profiles) override;
  ZOT_Thread_Lane_Resources &lane_resources() override { return lane_; }
  ZOT_Thread_Lane_Resources &default_lane_resources() override { return lane_; }

private:
  ZOT_Thread_Lane_Resources lane_;
  QEL_Reactor *reactor_;
  Scripted_LF_Strategy *strategy_;
  char group_ = 0;
};

class Test_Lane_Manager_Factory
    : public ZOT_Thread_Lane_Resources_Manager_Factory {
public:
  ZOT_Thread_Lane_Resources_Manager *
  create_thread_lane_resources_manager(ZOT_ORB_Core &core) override {
    return new Test_Lane_Manager(core);
  }
};

extern "C" inline void _gobble_Test_Lane_Manager_Factory(void *object) {
  delete static_cast<QEL_Service_Object *>(object);
}
extern "C" inline void *_make_Test_Lane_Manager_Factory(gobbler *out) {
  if (out != nullptr)
    *out = _gobble_Test_Lane_Manager_Factory;
  return static_cast<QEL_Service_Object *>(new Test_Lane_Manager_Factory);
}

inline QEL_Static_Svc_Descriptor &test_lane_manager_descriptor() {
  static QEL_Static_Svc_Descriptor descriptor = {
      "Test_Lane_Manager_Factory", SVC_OBJ_T, _make_Test_Lane_Manager_Factory,
      DELETE_OBJECT | DELETE_SELF, 1};
  return descriptor;
}

// A core with one reference for the caller, running, whose gestalt is
// `gestalt` (a new one when null).
inline ZOT_ORB_Core *
make_core(const char *id,
          QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt = nullptr) {
  if (gestalt.get() == nullptr)
    gestalt = new QEL_Service_Gestalt(16, true, true);
  gestalt->process_directive(test_lane_manager_descriptor(), true);
  gestalt->process_directive(qel_svc_desc_ZOT_Default_Stub_Factory, true);
  ZOT_ORB_Core *const core = new ZOT_ORB_Core(id, gestalt);
  core->orb_params()->thread_lane_resources_manager_factory_name(
      "Test_Lane_Manager_Factory");
  core->mark_running();
  return core;
}

inline Test_Lane_Manager &lanes_of(ZOT_ORB_Core &core) {
  return *static_cast<Test_Lane_Manager *>(
      core.thread_lane_resources_manager());
}

// A profile known by its string form alone.
class Named_Profile : public ZOT_Profile {
public:
  explicit Named_Profile(const char *text)
      : ZOT_Profile(0, nullptr, ZOT_GIOP_Message_Version()), text_(text) {}
  char *to_string() const override { return CORBA::string_dup(text_.c_str()); }
  void policies(CORBA::PolicyList *list) override { given.push_back(list); }
  const std::string &text() const { return text_; }

  char object_key_delimiter() const override { return '/'; }
  int encode_endpoints() override { return 0; }
  ZOT_Endpoint *endpoint() override { return nullptr; }
  CORBA::ULong endpoint_count() const override { return 1; }
  CORBA::ULong hash(CORBA::ULong max) override {
    return max == 0 ? 0 : static_cast<CORBA::ULong>(text_.size()) % max;
  }

  // The policy lists given, in order.
  std::vector<CORBA::PolicyList *> given;

protected:
  int decode_profile(ZOT_InputCDR &) override { return -1; }
  void create_profile_body(ZOT_OutputCDR &) const override {}
  int decode_endpoints() override { return 0; }
  void parse_string_i(const char *) override {}
  CORBA::Boolean do_is_equivalent(const ZOT_Profile *other) override {
    const auto *const named = dynamic_cast<const Named_Profile *>(other);
    return named != nullptr && named->text_ == text_;
  }

private:
  std::string text_;
};

// Compares the text of named profiles without making strings, so that a
// benchmark measures the core's walk rather than this stand-in.
inline int Test_Lane_Manager::is_collocated(const ZOT_MProfile &profiles) {
  for (CORBA::ULong i = 0; i < profiles.profile_count(); ++i) {
    const ZOT_Profile *const profile = profiles.get_profile(i);
    const auto *const named = dynamic_cast<const Named_Profile *>(profile);
    if (named != nullptr
            ? endpoints.count(named->text()) != 0
            : endpoints.count(CORBA::String_var(profile->to_string()).in()) !=
                  0)
      return 1;
  }
  return 0;
}

// What a recording adapter saw; it outlives the adapter.
struct Adapter_Record {
  std::atomic<int> opens{0}, check_closes{0}, closes{0}, deleted{0};
  std::atomic<int> collocated{0};
  std::atomic<bool> refuse_close{false};
};

class Local_Root : public CORBA::LocalObject {};

class Recording_Adapter : public ZOT_Adapter {
public:
  Recording_Adapter(Adapter_Record &record, const char *name = "RootPOA")
      : record_(record), name_(name), root_(new Local_Root) {}
  ~Recording_Adapter() override {
    CORBA::release(root_);
    ++record_.deleted;
  }

  void open() override { ++record_.opens; }
  void close(int) override { ++record_.closes; }
  void check_close(int) override {
    ++record_.check_closes;
    if (record_.refuse_close)
      throw CORBA::BAD_INV_ORDER(3, CORBA::COMPLETED_NO);
  }
  int priority() const override { return 0; }
  int dispatch(ZOT::ObjectKey &, ZOT_ServerRequest &,
               CORBA::Object_out) override {
    return DS_MISMATCHED_KEY;
  }
  const char *name() const override { return name_; }
  CORBA::Object_ptr root() override { return CORBA::Object::_duplicate(root_); }
  // A collocated reference without a servant; like an object adapter's it
  // takes the stub's reference over.
  CORBA::Object_ptr create_collocated_object(ZOT_Stub *stub,
                                             const ZOT_MProfile &) override {
    ++record_.collocated;
    return new CORBA::Object(stub, true);
  }
  CORBA::Long initialize_collocated_object(ZOT_Stub *) override { return 0; }

private:
  Adapter_Record &record_;
  const char *name_;
  CORBA::Object_ptr root_;
};

} // namespace zot_test

#endif // QEL_TEST_SUPPORT_ORB_CORE_DOUBLES_H
