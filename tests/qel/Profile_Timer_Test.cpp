/*
 * Checks that the profile timer borrows correctly when subtracting times, gives zeros before its
 * first start, and measures real work. The last test starts the timer, burns CPU time and stops,
 * then touches fresh memory and stops again without a new start, so elapsed_time is read for the
 * first span and elapsed_rusage for the second.
 */
#include "qel/Profile_Timer.h"

#include <cstring>
#include <ctime>
#include <memory>

#include <gtest/gtest.h>

namespace {

// In the first case 100000 - 900000 is negative, so one second is borrowed: 1100000 - 900000 =
// 200000 and 3 - 1 - 1 = 1.
TEST(Profile_Timer, SubtractBorrowsMicroseconds) {
  const struct {
    timeval later, earlier, expected;
  } cases[] = {
      {{3, 100000}, {1, 900000}, {1, 200000}},
      {{3, 900000}, {1, 100000}, {2, 800000}},
      {{5, 0}, {5, 0}, {0, 0}},
      {{2, 0}, {1, 999999}, {0, 1}},
  };
  for (const auto &c : cases) {
    timeval result;
    QEL_Profile_Timer::subtract(result, c.later, c.earlier);
    EXPECT_EQ(c.expected.tv_sec, result.tv_sec);
    EXPECT_EQ(c.expected.tv_usec, result.tv_usec);
  }
}

TEST(Profile_Timer, EverythingIsZeroBeforeTheFirstStart) {
  QEL_Profile_Timer timer;
  QEL_Profile_Timer::QEL_Elapsed_Time elapsed;
  // Starts from a non-zero value, so the zero below must have been written by the call.
  elapsed.real_time = 7;
  EXPECT_EQ(0, timer.elapsed_time(elapsed));
  EXPECT_EQ(0.0, elapsed.real_time);
  EXPECT_EQ(0.0, elapsed.user_time);
  EXPECT_EQ(0.0, elapsed.system_time);
  rusage usage;
  std::memset(&usage, 0xff, sizeof usage);
  timer.get_rusage(usage);
  EXPECT_EQ(0, usage.ru_utime.tv_sec);
  EXPECT_EQ(0, usage.ru_minflt);
}

double process_cpu_seconds() {
  timespec ts;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Work done between start and stop shows as CPU time, and page faults
// taken between two stops show in the counters.
TEST(Profile_Timer, MeasuresTheWorkBetweenStartAndStop) {
  QEL_Profile_Timer timer;
  ASSERT_EQ(0, timer.start());
  // The limit is in CPU time, so a process that is kept off the processor still does the full 0.05
  // s of work.
  const double until = process_cpu_seconds() + 0.05;
  volatile unsigned long spin = 0;
  while (process_cpu_seconds() < until)
    ++spin;
  ASSERT_EQ(0, timer.stop());

  QEL_Profile_Timer::QEL_Elapsed_Time elapsed;
  ASSERT_EQ(0, timer.elapsed_time(elapsed));
  const double cpu = elapsed.user_time + elapsed.system_time;
  EXPECT_GE(cpu, 0.04);
  EXPECT_GE(elapsed.real_time, cpu * 0.9);

  // 8 MiB of fresh pages touched between the two stops.
  // (Written through a volatile pointer: the compiler may not drop them.)
  const size_t size = 8 << 20;
  std::unique_ptr<char[]> pages(new char[size]);
  volatile char *touch = pages.get();
  for (size_t i = 0; i < size; i += 4096)
    touch[i] = 1;
  ASSERT_EQ(0, timer.stop());
  rusage usage;
  timer.elapsed_rusage(usage);
  // With 4096-byte pages the loop touches 2048 of them, far above this bound.
  EXPECT_GT(usage.ru_minflt, 100);
  EXPECT_EQ(0, usage.ru_maxrss);
  EXPECT_GE(usage.ru_utime.tv_usec, 0);
  EXPECT_LT(usage.ru_utime.tv_usec, 1000000);

  rusage latest;
  timer.get_rusage(latest);
  rusage now;
  ::getrusage(RUSAGE_SELF, &now);
  EXPECT_LE(latest.ru_minflt, now.ru_minflt);
  // The stored usage is a total since the process began, so it exceeds the difference between two
  // stops.
  EXPECT_GT(latest.ru_minflt, usage.ru_minflt);
}

} // namespace
