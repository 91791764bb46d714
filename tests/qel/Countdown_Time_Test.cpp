/*
 * Checks that a countdown takes the time between its start and its stop off a value that belongs
 * to the caller. The tests hand it a policy that reads a local variable through a pointer, so
 * elapsed time is exact and no test sleeps. The countdown is given the address of the remaining
 * time and writes the result there on stop, update or destruction, so both that value and the
 * clock must outlive it. The last test uses real clocks and therefore checks bounds instead of
 * exact values.
 */
#include "qel/Countdown_Time_T.h"

#include <gtest/gtest.h>

#include <string>

#include "qel/Time_Policy.h"

namespace {

// A clock that moves only when the test moves it.
struct Fake_Clock_Policy {
  const QEL_Time_Value *clock = nullptr;
  QEL_Time_Value operator()() const { return *clock; }
};

// Owns the clock that its policies point to. Declare it before the countdown: the countdown's
// destructor may still read the clock, and locals are destroyed in reverse order.
struct Fake_Clock_Countdown {
  QEL_Time_Value clock{1000};
  Fake_Clock_Policy policy() const {
    Fake_Clock_Policy p;
    p.clock = &clock;
    return p;
  }
};

typedef QEL_Countdown_Time_T<Fake_Clock_Policy> Countdown;

TEST(Countdown_Time_Test, StopTakesElapsedTimeOffOnce) {
  struct Case {
    const char *name;
    QEL_Time_Value wait;
    QEL_Time_Value elapsed;
    QEL_Time_Value left;
  };
  // What is left is wait minus elapsed, held at zero. In "borrow", 100000 - 300000 usec is
  // negative, so a second is carried over: 2.1 s - 0.3 s = 1.8 s. A clock that went back also
  // gives zero, not a longer wait.
  const Case cases[] = {
      {"part used", QEL_Time_Value(5), QEL_Time_Value(2), QEL_Time_Value(3)},
      {"overrun", QEL_Time_Value(5), QEL_Time_Value(6), QEL_Time_Value::zero},
      {"exactly used", QEL_Time_Value(5), QEL_Time_Value(5),
       QEL_Time_Value::zero},
      {"one usec left", QEL_Time_Value(5), QEL_Time_Value(4, 999999),
       QEL_Time_Value(0, 1)},
      {"borrow", QEL_Time_Value(2, 100000), QEL_Time_Value(0, 300000),
       QEL_Time_Value(1, 800000)},
      {"no time passed", QEL_Time_Value(5), QEL_Time_Value::zero,
       QEL_Time_Value(5)},
      {"clock went back", QEL_Time_Value(5), QEL_Time_Value(-1),
       QEL_Time_Value::zero},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fake_Clock_Countdown fake;
    QEL_Time_Value remaining = c.wait;
    {
      Countdown countdown(&remaining, fake.policy());
      EXPECT_FALSE(countdown.stopped());
      fake.clock += c.elapsed;
      countdown.stop();
      EXPECT_TRUE(countdown.stopped());
      EXPECT_EQ(c.left, remaining);

      // Stopping again, or destroying, takes nothing more off.
      fake.clock += QEL_Time_Value(1);
      // A second subtraction would show here: in "part used", 3 would become 2.
      countdown.stop();
      EXPECT_EQ(c.left, remaining);
    }
    EXPECT_EQ(c.left, remaining);
  }
}

TEST(Countdown_Time_Test, DestructorStops) {
  Fake_Clock_Countdown fake;
  QEL_Time_Value remaining(5);
  {
    Countdown countdown(&remaining, fake.policy());
    fake.clock += QEL_Time_Value(2);
  }
  EXPECT_EQ(QEL_Time_Value(3), remaining);
}

TEST(Countdown_Time_Test, UpdateRestarts) {
  Fake_Clock_Countdown fake;
  QEL_Time_Value remaining(10);
  Countdown countdown(&remaining, fake.policy());

  fake.clock += QEL_Time_Value(2);
  countdown.update();
  EXPECT_FALSE(countdown.stopped());
  EXPECT_EQ(QEL_Time_Value(8), remaining);

  // The caller may change the remaining time between updates; the next
  // update counts from the value it finds.
  remaining = QEL_Time_Value(7);
  // The clock has not moved since update(), so starting again loses no time: 7 - 3 gives 4.
  countdown.start();
  fake.clock += QEL_Time_Value(3);
  countdown.update();
  EXPECT_EQ(QEL_Time_Value(4), remaining);

  fake.clock += QEL_Time_Value(0, 500000);
  countdown.stop();
  EXPECT_EQ(QEL_Time_Value(3, 500000), remaining);
}

// A clock that counts its readings.
struct Counting_Clock_Policy {
  QEL_Time_Value *clock = nullptr;
  int *readings = nullptr;
  QEL_Time_Value operator()() const {
    ++*readings;
    return *clock;
  }
};

// An event loop pays for every reading: update() takes one for both the
// time spent and the new start, and a caller's own reading costs none.
TEST(Countdown_Time_Test, UpdateReadsTheClockOnce) {
  QEL_Time_Value clock(1000);
  int readings = 0;
  const Counting_Clock_Policy policy{&clock, &readings};
  QEL_Time_Value remaining(10);
  QEL_Countdown_Time_T<Counting_Clock_Policy> countdown(&remaining, policy);
  EXPECT_EQ(1, readings);

  clock += QEL_Time_Value(2);
  countdown.update();
  EXPECT_EQ(2, readings);
  EXPECT_EQ(QEL_Time_Value(8), remaining);
  clock += QEL_Time_Value(0, 250000);
  // The time counts from the reading that the last update() took: 8 - 0.25 = 7.75.
  countdown.update();
  EXPECT_EQ(3, readings);
  EXPECT_EQ(QEL_Time_Value(7, 750000), remaining);

  // Readings handed in by the caller.
  countdown.update(clock + QEL_Time_Value(1));
  EXPECT_EQ(QEL_Time_Value(6, 750000), remaining);
  // The update before this made clock + 1 the new start, so clock + 3 takes off 2 s, not 3: 6.75 -
  // 2 = 4.75.
  countdown.stop(clock + QEL_Time_Value(3));
  EXPECT_EQ(QEL_Time_Value(4, 750000), remaining);
  EXPECT_TRUE(countdown.stopped());
  EXPECT_EQ(3, readings);

  QEL_Time_Value other(5);
  {
    // The start comes from the caller, so construction leaves the count at 3.
    QEL_Countdown_Time_T<Counting_Clock_Policy> given(&other, clock, policy);
    EXPECT_EQ(3, readings);
    clock += QEL_Time_Value(1);
  }
  EXPECT_EQ(QEL_Time_Value(4), other);
  EXPECT_EQ(4, readings); // the destructor's stop
}

TEST(Countdown_Time_Test, NullTimeoutIsHarmless) {
  Fake_Clock_Countdown fake;
  Countdown countdown(nullptr, fake.policy());
  fake.clock += QEL_Time_Value(5);
  countdown.stop();
  countdown.update();
  countdown.start();
  // start() was the last call, so the countdown runs again even with no value to write to.
  EXPECT_FALSE(countdown.stopped());
}

TEST(Countdown_Time_Test, SystemClockCountdown) {
  // Nothing measurable passes between start and stop on a generous limit.
  QEL_Time_Value remaining(1000);
  QEL_Countdown_Time countdown(&remaining);
  countdown.stop();
  EXPECT_LE(remaining, QEL_Time_Value(1000));
  EXPECT_GT(remaining, QEL_Time_Value(900));

  QEL_Time_Value other(1000);
  QEL_Countdown_Time_T<QEL_FPointer_Time_Policy> fpointer(&other);
  fpointer.stop();
  EXPECT_GT(other, QEL_Time_Value(900));
}

} // namespace
