/*
 * Checks the clocks behind time values: the system clock, a plain function, the high-resolution
 * timer and a delegate chosen at run time. Most expected values are exact because the test sets
 * the time itself, through fake_now or the reading member of Test_Dynamic_Policy. fake_now is
 * shared by the tests, so each one that uses fake_clock sets it first.
 */
#include "qel/Time_Policy.h"
#include "qel/Time_Value_T.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qel/High_Res_Timer.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/Time_Policy_T.h"

namespace {

QEL_Time_Value fake_now;
QEL_Time_Value fake_clock() {
  return fake_now;
}

// A run-time clock whose reading the test sets.
class Test_Dynamic_Policy : public QEL_Dynamic_Time_Policy_Base {
public:
  QEL_Time_Value reading;

protected:
  QEL_Time_Value gettimeofday() const override { return reading; }
};

TEST(Time_Policy_Test, SystemPolicyReadsSystemClock) {
  const QEL_Time_Value before = QEL_OS::gettimeofday();
  const QEL_Time_Value now = QEL_System_Time_Policy()();
  const QEL_Time_Value after = QEL_OS::gettimeofday();
  // The reading is bracketed by two direct ones; equality is allowed, as the clock may not advance
  // between the calls.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(Time_Policy_Test, FPointerPolicyCallsItsFunction) {
  QEL_FPointer_Time_Policy policy;
  EXPECT_EQ(&QEL_OS::gettimeofday, policy.gettimeofday_function());

  fake_now = QEL_Time_Value(42, 7);
  policy.set_gettimeofday(&fake_clock);
  EXPECT_EQ(QEL_Time_Value(42, 7), policy());
  EXPECT_EQ(QEL_Time_Value(42, 7), QEL_FPointer_Time_Policy(&fake_clock)());

  // A null function falls back to the system clock instead of crashing.
  policy.set_gettimeofday(nullptr);
  EXPECT_EQ(&QEL_OS::gettimeofday, policy.gettimeofday_function());
}

TEST(Time_Policy_Test, StaticPolicyServesAsRunTimeClock) {
  fake_now = QEL_Time_Value(5, 6);
  QEL_Time_Policy_T<QEL_FPointer_Time_Policy> clock{
      QEL_FPointer_Time_Policy(&fake_clock)};
  const QEL_Dynamic_Time_Policy_Base &base = clock;
  const QEL_Time_Value_T<QEL_Delegating_Time_Policy> reading = base();
  EXPECT_EQ(QEL_Time_Value(5, 6), reading);
  // The reading holds a pointer to the clock that made it, so the clock must outlive any use of
  // the reading's now().
  EXPECT_EQ(&base, reading.time_policy().delegate());

  // The high-resolution counter only moves forward.
  QEL_Time_Policy_T<QEL_HR_Time_Policy> hr;
  const QEL_Time_Value first = hr();
  EXPECT_LE(first, QEL_HR_Time_Policy()());
  EXPECT_LE(first, QEL_High_Res_Timer::gettimeofday_hr());
}

TEST(Time_Policy_Test, DelegatingPolicyFollowsItsDelegate) {
  // Without a delegate the clock stands at zero.
  QEL_Delegating_Time_Policy policy;
  EXPECT_EQ(QEL_Time_Value::zero, policy());
  EXPECT_NE(nullptr, policy.delegate());

  Test_Dynamic_Policy dynamic;
  dynamic.reading = QEL_Time_Value(100, 5);
  policy.set_delegate(&dynamic);
  EXPECT_EQ(&dynamic, policy.delegate());
  EXPECT_EQ(QEL_Time_Value(100, 5), policy());

  // A reading remembers its clock: now() on it reads the same clock again.
  const QEL_Delegating_Time_Value reading = dynamic();
  dynamic.reading = QEL_Time_Value(200);
  EXPECT_EQ(QEL_Time_Value(100, 5), reading);
  EXPECT_EQ(QEL_Time_Value(200), reading.now());

  // A null delegate brings back the clock that stands at zero, so the policy can still be called.
  policy.set_delegate(nullptr);
  EXPECT_EQ(QEL_Time_Value::zero, policy());
}

TEST(Time_Policy_Test, TimeValueUsesItsPolicy) {
  fake_now = QEL_Time_Value(4, 500000);
  const QEL_FPointer_Time_Value deadline(QEL_Time_Value(10),
                                         QEL_FPointer_Time_Policy(&fake_clock));
  EXPECT_EQ(QEL_Time_Value(4, 500000), deadline.now());
  // The deadline is 10 s and the clock reads 4.5 s, so 5.5 s remain. The next check treats the
  // same 10 s as a duration and gets 10 + 4.5 = 14.5 s; the value does not record which of the two
  // it is.
  EXPECT_EQ(QEL_Time_Value(5, 500000), deadline.to_relative_time());
  EXPECT_EQ(QEL_Time_Value(14, 500000), deadline.to_absolute_time());

  // Through the base class too, and in the copy made by duplicate().
  const QEL_Time_Value &base = deadline;
  EXPECT_EQ(QEL_Time_Value(5, 500000), base.to_relative_time());
  std::unique_ptr<QEL_Time_Value> copy(base.duplicate());
  ASSERT_NE(nullptr, copy);
  // A copy made as a plain QEL_Time_Value would lose the fake clock, and the relative time below
  // would no longer be 10 - 9 = 1.
  EXPECT_NE(nullptr, dynamic_cast<QEL_FPointer_Time_Value *>(copy.get()));
  EXPECT_EQ(QEL_Time_Value(10), *copy);
  fake_now = QEL_Time_Value(9);
  EXPECT_EQ(QEL_Time_Value(1), copy->to_relative_time());

  // Assigning a plain value keeps the clock.
  QEL_FPointer_Time_Value other(QEL_Time_Value(1),
                                QEL_FPointer_Time_Policy(&fake_clock));
  other = QEL_Time_Value(20);
  // fake_now is still 9 from above, so 20 - 9 = 11 shows that the assignment changed the time but
  // not the clock.
  EXPECT_EQ(QEL_Time_Value(11), other.to_relative_time());
}

TEST(Time_Policy_Test, DelegatingTimeValueDefaultsToNullClock) {
  const QEL_Delegating_Time_Value tv(5);
  EXPECT_EQ(QEL_Time_Value::zero, tv.now());
  // The default clock reads zero, so relative time is the value itself: 5 - 0 = 5.
  EXPECT_EQ(QEL_Time_Value(5), tv.to_relative_time());
}

} // namespace
