// The broker's configurable clock: the time-policy manager, its two
// built-in strategies and the process-wide ORB time policy.

#include <string>

#include <gtest/gtest.h>

#include "qel/High_Res_Timer.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/Timer_Queue_T.h"
#include "support/Arg_Vector.h"
#include "support/Log_Capture.h"
#include "support/Service_Scope.h"
#include "zot/orb/HR_Time_Policy_Strategy.h"
#include "zot/orb/ORB_Time_Policy.h"
#include "zot/orb/System_Time_Policy_Strategy.h"
#include "zot/orb/Time_Policy_Manager.h"

namespace {

// A service that can be found by name but is of the wrong type, to show that the manager treats it
// like a missing strategy.
class Not_A_Strategy : public QEL_Service_Object {};

} // namespace

QEL_FACTORY_DEFINE(Not_A_Strategy)

namespace {

// Registered under its own name, so the lookup itself succeeds and only the type is wrong.
QEL_Static_Svc_Descriptor not_a_strategy = {"Not_A_Strategy", SVC_OBJ_T,
                                            _make_Not_A_Strategy,
                                            DELETE_OBJECT | DELETE_SELF, 1};
// The built-in HR strategy under a name the manager does not know by itself, so a test can
// register it late and see the lookup succeed.
QEL_Static_Svc_Descriptor custom_hr = {"Custom_HR", SVC_OBJ_T,
                                       _make_ZOT_HR_Time_Policy_Strategy,
                                       DELETE_OBJECT | DELETE_SELF, 1};

// Clocks are told apart by address, so the tests compare pointers to these static policy objects
// rather than the times they read.
const QEL_Dynamic_Time_Policy_Base *const system_clock =
    &ZOT_System_Time_Policy_Strategy::time_policy_;
const QEL_Dynamic_Time_Policy_Base *const hr_clock =
    &ZOT_HR_Time_Policy_Strategy::time_policy_;
// The policy in force whenever no manager has switched the broker to another one.
const QEL_Dynamic_Time_Policy_Base *const calendar =
    &ZOT::ORB_Time_Policy::default_policy_;

// A scope with the two built-in strategies registered.
struct Strategies : qel_test::Service_Scope {
  Strategies() {
    add(qel_svc_desc_ZOT_System_Time_Policy_Strategy);
    add(qel_svc_desc_ZOT_HR_Time_Policy_Strategy);
  }
};

// The clock the first queue of a manager with these options selects
// (null when none was loaded).
const QEL_Dynamic_Time_Policy_Base *
selected(std::initializer_list<std::string> options) {
  // The scope comes before the manager so that the manager is destroyed first, while its
  // strategies are still registered.
  Strategies scope;
  qel_test::Arg_Vector args(options);
  ZOT_Time_Policy_Manager manager;
  EXPECT_EQ(0, manager.init(args.argc(), args.argv()));
  QEL_Timer_Queue *const queue = manager.create_timer_queue();
  // Read while the manager is alive, because its destruction puts the calendar back. The pointer
  // stays valid after the return since it refers to a static object.
  const QEL_Dynamic_Time_Policy_Base *const clock =
      queue != nullptr ? ZOT::ORB_Time_Policy::active_policy() : nullptr;
  // The queue is null here when no strategy was loaded, and the manager accepts that.
  manager.destroy_timer_queue(queue);
  return clock;
}

TEST(Time_Policy_Manager, OptionSelectsTheClock) {
  qel_test::Quiet_Log quiet;
  EXPECT_EQ(system_clock, selected({}));
  EXPECT_EQ(hr_clock, selected({"-ORBTimePolicyStrategy", "HR"}));
  // Both the option and its built-in value are matched without regard to case.
  EXPECT_EQ(hr_clock, selected({"-orbtimepolicystrategy", "hr"}));
  // When the option is repeated, the last value wins.
  EXPECT_EQ(system_clock, selected({"-ORBTimePolicyStrategy", "hr",
                                    "-ORBTimePolicyStrategy", "os"}));
  // An option with no word after it is ignored and the default stays.
  EXPECT_EQ(system_clock, selected({"-ORBTimePolicyStrategy"}));
  // "HR" follows a different option and must not be taken as the strategy, while the option that
  // would take a value is the last word.
  EXPECT_EQ(system_clock, selected({"-Other", "HR", "-ORBTimePolicyStrategy"}));
  // An unknown name does not make init fail, as the helper expects 0 from it in each case; it only
  // shows when the queue is requested.
  EXPECT_EQ(nullptr, selected({"-ORBTimePolicyStrategy", "No_Such_Clock"}));
  // The broker's clock is the calendar again once the manager is gone.
  EXPECT_EQ(calendar, ZOT::ORB_Time_Policy::active_policy());
}

TEST(Time_Policy_Manager, ANullWordEndsTheOptions) {
  Strategies scope;
  qel_test::Arg_Vector args({"-ORBTimePolicyStrategy", "HR"});
  // The count still says two words, but the null in first place ends the parsing. "HR" is never
  // reached, so the default system clock is selected.
  args.argv()[0] = nullptr;
  ZOT_Time_Policy_Manager manager;
  manager.init(args.argc(), args.argv());
  QEL_Timer_Queue *const queue = manager.create_timer_queue();
  EXPECT_EQ(system_clock, ZOT::ORB_Time_Policy::active_policy());
  manager.destroy_timer_queue(queue);
}

TEST(Time_Policy_Manager, AMissingStrategyIsLoggedOnEveryTryUntilFound) {
  qel_test::Quiet_Log log;
  Strategies scope;
  scope.add(not_a_strategy);
  // Two ways to fail with the same message: "Custom_HR" is not registered yet, and
  // "Not_A_Strategy" is registered but of the wrong type.
  for (const char *name : {"Custom_HR", "Not_A_Strategy"}) {
    SCOPED_TRACE(name);
    qel_test::Arg_Vector args({"-ORBTimePolicyStrategy", name});
    ZOT_Time_Policy_Manager manager;
    manager.init(args.argc(), args.argv());
    // Drops whatever was logged so far, so that only the two creation attempts are counted.
    log.capture.texts.clear();
    EXPECT_EQ(nullptr, manager.create_timer_queue());
    EXPECT_EQ(nullptr, manager.create_timer_queue());
    const std::string line = std::string("FAILED to load time policy "
                                         "strategy '") +
                             name + "'";
    // Two tries give two messages, so the failure is not remembered. This is an assertion because
    // the lines below index both entries.
    ASSERT_EQ(2u, log.capture.texts.size());
    EXPECT_NE(std::string::npos, log.capture.texts[0].find(line));
    EXPECT_EQ(LM_ERROR, log.capture.types[1]);
    EXPECT_EQ(calendar, ZOT::ORB_Time_Policy::active_policy());
  }
  // Registered later, the named strategy is found on the next try.
  qel_test::Arg_Vector args({"-ORBTimePolicyStrategy", "Custom_HR"});
  ZOT_Time_Policy_Manager manager;
  manager.init(args.argc(), args.argv());
  EXPECT_EQ(nullptr, manager.create_timer_queue());
  // Added only after a failed try, so the same manager has to look the name up again to succeed.
  scope.add(custom_hr);
  QEL_Timer_Queue *const queue = manager.create_timer_queue();
  ASSERT_NE(nullptr, queue);
  EXPECT_EQ(hr_clock, ZOT::ORB_Time_Policy::active_policy());
  manager.destroy_timer_queue(queue);
}

// The inner block sets the manager's lifetime: inside it the broker follows the high-resolution
// clock, and after it the calendar.
TEST(Time_Policy_Manager, HRSwitchesTheBrokerClockUntilTheManagerGoes) {
  Strategies scope;
  {
    qel_test::Arg_Vector args({"-ORBTimePolicyStrategy", "HR"});
    ZOT_Time_Policy_Manager manager;
    manager.init(args.argc(), args.argv());
    QEL_Timer_Queue *const first = manager.create_timer_queue();
    QEL_Timer_Queue *const second = manager.create_timer_queue();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);

    // The queue and the broker both read the counter, not the calendar.
    const QEL_Time_Value before = QEL_High_Res_Timer::gettimeofday_hr();
    // The queue's and the broker's readings are taken between two direct readings of the counter,
    // so the four must be in ascending order. A calendar time would normally fall outside that
    // range.
    const QEL_Time_Value in_queue = first->gettimeofday();
    const QEL_Time_Value broker = ZOT::ORB_Time_Policy()();
    const QEL_Time_Value after = QEL_High_Res_Timer::gettimeofday_hr();
    EXPECT_LE(before, in_queue);
    EXPECT_LE(in_queue, broker);
    EXPECT_LE(broker, after);
    EXPECT_EQ(hr_clock, ZOT::ORB_Time_Policy::active_policy());
    // Both queues go back to the manager that made them before the block ends and destroys it.
    manager.destroy_timer_queue(first);
    manager.destroy_timer_queue(second);
  }
  EXPECT_EQ(calendar, ZOT::ORB_Time_Policy::active_policy());
  // The same bracketing as above, now with the system's time of day on both sides.
  const QEL_Time_Value before = QEL_OS::gettimeofday();
  const QEL_Time_Value broker = ZOT::ORB_Time_Policy()();
  EXPECT_LE(before, broker);
  EXPECT_LE(broker, QEL_OS::gettimeofday());
}

// Null is tried with the calendar active and again with the HR clock active; each time the current
// policy stays. Going back to the calendar takes reset_time_policy.
TEST(ORB_Time_Policy, NullIsIgnoredAndResetRestoresTheCalendar) {
  ZOT::ORB_Time_Policy::set_time_policy(nullptr);
  EXPECT_EQ(calendar, ZOT::ORB_Time_Policy::active_policy());
  ZOT::ORB_Time_Policy::set_time_policy(hr_clock);
  // A reading keeps the clock it came from.
  const QEL_Time_Value_T<QEL_Delegating_Time_Policy> reading =
      ZOT::ORB_Time_Policy()();
  EXPECT_EQ(hr_clock, reading.time_policy().delegate());
  ZOT::ORB_Time_Policy::set_time_policy(nullptr);
  EXPECT_EQ(hr_clock, ZOT::ORB_Time_Policy::active_policy());
  // The policy is process-wide, so without this reset the HR clock would stay active for later
  // tests.
  ZOT::ORB_Time_Policy::reset_time_policy();
  EXPECT_EQ(calendar, ZOT::ORB_Time_Policy::active_policy());
}

// Separate instances hand out the same static policy object, which is what makes comparing clocks
// by address valid in this file.
TEST(Time_Policy_Strategy, EveryInstanceSharesOneClock) {
  ZOT_HR_Time_Policy_Strategy a, b;
  EXPECT_EQ(a.get_time_policy(), b.get_time_policy());
  ZOT_System_Time_Policy_Strategy c;
  EXPECT_EQ(system_clock, c.get_time_policy());
  c.destroy_timer_queue(nullptr); // ignored
}

} // namespace
