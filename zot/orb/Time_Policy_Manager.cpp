/*
 * Chooses the clock strategy behind the ORB's timer queues. Parsing options only records the
 * choice; the first create_timer_queue() loads the strategy service, installs its time policy for
 * the ORB and keeps the strategy for later queues. Options parsed after that no longer change it.
 * The lock covers the setting and the strategy pointer, not the strategy's own calls.
 */
#include "zot/orb/Time_Policy_Manager.h"

#include <strings.h>

#include "qel/Dynamic_Service_T.h"
#include "qel/Guard_T.h"
#include "zot/types/Debug.h"
#include "zot/orb/ORB_Time_Policy.h"
#include "zot/orb/Time_Policy_Strategy.h"

ZOT_Time_Policy_Manager::~ZOT_Time_Policy_Manager() {
  ZOT::ORB_Time_Policy::reset_time_policy();
}

int ZOT_Time_Policy_Manager::init(int argc, char *argv[]) {
  return parse_args(argc, argv);
}

int ZOT_Time_Policy_Manager::parse_args(int argc, char *argv[]) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    // Other arguments are skipped, as is this option without a value. With "-ORBTimePolicyStrategy
    // HR", i moves from 0 to 1 to read the value, and the loop goes on at 2. A repeated option
    // overrides the earlier one.
    if (::strcasecmp(argv[i], "-ORBTimePolicyStrategy") != 0 || i + 1 >= argc ||
        argv[i + 1] == nullptr)
      continue;
    const char *const value = argv[++i];
    if (::strcasecmp(value, "OS") == 0) {
      time_policy_setting_ = SYSTEM_CLOCK;
    } else if (::strcasecmp(value, "HR") == 0) {
      time_policy_setting_ = HR_CLOCK;
    } else {
      time_policy_setting_ = NAMED_STRATEGY;
      time_policy_name_.set(value);
    }
  }
  return 0;
}

QEL_Timer_Queue *ZOT_Time_Policy_Manager::create_timer_queue() {
  ZOT_Time_Policy_Strategy *strategy = nullptr;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return nullptr;
    if (time_policy_strategy_ == nullptr) {
      if (time_policy_setting_ == SYSTEM_CLOCK)
        time_policy_name_.set("ZOT_SYSTEM_TIME_POLICY");
      else if (time_policy_setting_ == HR_CLOCK)
        time_policy_name_.set("ZOT_HR_TIME_POLICY");
      const char *const name = time_policy_name_.c_str();
      time_policy_strategy_ =
          QEL_Dynamic_Service<ZOT_Time_Policy_Strategy>::instance(name);
      // The pointer stays null after a failed load, so the next call tries again.
      if (time_policy_strategy_ == nullptr) {
        ZOTLIB_LOG(LM_ERROR,
                   "ZOT (%P|%t) - ZOT_Time_Policy_Manager: FAILED to load "
                   "time policy strategy '%C'\n",
                   name);
        return nullptr;
      }
      ZOTLIB_TRACE(1, LM_INFO,
                   "ZOT (%P|%t) - ZOT_Time_Policy_Manager: loaded time policy "
                   "strategy '%C'\n",
                   name);
      ZOT::ORB_Time_Policy::set_time_policy(
          time_policy_strategy_->get_time_policy());
    }
    strategy = time_policy_strategy_;
  }
  // Two threads may make queues at the same time.
  return strategy->create_timer_queue();
}

void ZOT_Time_Policy_Manager::destroy_timer_queue(QEL_Timer_Queue *queue) {
  ZOT_Time_Policy_Strategy *strategy = nullptr;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return;
    // Copied under the lock and used after it is released, as in create_timer_queue().
    strategy = time_policy_strategy_;
  }
  // Without a strategy no queue can have come from this manager.
  if (strategy != nullptr)
    strategy->destroy_timer_queue(queue);
}

QEL_STATIC_SVC_DEFINE(ZOT_Time_Policy_Manager, "Time_Policy_Manager", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Time_Policy_Manager)
