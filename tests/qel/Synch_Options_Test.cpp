/*
 * Checks how an options object keeps its time-out and its USE_TIMEOUT bit in step or apart. The
 * constructor turns the bit on for a non-zero time-out, while the timeout() setter and the
 * assignment of a bit each change one side only. time_value() returns null while the bit is off,
 * whatever time-out is stored.
 */
#include "qel/Synch_Options.h"

#include <gtest/gtest.h>

namespace {

TEST(Synch_Options_Test, TimeoutTurnsOnUseTimeout) {
  const QEL_Synch_Options none;
  EXPECT_EQ(nullptr, none.time_value());
  EXPECT_FALSE(none[QEL_Synch_Options::USE_TIMEOUT]);
  EXPECT_FALSE(none[QEL_Synch_Options::USE_REACTOR]);
  EXPECT_EQ(nullptr, none.arg());

  const QEL_Synch_Options zero(0, QEL_Time_Value::zero);
  EXPECT_EQ(nullptr, zero.time_value());
  EXPECT_FALSE(zero[QEL_Synch_Options::USE_TIMEOUT]);

  int token = 0;
  const QEL_Synch_Options one_second(QEL_Synch_Options::USE_REACTOR,
                                     QEL_Time_Value(1), &token);
  ASSERT_NE(nullptr, one_second.time_value());
  EXPECT_EQ(QEL_Time_Value(1, 0), *one_second.time_value());
  // The pointer leads into the object itself, so it is valid only as long as the object lives.
  EXPECT_EQ(&one_second.timeout(), one_second.time_value());
  EXPECT_TRUE(one_second[QEL_Synch_Options::USE_TIMEOUT]);
  EXPECT_TRUE(one_second[QEL_Synch_Options::USE_REACTOR]);
  EXPECT_EQ(&token, one_second.arg());

  // A negative time-out is not zero and applies too.
  const QEL_Synch_Options negative(0, QEL_Time_Value(0, -1));
  EXPECT_TRUE(negative[QEL_Synch_Options::USE_TIMEOUT]);
}

TEST(Synch_Options_Test, AssigningAnOptionAddsBits) {
  QEL_Synch_Options options(QEL_Synch_Options::USE_REACTOR);
  options = QEL_Synch_Options::USE_TIMEOUT;
  EXPECT_TRUE(options[QEL_Synch_Options::USE_REACTOR]);
  EXPECT_TRUE(options[QEL_Synch_Options::USE_TIMEOUT]);
  // Assigning a number ORs it in, so 0 changes nothing and cannot clear a bit.
  options = 0;
  EXPECT_TRUE(options[QEL_Synch_Options::USE_REACTOR]);
  // Any one bit of the asked set is enough.
  QEL_Synch_Options reactor_only(QEL_Synch_Options::USE_REACTOR);
  EXPECT_TRUE(reactor_only[QEL_Synch_Options::USE_REACTOR |
                           QEL_Synch_Options::USE_TIMEOUT]);

  // Copy assignment still replaces everything.
  options = QEL_Synch_Options::synch;
  // synch is an options object, not a number, so this assignment copies and both bits set above
  // are gone.
  EXPECT_FALSE(options[QEL_Synch_Options::USE_REACTOR]);
  EXPECT_FALSE(options[QEL_Synch_Options::USE_TIMEOUT]);
}

TEST(Synch_Options_Test, TimeoutSetterLeavesOptions) {
  QEL_Synch_Options options;
  options.timeout(QEL_Time_Value(2));
  EXPECT_EQ(QEL_Time_Value(2), options.timeout());
  EXPECT_EQ(nullptr, options.time_value());
  // Turning the bit on uncovers the 2 seconds stored earlier.
  options = QEL_Synch_Options::USE_TIMEOUT;
  ASSERT_NE(nullptr, options.time_value());
  EXPECT_EQ(QEL_Time_Value(2), *options.time_value());

  // Zeroing the time-out does not clear USE_TIMEOUT: zero means polling.
  options.timeout(QEL_Time_Value::zero);
  ASSERT_NE(nullptr, options.time_value());
  EXPECT_EQ(QEL_Time_Value::zero, *options.time_value());

  // set() replaces the options outright.
  int token = 0;
  options.set(QEL_Synch_Options::USE_REACTOR, QEL_Time_Value::zero, &token);
  // USE_TIMEOUT was still on before set(); a zero time-out without that bit in the argument drops
  // it.
  EXPECT_EQ(nullptr, options.time_value());
  EXPECT_TRUE(options[QEL_Synch_Options::USE_REACTOR]);
  EXPECT_EQ(&token, options.arg());
  options.arg(nullptr);
  EXPECT_EQ(nullptr, options.arg());
}

TEST(Synch_Options_Test, Constants) {
  for (const QEL_Synch_Options *o :
       {&QEL_Synch_Options::defaults, &QEL_Synch_Options::synch}) {
    // A lookup with both bits is true if either is set, so one false answer rules out both.
    EXPECT_FALSE(
        (*o)[QEL_Synch_Options::USE_REACTOR | QEL_Synch_Options::USE_TIMEOUT]);
    EXPECT_EQ(nullptr, o->time_value());
    EXPECT_EQ(QEL_Time_Value::zero, o->timeout());
    EXPECT_EQ(nullptr, o->arg());
  }
  const QEL_Synch_Options &asynch = QEL_Synch_Options::asynch;
  EXPECT_TRUE(asynch[QEL_Synch_Options::USE_REACTOR]);
  EXPECT_FALSE(asynch[QEL_Synch_Options::USE_TIMEOUT]);
  EXPECT_EQ(nullptr, asynch.time_value());
  EXPECT_EQ(nullptr, asynch.arg());
}

} // namespace
