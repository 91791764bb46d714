/*
 * Checks the arithmetic, normalising, printing and conversions of QEL_Time_Value, mostly by
 * comparing strings. Small helpers build a value, apply one operation and return the result as
 * text, so one table can hold unrelated operations next to their expected output and one loop can
 * run them. Separate tests cover ordering, system types, the clock, copying and the field setters.
 * In the expected results the two fields never have opposite signs, and the microseconds stay
 * below one million in magnitude.
 */
#include "qel/Time_Value.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "qel/OS_NS_sys_time.h"

namespace {

// Renders a value from its fields, independently of operator<<.
std::string fields(const QEL_Time_Value &tv) {
  // Each field keeps its own sign, so a result with mixed signs shows up as text instead of being
  // hidden in a sum.
  return "{" + std::to_string(tv.sec()) + "," + std::to_string(tv.usec()) + "}";
}

// Builds a value field by field, bypassing the normalising setters.
struct Raw_Time_Value : QEL_Time_Value {
  // Assigning the fields directly lets a pair such as (1, -1) reach normalize() untouched; the
  // two-argument base constructor would already have turned it into (0, 999999).
  Raw_Time_Value(int32_t s, int32_t u) {
    sec_ = s;
    usec_ = u;
  }
};

// The saturate flag matters once a carry leaves the int32_t range: INT32_MAX seconds plus 1000000
// microseconds ends at the maximum value with it and wraps to INT32_MIN seconds without it.
std::string normalized(int32_t s, int32_t u, bool saturate) {
  Raw_Time_Value tv(s, u);
  tv.normalize(saturate);
  return fields(tv);
}

// The product is rounded to the nearest microsecond, except that less than one becomes zero: 10
// times 0.17 is 1.7 and gives 2, while 10 times 0.07 is 0.7 and gives 0. A factor of 1 + 2e-10
// adds about 0.43 seconds to INT32_MAX seconds, enough to overflow through the microseconds alone.
std::string times(int32_t s, int32_t u, double d) {
  QEL_Time_Value tv(s, u);
  tv *= d;
  return fields(tv);
}

// Prints with a non-default fill and reports if the fill was not restored.
std::string printed(int32_t s, int32_t u) {
  std::ostringstream os;
  // The odd fill exposes wrong padding: 500 microseconds must print as 000500, not as ***500.
  os.fill('*');
  os << QEL_Time_Value(s, u);
  std::string text = os.str();
  // Adding the failure to the text lets the ordinary string comparison catch it.
  if (os.fill() != '*')
    text += " (fill not restored)";
  return text;
}

// Milliseconds are cut toward zero and clamped to 32 bits. With 2147483 seconds, 647999
// microseconds still give 2147483647, and one microsecond more would give 2147483648, so the
// result stays at the maximum.
std::string msec_of(int32_t s, int32_t u) {
  return std::to_string(QEL_Time_Value(s, u).msec());
}

struct Case {
  const char *name;
  // A callable delays the work until the test runs. Statics such as max_time may not be
  // initialised yet while this table is being built.
  std::function<std::string()> actual;
  const char *expected;
};

// Whole seconds are carried first and the signs are reconciled afterwards: (5, -2500000) becomes
// (3, -500000), then one second is borrowed to give (2, 500000).
const Case cases[] = {
    // Normalising.
    {"carry down", [] { return normalized(1, -1, false); }, "{0,999999}"},
    {"carry up", [] { return normalized(-1, 1, false); }, "{0,-999999}"},
    {"usec overflow", [] { return normalized(0, 2500000, false); },
     "{2,500000}"},
    {"usec underflow", [] { return normalized(0, -2500000, false); },
     "{-2,-500000}"},
    {"overflow then sign fix", [] { return normalized(5, -2500000, false); },
     "{2,500000}"},
    {"underflow then sign fix", [] { return normalized(-5, 2500000, false); },
     "{-2,-500000}"},
    {"saturate up", [] { return normalized(INT32_MAX, 1000000, true); },
     "{2147483647,999999}"},
    {"saturate down", [] { return normalized(INT32_MIN, -1000000, true); },
     "{-2147483648,-999999}"},
    {"no saturation wraps",
     [] { return normalized(INT32_MAX, 1000000, false); }, "{-2147483648,0}"},
    {"saturate only on overflow", [] { return normalized(5, 1500000, true); },
     "{6,500000}"},
    {"constructor normalises",
     [] { return fields(QEL_Time_Value(3, -3500000)); }, "{0,-500000}"},

    // Multiplying.
    {"times 2.5", [] { return times(1, 500000, 2.5); }, "{3,750000}"},
    {"fractional seconds go to usec", [] { return times(3, 0, 0.5); },
     "{1,500000}"},
    {"negative factor", [] { return times(1, 0, -0.5); }, "{0,-500000}"},
    {"negative by negative", [] { return times(-1, -500000, -2); }, "{3,0}"},
    {"rounds up", [] { return times(0, 10, 0.17); }, "{0,2}"},
    {"rounds down", [] { return times(0, 10, 0.13); }, "{0,1}"},
    {"rounds negative", [] { return times(0, -10, 0.17); }, "{0,-2}"},
    {"zero micro is not rounded", [] { return times(0, 10, 0.07); }, "{0,0}"},
    {"saturates up", [] { return times(2000000000, 0, 2); },
     "{2147483647,999999}"},
    {"saturates down", [] { return times(-2000000000, 0, 2); },
     "{-2147483648,-999999}"},
    {"saturates on usec carry up",
     [] { return times(INT32_MAX, 999999, 1 + 2e-10); }, "{2147483647,999999}"},
    {"saturates on usec carry down",
     [] { return times(INT32_MIN, -999999, 1 + 2e-10); },
     "{-2147483648,-999999}"},
    {"usec times infinity",
     [] { return times(0, 5, std::numeric_limits<double>::infinity()); },
     "{2147483647,999999}"},

    // Arithmetic.
    {"add carries",
     [] {
       // The microseconds add up to 1300000, so one second is carried and 300000 remain.
       return fields(QEL_Time_Value(1, 700000) + QEL_Time_Value(2, 600000));
     },
     "{4,300000}"},
    {"subtract to negative",
     [] {
       // Both differences are negative, -1 and -400000, so nothing has to be borrowed.
       return fields(QEL_Time_Value(1, 200000) - QEL_Time_Value(2, 600000));
     },
     "{-1,-400000}"},
    {"add mixed signs",
     [] { return fields(QEL_Time_Value(-1, -500000) + QEL_Time_Value(2)); },
     "{0,500000}"},
    {"subtract borrows",
     [] { return fields(QEL_Time_Value(2) - QEL_Time_Value(0, 1)); },
     "{1,999999}"},
    {"prefix ++ carries",
     [] {
       QEL_Time_Value tv(0, 999999);
       // Joining the returned value and the variable checks the result and the side effect
       // together.
       const std::string result = fields(++tv);
       return result + fields(tv);
     },
     "{1,0}{1,0}"},
    {"++ crosses sign",
     [] {
       QEL_Time_Value tv(-1, 0);
       // One microsecond above -1 second is -999999 microseconds, so the sign moves from the
       // seconds to the microseconds.
       ++tv;
       return fields(tv);
     },
     "{0,-999999}"},
    {"postfix ++ returns earlier",
     [] {
       QEL_Time_Value tv(0, 999999);
       QEL_Time_Value old = tv++;
       return fields(old) + fields(tv);
     },
     "{0,999999}{1,0}"},
    {"prefix -- borrows",
     [] {
       QEL_Time_Value tv(1, 0);
       const std::string result = fields(--tv);
       return result + fields(tv);
     },
     "{0,999999}{0,999999}"},
    {"postfix -- below zero",
     [] {
       QEL_Time_Value tv(0, 0);
       QEL_Time_Value old = tv--;
       return fields(old) + fields(tv);
     },
     "{0,0}{0,-1}"},
    {"setting milliseconds",
     [] {
       QEL_Time_Value tv;
       // The remainder of -500 milliseconds keeps the sign of the whole and becomes -500000
       // microseconds.
       tv.msec(-4001500);
       return fields(tv);
     },
     "{-4001,-500000}"},

    // Milliseconds.
    {"msec truncates", [] { return msec_of(2, 999999); }, "2999"},
    {"msec toward zero", [] { return msec_of(0, -1500); }, "-1"},
    {"msec negative", [] { return msec_of(-2, -999999); }, "-2999"},
    {"msec largest exact", [] { return msec_of(2147483, 647999); },
     "2147483647"},
    {"msec saturates up", [] { return msec_of(2147483, 648000); },
     "2147483647"},
    {"msec of max_time",
     [] { return std::to_string(QEL_Time_Value::max_time.msec()); },
     "2147483647"},
    {"msec saturates down", [] { return msec_of(INT32_MIN, 0); },
     "-2147483648"},

    // Printing.
    {"print usec padded", [] { return printed(1, 500); }, "1.000500"},
    {"print negative below one", [] { return printed(0, -500); }, "-0.000500"},
    {"print whole seconds", [] { return printed(3, 0); }, "3"},
    {"print negative", [] { return printed(-1, -500); }, "-1.000500"},
    {"print zero", [] { return printed(0, 0); }, "0"},
    {"print positive below one", [] { return printed(0, 5); }, "0.000005"},
    {"print full usec", [] { return printed(12, 345678); }, "12.345678"},
};

TEST(Time_Value_Test, Cases) {
  // The name identifies the failing case, as they share one line, and EXPECT lets the remaining
  // cases run.
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, c.actual()) << c.name;
}

TEST(Time_Value_Test, ConstantsAndOrdering) {
  EXPECT_EQ("{0,0}", fields(QEL_Time_Value::zero));
  EXPECT_EQ("{2147483647,999999}", fields(QEL_Time_Value::max_time));

  // Strictly increasing; every operator is checked on every pair.
  const QEL_Time_Value sorted[] = {QEL_Time_Value(INT32_MIN, -999999),
                                   QEL_Time_Value(-1, -1),
                                   QEL_Time_Value(0, -999999),
                                   QEL_Time_Value(0, -1),
                                   QEL_Time_Value::zero,
                                   QEL_Time_Value(0, 1),
                                   QEL_Time_Value(1, 0),
                                   QEL_Time_Value(1, 1),
                                   QEL_Time_Value::max_time};
  const int n = sizeof sorted / sizeof sorted[0];
  // The position in the array decides the expected answer. Pairs with i == j compare an element
  // with itself, which covers equality and the inclusive operators.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const QEL_Time_Value &a = sorted[i], &b = sorted[j];
      SCOPED_TRACE(fields(a) + " vs " + fields(b));
      EXPECT_EQ(i < j, a < b);
      EXPECT_EQ(i > j, a > b);
      EXPECT_EQ(i <= j, a <= b);
      EXPECT_EQ(i >= j, a >= b);
      EXPECT_EQ(i == j, a == b);
      EXPECT_EQ(i != j, a != b);
    }
}

TEST(Time_Value_Test, SystemConversions) {
  const timeval tv = QEL_Time_Value(1, 500);
  EXPECT_EQ(1, tv.tv_sec);
  EXPECT_EQ(500, tv.tv_usec);

  // Microseconds are multiplied by 1000 and keep their sign, so -500 becomes -500000 nanoseconds.
  const timespec ts = QEL_Time_Value(0, -500);
  EXPECT_EQ(0, ts.tv_sec);
  EXPECT_EQ(-500000, ts.tv_nsec);

  // Input from the system types is normalised too: one microsecond less than 5 seconds is 4
  // seconds and 999999.
  timeval in_tv = {5, -1};
  EXPECT_EQ("{4,999999}", fields(QEL_Time_Value(in_tv)));
  // Nanoseconds below a full microsecond are dropped, not rounded: 2500999 gives 2500.
  timespec in_ts = {3, 2500999};
  EXPECT_EQ("{3,2500}", fields(QEL_Time_Value(in_ts)));
}

TEST(Time_Value_Test, NowReadsSystemClock) {
  // Two direct readings bracket the one under test, which holds as long as the system clock is not
  // set back in between.
  const QEL_Time_Value before = QEL_OS::gettimeofday();
  const QEL_Time_Value now = QEL_Time_Value::zero.now();
  const QEL_Time_Value after = QEL_OS::gettimeofday();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_GT(before.sec(), 0);

  // A deadline far ahead is still far ahead, and back again.
  const QEL_Time_Value deadline = QEL_Time_Value(3600).to_absolute_time();
  EXPECT_GE(deadline, before + QEL_Time_Value(3600));
  // The clock is read again here, so slightly less than 3600 seconds may be left; the lower bound
  // allows a slow machine 100 seconds.
  const QEL_Time_Value left = deadline.to_relative_time();
  EXPECT_LE(left, QEL_Time_Value(3600));
  EXPECT_GT(left, QEL_Time_Value(3500));
}

TEST(Time_Value_Test, DuplicateCopiesValue) {
  const QEL_Time_Value original(-7, -123);
  // The copy is allocated with new and belongs to the caller, hence the delete at the end.
  QEL_Time_Value *copy = original.duplicate();
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(original, *copy);
  EXPECT_NE(&original, copy);
  delete copy;
}

} // namespace

// Setting one field keeps the value normalised, so comparisons stay right.
TEST(Time_Value_Test, FieldSettersNormalise) {
  QEL_Time_Value t(0, -500);
  // The old -500 microseconds stay, so 5 seconds with -500 microseconds becomes 4 seconds and
  // 999500.
  t.sec(5);
  EXPECT_EQ(4, t.sec());
  EXPECT_EQ(999500, t.usec());
  // The new value replaces the 999500 microseconds, and its two whole seconds are added to the 4
  // already there.
  t.usec(2500000);
  EXPECT_EQ(6, t.sec());
  EXPECT_EQ(500000, t.usec());
}
