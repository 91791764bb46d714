#ifndef QEL_TIME_POLICY_H
#define QEL_TIME_POLICY_H

// Time policies: small value types whose function-call operator returns the
// current time, so that timer queues, reactors and countdowns can run on the
// system clock, on a caller-supplied clock or on a clock chosen at run time.

#include "qel/OS_NS_sys_time.h"
#include "qel/Time_Value.h"

template <class TIME_POLICY> class QEL_Time_Value_T;
class QEL_Delegating_Time_Policy;

// The system clock.
class QEL_System_Time_Policy {
public:
  QEL_Time_Value operator()() const { return QEL_OS::gettimeofday(); }

  // The system clock cannot be replaced; accepted and ignored so that every
  // policy offers the same setter to the timer queues.
  void set_gettimeofday(QEL_Time_Value (*)()) {}
};

// A clock given as a plain function.
class QEL_FPointer_Time_Policy {
public:
  typedef QEL_Time_Value (*FPtr)();

  QEL_FPointer_Time_Policy() = default;
  // A null function keeps the system clock rather than leaving a policy
  // that would crash when asked.
  QEL_FPointer_Time_Policy(FPtr f) : function_(f ? f : &QEL_OS::gettimeofday) {}

  QEL_Time_Value operator()() const { return function_(); }

  void set_gettimeofday(FPtr f) { function_ = f ? f : &QEL_OS::gettimeofday; }
  FPtr gettimeofday_function() const { return function_; }

private:
  FPtr function_ = &QEL_OS::gettimeofday;
};

// A clock chosen at run time. Implementations supply gettimeofday(); users
// call the function-call operator, whose result remembers this clock, so
// that now() on it reads the same clock again.
class QEL_Dynamic_Time_Policy_Base {
public:
  constexpr QEL_Dynamic_Time_Policy_Base() = default;
  virtual ~QEL_Dynamic_Time_Policy_Base();

  QEL_Time_Value_T<QEL_Delegating_Time_Policy> operator()() const;

  void set_gettimeofday(QEL_Time_Value (*)()) {}

protected:
  // The raw reading of this clock.
  virtual QEL_Time_Value gettimeofday() const = 0;

  QEL_Dynamic_Time_Policy_Base(const QEL_Dynamic_Time_Policy_Base &) = default;
  QEL_Dynamic_Time_Policy_Base &
  operator=(const QEL_Dynamic_Time_Policy_Base &) = default;
};

// A static policy that forwards to a dynamic one. Without a delegate it
// uses a process-wide clock that always reads zero.
class QEL_Delegating_Time_Policy {
public:
  explicit QEL_Delegating_Time_Policy(
      const QEL_Dynamic_Time_Policy_Base *delegate = nullptr)
      : delegate_(delegate != nullptr ? delegate : null_delegate()) {}

  QEL_Time_Value_T<QEL_Delegating_Time_Policy> operator()() const;

  // Clock functions cannot be set through a delegating policy.
  void set_gettimeofday(QEL_Time_Value (*)()) {}

  void set_delegate(const QEL_Dynamic_Time_Policy_Base *delegate);
  const QEL_Dynamic_Time_Policy_Base *delegate() const { return delegate_; }

private:
  // The clock stopped at zero.
  static const QEL_Dynamic_Time_Policy_Base *null_delegate();

  const QEL_Dynamic_Time_Policy_Base *delegate_;
};

// The returned time values above need the complete template.
#include "qel/Time_Value_T.h"

#endif
