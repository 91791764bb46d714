#ifndef QEL_AUTO_EVENT_H
#define QEL_AUTO_EVENT_H

#include "qel/Event_Base.h"
#include "qel/Time_Policy.h"

// A waitable event with automatic reset: each signal lets exactly one
// waiter through and the event returns to not set. TIME_POLICY is the clock
// callers read (gettimeofday()) to build the absolute times of their waits.
template <class TIME_POLICY = QEL_System_Time_Policy>
class QEL_Auto_Event_T : public QEL_Event_Base {
public:
  explicit QEL_Auto_Event_T(int initial_state = 0, int type = USYNC_THREAD,
                            const char *name = nullptr, void *arg = nullptr)
      : QEL_Event_Base(0, initial_state, type, name, arg,
                       "QEL_Auto_Event_T::QEL_Auto_Event_T") {}

  // The current time of this event's clock.
  QEL_Time_Value gettimeofday() const { return time_policy_(); }
  void set_time_policy(const TIME_POLICY &policy) { time_policy_ = policy; }

private:
  TIME_POLICY time_policy_;
};

typedef QEL_Auto_Event_T<QEL_System_Time_Policy> QEL_Auto_Event;

#endif
