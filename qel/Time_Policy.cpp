/*
 * Supplies the call operators of the run-time clocks and the fallback for a missing delegate. A
 * dynamic policy wraps its own reading together with a delegating policy that points back to it; a
 * delegating policy passes the call to its delegate, which is never null because null is replaced
 * on the way in.
 */
#include "qel/Time_Policy.h"

#include "qel/Time_Value_T.h"

namespace {

// What a delegating policy without a delegate reads: a clock stopped at
// zero. Constant-initialised, so it is usable during static start-up.
class QEL_Null_Time_Policy : public QEL_Dynamic_Time_Policy_Base {
public:
  constexpr QEL_Null_Time_Policy() = default;

protected:
  QEL_Time_Value gettimeofday() const override { return QEL_Time_Value::zero; }
};

const QEL_Null_Time_Policy null_time_policy;

} // namespace

QEL_Dynamic_Time_Policy_Base::~QEL_Dynamic_Time_Policy_Base() = default;

QEL_Time_Value_T<QEL_Delegating_Time_Policy>
QEL_Dynamic_Time_Policy_Base::operator()() const {
  // The result holds a plain pointer to this clock, so the clock must outlive later readings
  // through it.
  return QEL_Time_Value_T<QEL_Delegating_Time_Policy>(
      gettimeofday(), QEL_Delegating_Time_Policy(this));
}

const QEL_Dynamic_Time_Policy_Base *
QEL_Delegating_Time_Policy::null_delegate() {
  return &null_time_policy;
}

QEL_Time_Value_T<QEL_Delegating_Time_Policy>
QEL_Delegating_Time_Policy::operator()() const {
  return (*delegate_)();
}

void QEL_Delegating_Time_Policy::set_delegate(
    const QEL_Dynamic_Time_Policy_Base *delegate) {
  delegate_ = delegate ? delegate : &null_time_policy;
}

template class QEL_Time_Value_T<QEL_System_Time_Policy>;
template class QEL_Time_Value_T<QEL_FPointer_Time_Policy>;
template class QEL_Time_Value_T<QEL_Delegating_Time_Policy>;
