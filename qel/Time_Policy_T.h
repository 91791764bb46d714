#ifndef QEL_TIME_POLICY_T_H
#define QEL_TIME_POLICY_T_H

// A static time policy offered as a clock chosen at run time: the object
// reads the clock of the TIME_POLICY it holds.

#include "qel/Time_Policy.h"

template <class TIME_POLICY>
class QEL_Time_Policy_T : public QEL_Dynamic_Time_Policy_Base {
public:
  constexpr QEL_Time_Policy_T() = default;
  explicit QEL_Time_Policy_T(const TIME_POLICY &policy) : policy_(policy) {}

  // Forwarded to the held policy (a no-op for most).
  void set_gettimeofday(QEL_Time_Value (*gettimeofday)()) {
    policy_.set_gettimeofday(gettimeofday);
  }

  const TIME_POLICY &time_policy() const { return policy_; }

protected:
  QEL_Time_Value gettimeofday() const override { return policy_(); }

private:
  TIME_POLICY policy_;
};

#endif
