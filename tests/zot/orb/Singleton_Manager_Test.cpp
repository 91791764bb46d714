// The broker's singleton manager, the singleton templates and the
// per-thread records. Everything that touches the process-wide manager
// runs in a forked child.

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Object_Manager.h"
#include "qel/Thread_Mutex.h"
#include "support/Child_Process.h"
#include "zot/orb/GUIResource_Factory.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_TSS_Resources.h"
#include "zot/orb/Singleton.h"
#include "zot/orb/Singleton_Manager.h"
#include "zot/orb/TSS_Resources.h"

namespace {

// Follows the singleton manager from its first use through exit hooks and fini() to what still
// works afterwards, then looks at the per-thread records by themselves. Objects registered with
// the manager are torn down in reverse order, and the templated and per-thread singletons go in
// the same shut-down. The manager, `hook_order` and the counters in `Counted` belong to the whole
// process, so tests that shut the manager down run in a child whose result of 0 the parent checks.
// The record tests stay in the parent, where a thread's exit or a direct fini() does the clean-up.
std::vector<int> hook_order;

// `object` must point to an int that is still alive when the hook runs, because it is read then
// and not at registration.
extern "C" void record_hook(void *object, void *) {
  hook_order.push_back(*static_cast<int *>(object));
}

// Counts construction and destruction separately, so a singleton made again after shut-down shows
// as two made and one destroyed.
struct Counted {
  static int made;
  static int destroyed;
  Counted() { ++made; }
  ~Counted() { ++destroyed; }
};
int Counted::made = 0;
int Counted::destroyed = 0;

typedef ZOT_Singleton<Counted, QEL_Thread_Mutex> Counted_Singleton;

// Sets the caller's flag when it is destroyed, which shows that a per-thread record deleted the
// factory it held. The flag is held by reference and must outlive the factory.
class Watched_GUI_Factory : public ZOT::GUIResource_Factory {
public:
  explicit Watched_GUI_Factory(bool &gone) : gone_(gone) {}
  ~Watched_GUI_Factory() override { gone_ = true; }

protected:
  QEL_Reactor_Impl *create_reactor_impl() override { return nullptr; }

private:
  bool &gone_;
};

TEST(Singleton_Manager, StartsInitialisedAndRegistersOnce) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              ZOT_Singleton_Manager *const manager =
                  ZOT_Singleton_Manager::instance();
              QEL_CHILD_CHECK(manager != nullptr);
              // instance() has already finished initialising the manager, which is why the calls
              // to init() below return 1 and not 0.
              QEL_CHILD_CHECK(ZOT_Singleton_Manager::starting_up() == 0);
              QEL_CHILD_CHECK(ZOT_Singleton_Manager::shutting_down() == 0);
              QEL_CHILD_CHECK(ZOT_Singleton_Manager::default_mask() != nullptr);
              QEL_CHILD_CHECK(
                  sigismember(ZOT_Singleton_Manager::default_mask(), SIGINT));
              QEL_CHILD_CHECK(manager->init() == 1);
              QEL_CHILD_CHECK(manager->init() == 1);
              // Listed once with the framework: removing it works exactly once.
              QEL_CHILD_CHECK(QEL_Object_Manager::remove_at_exit(manager) == 1);
              // The second removal finds nothing, so the repeated init() calls added no second
              // entry.
              QEL_CHILD_CHECK(QEL_Object_Manager::remove_at_exit(manager) == 0);
              // A different decision afterwards is refused.
              QEL_CHILD_CHECK(manager->init(0) == -1 && errno == EINVAL);
              return 0;
            }));
}

TEST(Singleton_Manager, FiniRunsHooksNewestFirstAndSingletonsComeBack) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              static int one = 1, two = 2, three = 3;
              ZOT_Singleton_Manager *const manager =
                  ZOT_Singleton_Manager::instance();
              QEL_CHILD_CHECK(manager != nullptr && manager->init() == 1);
              // Registered before the singletons are made, while hooks two and three come after
              // them, so fini() has to pass through both kinds of entry.
              QEL_CHILD_CHECK(ZOT_Singleton_Manager::at_exit_i(
                                  &one, record_hook, nullptr, "one") == 0);
              // This thread's record goes with the per-thread singleton.
              static bool record_gone = false;
              ZOT_TSS_Resources *const record = ZOT_TSS_Resources::instance();
              QEL_CHILD_CHECK(record != nullptr);
              // The record owns this factory, so `record_gone` becomes true when fini() deletes
              // the record.
              record->gui_resource_factory_ =
                  new Watched_GUI_Factory(record_gone);
              Counted *const first = Counted_Singleton::instance();
              QEL_CHILD_CHECK(first != nullptr &&
                              first == Counted_Singleton::instance());
              QEL_CHILD_CHECK(ZOT_Singleton_Manager::at_exit_i(
                                  &two, record_hook, nullptr, "two") == 0);
              QEL_CHILD_CHECK(ZOT_Singleton_Manager::at_exit_i(
                                  &three, record_hook, nullptr, "three") == 0);
              // The same object and hook count as a duplicate even under a new name. The refusal
              // adds no entry, so `hook_order` ends with three numbers and not four.
              QEL_CHILD_CHECK(ZOT_Singleton_Manager::at_exit_i(
                                  &two, record_hook, nullptr, "again") == -1 &&
                              errno == EEXIST);

              QEL_CHILD_CHECK(manager->fini() == 0);
              // Registered as 1, 2, 3 and run as 3, 2, 1: what was set up last is taken down
              // first.
              QEL_CHILD_CHECK((hook_order == std::vector<int>{3, 2, 1}));
              QEL_CHILD_CHECK(Counted::destroyed == 1);
              QEL_CHILD_CHECK(record_gone);
              // Asking again after fini() makes a new record, recognised by its empty factory
              // pointer.
              ZOT_TSS_Resources *const fresh = ZOT_TSS_Resources::instance();
              QEL_CHILD_CHECK(fresh != nullptr &&
                              fresh->gui_resource_factory_ == nullptr);
              // No manager now: registrations fail, the library destructor
              // finds nothing to do, and the singleton is made afresh, never
              // destroyed.
              QEL_CHILD_CHECK(ZOT_Singleton_Manager::starting_up() == 1);
              // The reason differs from the duplicate above: EAGAIN says there is no manager to
              // take the hook.
              QEL_CHILD_CHECK(ZOT_Singleton_Manager::at_exit_i(
                                  &one, record_hook, nullptr, "late") == -1 &&
                              errno == EAGAIN);
              // Calls by hand what runs when the library is unloaded. The size stays at 3, so no
              // hook runs a second time.
              ZOT_SINGLETON_MANAGER_FINI_NAME();
              QEL_CHILD_CHECK(hook_order.size() == 3);
              QEL_CHILD_CHECK(Counted_Singleton::instance() != nullptr);
              // The second object could not be registered for destruction, hence two made and one
              // destroyed.
              QEL_CHILD_CHECK(Counted::made == 2 && Counted::destroyed == 1);
              return 0;
            }));
}

TEST(Singleton_Manager, FrameworkShutdownRunsTheHooks) {
  qel_test::Channel channel;
  const pid_t pid = qel_test::spawn([&] {
    // The hook is a plain function pointer, so its lambda can capture nothing and reaches the
    // channel through this static.
    static qel_test::Channel *out = &channel;
    channel.close_read();
    ZOT_Singleton_Manager *const manager = ZOT_Singleton_Manager::instance();
    if (manager == nullptr || manager->init() != 1)
      return 1;
    static int object = 0;
    ZOT_Singleton_Manager::at_exit_i(
        &object, [](void *, void *) { out->put(7); }, nullptr, "exit");
    // exit() does not unwind the stack, so `channel` in the test's frame is still alive when the
    // hook writes to it.
    std::exit(0); // static destructors and the framework's shut-down
  });
  ASSERT_NE(-1, pid);
  // With the parent's write end closed, a child that exits without sending anything ends the read
  // below instead of leaving it waiting.
  channel.close_write();
  EXPECT_EQ(7, channel.get());
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

TEST(TSS_Resources, OneRecordPerThreadDeletedAtThreadExit) {
  ZOT_TSS_Resources *const mine = ZOT_TSS_Resources::instance();
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ(mine, ZOT_TSS_Resources::instance());
  // Both pointers start at members of the record itself, so each thread begins with its own
  // defaults.
  EXPECT_EQ(&mine->zot_environment_, mine->default_environment_);
  EXPECT_EQ(&mine->initial_policy_current_, mine->policy_current_);

  ZOT_TSS_Resources *theirs = nullptr;
  // Declared before the thread because the factory writes to it while the thread is ending.
  bool gone = false;
  std::thread other([&] {
    theirs = ZOT_TSS_Resources::instance();
    // The factory is planted only when both calls agree, so `gone` also confirms that the thread
    // kept seeing one record.
    if (theirs != nullptr && theirs == ZOT_TSS_Resources::instance())
      theirs->gui_resource_factory_ = new Watched_GUI_Factory(gone);
  });
  // Thread-specific destructors have finished when join() returns, so `gone` and `theirs` may be
  // read from here on.
  other.join();
  EXPECT_NE(nullptr, theirs);
  // Only the address is compared: the record behind `theirs` went with its thread and must not be
  // dereferenced.
  EXPECT_NE(mine, theirs);
  EXPECT_TRUE(gone);
}

TEST(ORB_Core_TSS_Resources, FiniRunsTheCoresFunctionsOverTheSlotsOnce) {
  // Static so that the captureless lambda below can reach it.
  static std::vector<void *> cleaned;
  ZOT_ORB_Core core("tss", new QEL_Service_Gestalt);
  size_t slot = 99;
  ASSERT_EQ(0, core.add_tss_cleanup_func(
                   [](void *object, void *param) {
                     // An object is recorded only when the parameter is null, so a wrong parameter
                     // would show as a missing entry.
                     if (param == nullptr)
                       cleaned.push_back(object);
                   },
                   slot));
  EXPECT_EQ(0u, slot);

  int object = 0;
  {
    ZOT_ORB_Core_TSS_Resources resources;
    EXPECT_EQ(0, resources.event_loop_thread_);
    EXPECT_EQ(0, resources.client_leader_thread_);
    EXPECT_FALSE(resources.upcalls_temporarily_suspended_on_this_thread_);
    // The slot array has to be sized before slot 0 can be assigned.
    ASSERT_EQ(0, resources.ts_objects_.size(1));
    resources.ts_objects_[0] = &object;
    resources.fini(); // no core recorded: nothing runs
    EXPECT_TRUE(cleaned.empty());
    resources.orb_core_ = &core;
    // Runs the core's functions over the slots and then clears `orb_core_`. That clearing stops a
    // second run: without it the destructor would clean the same object again and `cleaned` would
    // hold two entries.
    resources.fini();
    EXPECT_EQ(nullptr, resources.orb_core_);
  } // the destructor's fini finds no core
  EXPECT_EQ((std::vector<void *>{&object}), cleaned);
}

} // namespace
