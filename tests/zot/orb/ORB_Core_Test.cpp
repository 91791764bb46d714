// The ORB core's event loop and life cycle.

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Event_Handler.h"
#include "qel/Pipe.h"
#include "qel/TP_Reactor.h"
#include "support/Child_Process.h"
#include "support/Fresh_Process.h"
#include "support/Stderr_Capture.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Recording_Reactor_Impl.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/ORB_Table.h"

namespace {

using zot_test::Adapter_Record;
using zot_test::make_core;
using zot_test::Recording_Adapter;

// A core running on a scripted reactor implementation.
class Scripted_Loop : public ::testing::Test {
protected:
  // The reactor is announced before the core exists, and the pointer must still be set when the
  // lane takes it, which happens when the lanes are first asked for.
  Scripted_Loop() {
    zot_test::next_lane_reactor() = &reactor_;
    core_.reset(make_core("loop"));
    strategy_ = &zot_test::lanes_of(*core_).strategy();
  }
  // The core goes while its reactor is still alive. The pointer is then cleared so that a lane
  // made by a later test cannot pick up a reactor that no longer exists.
  ~Scripted_Loop() override {
    core_.reset();
    zot_test::next_lane_reactor() = nullptr;
  }

  // The members are destroyed in reverse, so the core goes before the reactor and the reactor
  // before its implementation. The implementation is a member and must not be deleted by the
  // reactor, hence the false.
  qel_test::Recording_Reactor_Impl impl_;
  QEL_Reactor reactor_{&impl_, false};
  ZOT_ORB_Core_Auto_Ptr core_;
  zot_test::Scripted_LF_Strategy *strategy_ = nullptr;
};

TEST_F(Scripted_Loop, AZeroTimeOutMakesOnePassAndGivesZeroWhenNothingWasReady) {
  // Two passes are scripted but only one may be used up. A loop that went round again would take
  // the second and raise the count to 2.
  impl_.rounds = {{0, QEL_Time_Value::zero}, {0, QEL_Time_Value::zero}};
  QEL_Time_Value tv = QEL_Time_Value::zero;
  EXPECT_EQ(0, core_->run(&tv, 0));
  EXPECT_EQ(1, impl_.count("handle_events*"));
  EXPECT_EQ(1, strategy_->joins);
  EXPECT_EQ(1, strategy_->leaves_after_pass);
  EXPECT_EQ(zot_test::lanes_of(*core_).group(), strategy_->seen.load());
  EXPECT_EQ(1, impl_.count("owner(new)")); // the thread owned the reactor
}

// With 1 as the second argument a single pass is made and its result is returned unchanged, -1
// included, even though most of the five seconds are left.
TEST_F(Scripted_Loop, PerformWorkGivesWhatThePassGave) {
  for (int dispatched : {0, 1, 3, -1}) {
    // The calls add up over the iterations, so they are cleared to keep the expected count at 1.
    impl_.calls.clear();
    impl_.rounds = {{dispatched}};
    QEL_Time_Value tv(5);
    EXPECT_EQ(dispatched, core_->run(&tv, 1));
    EXPECT_EQ(1, impl_.count("handle_events*")) << dispatched;
  }
}

TEST_F(Scripted_Loop, RunLoopsUntilTheReactorFails) {
  // Without a time limit, 1, 2 and 0 all lead to another pass. The -1 ends the loop after four
  // passes, and the fifth entry is never reached.
  impl_.rounds = {{1}, {2}, {0}, {-1}, {1}};
  EXPECT_EQ(-1, core_->run(nullptr, 0));
  EXPECT_EQ(4, impl_.count("handle_events*"));
  EXPECT_EQ(4, strategy_->leaves_after_pass);
}

// The errno of a refused join decides the result: ETIME counts as time running out and gives 0,
// while EDEADLK gives the -1 of the join itself. No events are handled in either case, yet each
// refusal is still matched by a leave.
TEST_F(Scripted_Loop, AJoinThatTimesOutGivesZeroAndOtherRefusalsTheirResult) {
  strategy_->answer = -1;
  strategy_->answer_errno = ETIME;
  QEL_Time_Value tv(1);
  EXPECT_EQ(0, core_->run(&tv, 0));
  strategy_->answer_errno = EDEADLK;
  EXPECT_EQ(-1, core_->run(&tv, 0));
  EXPECT_EQ(0, impl_.count("handle_events*"));
  EXPECT_EQ(2, strategy_->leaves_without_pass);
  EXPECT_EQ(0, strategy_->leaves_after_pass);
}

TEST_F(Scripted_Loop, AShutDownCoreGivesOneWithoutTouchingTheReactor) {
  core_->shutdown(false);
  // Shutdown may itself have used the reactor, so its calls are dropped and only those made by
  // run() are counted.
  impl_.calls.clear();
  EXPECT_EQ(1, core_->run(nullptr, 0));
  EXPECT_EQ(1, core_->run(nullptr, 1));
  EXPECT_EQ(0, impl_.count("handle_events*"));
  EXPECT_EQ(0, strategy_->joins);
  EXPECT_THROW(core_->check_shutdown(), CORBA::BAD_INV_ORDER);
}

TEST_F(Scripted_Loop, ShutdownRunsOnceInOrder) {
  Adapter_Record record;
  core_->adapter_registry().insert(new Recording_Adapter(record));
  EXPECT_NO_THROW(core_->check_shutdown());
  core_->shutdown(true);
  core_->shutdown(true); // does nothing
  zot_test::Test_Lane_Manager &lanes = zot_test::lanes_of(*core_);
  EXPECT_EQ(1, record.check_closes);
  EXPECT_EQ(1, record.closes);
  EXPECT_EQ(1, lanes.acceptor_closes);
  EXPECT_EQ(1, lanes.reactor_shutdowns);
  EXPECT_EQ(1, lanes.transport_closes);
  EXPECT_EQ(0, record.deleted); // adapters go with the core
  // The core has to go inside the test. The adapter notes its deletion in the record, a local that
  // is gone by the time the fixture is torn down.
  core_.reset();
  EXPECT_EQ(1, record.deleted);
}

// The adapters are asked whether they can close before anything is taken down. A refusal therefore
// leaves the adapter open, the acceptors listening and the core not marked as shut down, and a
// later shutdown can still succeed.
TEST_F(Scripted_Loop, AnAdapterThatCannotCloseLeavesTheCoreRunning) {
  Adapter_Record record;
  record.refuse_close = true;
  core_->adapter_registry().insert(new Recording_Adapter(record));
  EXPECT_THROW(core_->shutdown(false), CORBA::BAD_INV_ORDER);
  EXPECT_FALSE(core_->has_shutdown());
  EXPECT_EQ(0, record.closes);
  EXPECT_EQ(0, zot_test::lanes_of(*core_).acceptor_closes); // still listening
  record.refuse_close = false;
  core_->shutdown(false);
  EXPECT_TRUE(core_->has_shutdown());
  core_.reset(); // before the record goes
}

TEST(ORB_Core, ACoreNotStartedIsShutDown) {
  // The lookups also search the process's configuration, where an ORB of
  // another test registered the default services.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  // Built directly and not through make_core, so that none of the start-up steps have run.
  ZOT_ORB_Core_Auto_Ptr core(
      new ZOT_ORB_Core(nullptr, new QEL_Service_Gestalt));
  EXPECT_STREQ("", core->orbid());
  EXPECT_TRUE(core->has_shutdown());
  EXPECT_EQ(1, core->run(nullptr, 0));
  EXPECT_EQ(nullptr, core->thread_lane_resources_manager());
}

// A byte on the pipe makes its upcall shut the ORB down (without waiting).
class Shutdown_Upcall : public QEL_Event_Handler {
public:
  Shutdown_Upcall(ZOT_ORB_Core &core, int handle)
      : core_(core), handle_(handle) {}
  int get_handle() const override { return handle_; }
  // Only a byte that was really read leads to the shutdown; an end of file or an error gives -1
  // instead.
  int handle_input(int) override {
    char byte;
    if (::read(handle_, &byte, 1) != 1)
      return -1;
    core_.shutdown(false);
    return 0;
  }

private:
  ZOT_ORB_Core &core_;
  int handle_;
};

TEST(ORB_Core, AShutdownFromAnUpcallEndsTheLoopsOfEveryThread) {
  QEL_Reactor reactor(new QEL_TP_Reactor, true);
  zot_test::next_lane_reactor() = &reactor;
  ZOT_ORB_Core_Auto_Ptr core(make_core("threads"));
  zot_test::lanes_of(*core); // its lane takes the reactor now
  // The lane has its reactor by now. Clearing the pointer keeps any later lane from taking this
  // one, which is a local of the test.
  zot_test::next_lane_reactor() = nullptr;
  QEL_Pipe pipe;
  ASSERT_EQ(0, pipe.open());
  Shutdown_Upcall upcall(*core, pipe.read_handle());
  ASSERT_EQ(0, reactor.register_handler(&upcall, QEL_Event_Handler::READ_MASK));
  // The 99 marks a loop whose result was never stored. Each thread writes only to its own element,
  // and the vector does not grow while they run.
  std::vector<int> results(3, 99);
  std::vector<std::thread> loops;
  for (int &result : results)
    loops.emplace_back([&core, &result] { result = core->run(nullptr, 0); });
  // It does not matter whether the loops are running yet: the byte waits in the pipe, and a thread
  // that arrives after the shutdown gets 1 from run() at once.
  ASSERT_EQ(1, ::write(pipe.write_handle(), "x", 1));
  for (std::thread &t : loops)
    t.join();
  EXPECT_TRUE(core->has_shutdown());
  for (int result : results)
    EXPECT_NE(99, result);
  // The handler and the pipe are declared after the reactor and so are destroyed before it; the
  // reactor must let go of the handler first. DONT_CALL suppresses the closing callback.
  reactor.remove_handler(&upcall, QEL_Event_Handler::ALL_EVENTS_MASK |
                                      QEL_Event_Handler::DONT_CALL);
}

// Scenarios of who holds a core and what the last release does.
TEST(ORB_Core_Ownership, TheLastReferenceFinalisesTheCore) {
  struct Scenario {
    const char *name;
    // Each scenario takes over the single reference that make_core returns and must have given up
    // every one by the time it ends, as the loop then expects the adapter to be deleted.
    void (*run)(ZOT_ORB_Core *core, Adapter_Record &record);
  };
  const Scenario scenarios[] = {
      {"the owner's release",
       [](ZOT_ORB_Core *core, Adapter_Record &record) {
         ZOT_ORB_Core_Auto_Ptr owner(core);
         EXPECT_EQ(0, record.deleted);
       }},
      {"destroy unbinds; a holder elsewhere keeps the core",
       [](ZOT_ORB_Core *core, Adapter_Record &record) {
         ZOT::ORB_Table *const table = ZOT::ORB_Table::instance();
         ASSERT_EQ(0, table->bind(core->orbid(), core));
         // The count runs from 1 for the maker to 2 with the table and 3 with this holder. The
         // release below brings it to 2, destroy() takes the table's away, and the reset at the
         // end drops the last.
         ZOT_ORB_Core_Auto_Ptr elsewhere(table->find(core->orbid()));
         core->_decr_refcnt(); // the table and `elsewhere` hold it now
         core->destroy();
         EXPECT_EQ(nullptr, ZOT_ORB_Core_Auto_Ptr(table->find("owned")).get());
         EXPECT_TRUE(elsewhere->has_shutdown());
         EXPECT_EQ(1, record.closes);
         EXPECT_EQ(0, record.deleted);
         elsewhere.reset();
       }},
      {"a shutdown that raises in fini",
       [](ZOT_ORB_Core *core, Adapter_Record &record) {
         // The refusal makes the shutdown triggered by the last release raise, and the core must
         // be deleted all the same.
         record.refuse_close = true;
         core->_decr_refcnt();
       }},
  };
  for (const Scenario &scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // Declared before the core is made, because the adapter writes to it up to its own deletion.
    Adapter_Record record;
    ZOT_ORB_Core *const core = make_core("owned");
    core->adapter_registry().insert(new Recording_Adapter(record));
    scenario.run(core, record);
    EXPECT_EQ(1, record.deleted);
  }
}

// fini prints the exception of a shut-down that raised, then deletes the
// core anyway.
TEST(ORB_Core_Ownership, FiniPrintsARaisingShutdownWithTheOrbId) {
  int status = -1;
  const std::string out = qel_test::stderr_of(
      [] {
        Adapter_Record record;
        record.refuse_close = true;
        ZOT_ORB_Core *const core = make_core("printed");
        core->adapter_registry().insert(new Recording_Adapter(record));
        core->_decr_refcnt();
        return record.deleted == 1 ? 0 : 1;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos,
            out.find("Exception caught in trying to shutdown printed\n"))
      << out;
  EXPECT_NE(std::string::npos, out.find("BAD_INV_ORDER")) << out;
}

TEST(ORB_Core, TheDefaultCoreIsMadeOnceWithTheEmptyId) {
  // The default core belongs to the whole process, so it is made in a child where it cannot affect
  // other tests.
  EXPECT_EQ(0, qel_test::run_in_child([] {
              ZOT_ORB_Core *const core = ZOT_ORB_Core_instance();
              QEL_CHILD_CHECK(core != nullptr);
              QEL_CHILD_CHECK(std::string(core->orbid()).empty());
              QEL_CHILD_CHECK(ZOT_ORB_Core_instance() == core);
              return 0;
            }));
}

// A count of 0 is refused when the vector does hold a program name, and a count of 1 when there is
// no vector. A count of 0 with an empty first string is accepted.
TEST(ORB_init_Arguments, RejectsACountThatDisagreesWithTheVector) {
  char name[] = "program";
  char empty[] = "";
  char *named[] = {name, nullptr};
  char *unnamed[] = {empty, nullptr};
  int zero = 0, one = 1;
  EXPECT_THROW(CORBA::ORB_init(zero, named), CORBA::BAD_PARAM);
  EXPECT_THROW(CORBA::ORB_init(one, nullptr), CORBA::BAD_PARAM);
  // This call succeeds and enters an ORB in the process's table, hence the child. Releasing the
  // returned reference does not remove the entry, so the core is still found by its id.
  EXPECT_EQ(0, qel_test::run_in_child([&] {
              int none = 0;
              CORBA::release(CORBA::ORB_init(none, unnamed, "a"));
              ZOT_ORB_Core_Auto_Ptr a(ZOT::ORB_Table::instance()->find("a"));
              QEL_CHILD_CHECK(a.get() != nullptr);
              return 0;
            }));
}

} // namespace
