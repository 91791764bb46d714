#ifndef ZOT_ORB_TIME_POLICY_H
#define ZOT_ORB_TIME_POLICY_H

// The clock of every time-out countdown of the broker: the calendar clock
// until the time-policy manager loads the configured strategy, then that
// strategy's clock; back to the calendar when the manager goes.

#include <atomic>
#include <sys/time.h>

#include "qel/OS_NS_sys_time.h"
#include "qel/Time_Policy_T.h"

namespace ZOT {

class ORB_Time_Policy {
public:
  // The current time of the active clock; the value remembers that clock.
  QEL_Time_Value_T<QEL_Delegating_Time_Policy> operator()() const {
    const QEL_Dynamic_Time_Policy_Base *const active =
        active_policy_.load(std::memory_order_acquire);
    // The calendar clock read in place: the common case, on the path of
    // every time-out.
    if (active == &default_policy_ &&
        default_policy_.time_policy().gettimeofday_function() ==
            &QEL_OS::gettimeofday) {
      timeval tv;
      if (::gettimeofday(&tv, nullptr) == -1) {
        tv.tv_sec = -1; // as QEL_OS::gettimeofday answers a failure
        tv.tv_usec = 0;
      }
      return QEL_Time_Value_T<QEL_Delegating_Time_Policy>(
          QEL_Time_Value(tv), QEL_Delegating_Time_Policy(active));
    }
    return (*active)();
  }
  void set_gettimeofday(QEL_Time_Value (*)()) {}

  // Makes `policy`, which must outlive every reader, the active clock;
  // null is ignored.
  static void set_time_policy(const QEL_Dynamic_Time_Policy_Base *policy);
  // The calendar clock again.
  static void reset_time_policy();
  static const QEL_Dynamic_Time_Policy_Base *active_policy() {
    return active_policy_.load(std::memory_order_acquire);
  }

  static QEL_Time_Policy_T<QEL_FPointer_Time_Policy> default_policy_;

private:
  static std::atomic<const QEL_Dynamic_Time_Policy_Base *> active_policy_;
};

} // namespace ZOT

#endif // ZOT_ORB_TIME_POLICY_H
