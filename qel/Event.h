#ifndef QEL_EVENT_H
#define QEL_EVENT_H

#include "qel/Event_Base.h"
#include "qel/Time_Policy.h"

// A waitable event, manual reset by default: once signalled it stays set,
// letting every waiter through, until it is reset. TIME_POLICY is the clock
// callers read (gettimeofday()) to build the absolute times of their waits.
template <class TIME_POLICY = QEL_System_Time_Policy>
class QEL_Event_T : public QEL_Event_Base {
public:
  // type USYNC_PROCESS with a name shares the event between processes
  // through a file of that name.
  explicit QEL_Event_T(int manual_reset = 1, int initial_state = 0,
                       int type = USYNC_THREAD, const char *name = nullptr,
                       void *arg = nullptr)
      : QEL_Event_Base(manual_reset, initial_state, type, name, arg,
                       "QEL_Event_T::QEL_Event_T") {}

  // The current time of this event's clock.
  QEL_Time_Value gettimeofday() const { return time_policy_(); }
  void set_time_policy(const TIME_POLICY &policy) { time_policy_ = policy; }

private:
  TIME_POLICY time_policy_;
};

typedef QEL_Event_T<QEL_System_Time_Policy> QEL_Event;
typedef QEL_Event_T<QEL_System_Time_Policy> QEL_Manual_Event;

#endif
