#ifndef ZOT_TIME_POLICY_STRATEGY_H
#define ZOT_TIME_POLICY_STRATEGY_H

// A choice of clock for the broker: the timer queues of its reactors and
// the time policy through which its time-outs are counted down.

#include "qel/Service_Object.h"
#include "qel/Time_Policy.h"
#include "qel/Timer_Queuefwd.h"

class ZOT_Time_Policy_Strategy : public QEL_Service_Object {
public:
  ~ZOT_Time_Policy_Strategy() override = default;

  // A new timer queue on this clock, the caller's until handed back to
  // destroy_timer_queue; null with ENOMEM.
  virtual QEL_Timer_Queue *create_timer_queue() = 0;
  // Destroys a queue made by create_timer_queue; null is ignored.
  virtual void destroy_timer_queue(QEL_Timer_Queue *queue) = 0;
  // The clock, shared by every strategy of the class; never deleted.
  virtual QEL_Dynamic_Time_Policy_Base *get_time_policy() = 0;
};

namespace ZOT {
namespace details {

// The strategy of one static time policy: timer heaps on that clock.
template <class TIME_POLICY>
class Time_Policy_Strategy_T : public ZOT_Time_Policy_Strategy {
public:
  QEL_Timer_Queue *create_timer_queue() override;
  void destroy_timer_queue(QEL_Timer_Queue *queue) override;
};

} // namespace details
} // namespace ZOT

#endif // ZOT_TIME_POLICY_STRATEGY_H
