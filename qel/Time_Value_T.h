#ifndef QEL_TIME_VALUE_T_H
#define QEL_TIME_VALUE_T_H

#include <cerrno>
#include <new>

#include "qel/Time_Policy.h"
#include "qel/Time_Value.h"

// A time value that knows its clock: now(), and with it to_relative_time()
// and to_absolute_time(), read TIME_POLICY instead of the system clock.
template <class TIME_POLICY> class QEL_Time_Value_T : public QEL_Time_Value {
public:
  typedef TIME_POLICY time_policy_t;

  QEL_Time_Value_T() = default;
  explicit QEL_Time_Value_T(int32_t sec, int32_t usec = 0)
      : QEL_Time_Value(sec, usec) {}
  explicit QEL_Time_Value_T(const timeval &tv) : QEL_Time_Value(tv) {}
  explicit QEL_Time_Value_T(const timespec &ts) : QEL_Time_Value(ts) {}
  explicit QEL_Time_Value_T(const QEL_Time_Value &tv,
                            const TIME_POLICY &policy = TIME_POLICY())
      : QEL_Time_Value(tv), time_policy_(policy) {}
  QEL_Time_Value_T(const QEL_Time_Value_T &) = default;
  QEL_Time_Value_T &operator=(const QEL_Time_Value_T &) = default;

  // Takes the value only; the clock stays this object's.
  QEL_Time_Value_T &operator=(const QEL_Time_Value &tv) {
    QEL_Time_Value::operator=(tv);
    return *this;
  }

  QEL_Time_Value now() const override { return time_policy_(); }

  // The results of to_relative_time() and to_absolute_time() (inherited,
  // both built on now()) are plain values; duplicate() keeps the clock.
  QEL_Time_Value *duplicate() const override {
    QEL_Time_Value_T *copy = new (std::nothrow) QEL_Time_Value_T(*this);
    if (copy == nullptr)
      errno = ENOMEM;
    return copy;
  }

  const TIME_POLICY &time_policy() const { return time_policy_; }
  void set_time_policy(const TIME_POLICY &policy) { time_policy_ = policy; }

private:
  TIME_POLICY time_policy_;
};

typedef QEL_Time_Value_T<QEL_System_Time_Policy> QEL_System_Time_Value;
typedef QEL_Time_Value_T<QEL_FPointer_Time_Policy> QEL_FPointer_Time_Value;
typedef QEL_Time_Value_T<QEL_Delegating_Time_Policy> QEL_Delegating_Time_Value;

extern template class QEL_Time_Value_T<QEL_System_Time_Policy>;
extern template class QEL_Time_Value_T<QEL_FPointer_Time_Policy>;
extern template class QEL_Time_Value_T<QEL_Delegating_Time_Policy>;

#endif
