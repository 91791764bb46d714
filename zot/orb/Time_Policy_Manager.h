#ifndef ZOT_TIME_POLICY_MANAGER_H
#define ZOT_TIME_POLICY_MANAGER_H

// The "Time_Policy_Manager" service: reads "-ORBTimePolicyStrategy" ("OS",
// "HR" or the service name of a ZOT_Time_Policy_Strategy), loads that
// strategy when the first timer queue is wanted (again on every call until
// it is found), makes its clock the broker's clock, and hands timer queues
// out and takes them back through it.

#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"
#include "qel/String_Base.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Timer_Queuefwd.h"

class ZOT_Time_Policy_Strategy;

class ZOT_Time_Policy_Manager : public QEL_Service_Object {
public:
  ZOT_Time_Policy_Manager() = default;
  // The broker's clock goes back to the calendar; the strategy belongs to
  // its service entry and stays.
  ~ZOT_Time_Policy_Manager() override;

  // parse_args; 0.
  int init(int argc, char *argv[]) override;
  // A new queue of the selected strategy, or null (not found, ENOMEM).
  virtual QEL_Timer_Queue *create_timer_queue();
  // Hands a queue back to the strategy that made it.
  virtual void destroy_timer_queue(QEL_Timer_Queue *queue);

  // Walks the words up to argc or a null one; the last option wins. 0.
  int parse_args(int argc, char *argv[]);

private:
  enum Kind { SYSTEM_CLOCK = 0, HR_CLOCK = 1, NAMED_STRATEGY = 2 };

  QEL_Thread_Mutex lock_;
  ZOT_Time_Policy_Strategy *
      time_policy_strategy_ QEL_GUARDED_BY(lock_) = nullptr;
  int time_policy_setting_ QEL_GUARDED_BY(lock_) = SYSTEM_CLOCK;
  QEL_String_Base<char> time_policy_name_ QEL_GUARDED_BY(lock_);
};

QEL_STATIC_SVC_DECLARE(ZOT_Time_Policy_Manager)
QEL_FACTORY_DECLARE(ZOT_Time_Policy_Manager)

#endif // ZOT_TIME_POLICY_MANAGER_H
