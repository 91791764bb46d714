/*
 * Checks mktime and localtime_r against the C library, their refusal of null arguments, and the
 * lock that mktime takes. The lock test holds the monitor lock itself and watches a second
 * thread's call stay blocked until the lock is released.
 */
#include "qel/OS_NS_time.h"

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "qel/OS_NS_Thread.h"
#include "qel/Object_Manager_Base.h"

namespace {

// struct tm counts years from 1900 and months from 0, and -1 leaves mktime to decide on daylight
// saving time.
struct tm calendar(int year, int month, int day, int hour) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_isdst = -1;
  return t;
}

TEST(OS_NS_time, MktimeNormalisesLikeTheCLibrary) {
  // January 32 must come back as February 1, which is month 1 and day 1.
  struct tm ours = calendar(2021, 1, 32, 12);
  struct tm theirs = ours;
  const time_t when = QEL_OS::mktime(&ours);
  EXPECT_EQ(::mktime(&theirs), when);
  EXPECT_EQ(1, ours.tm_mon);
  EXPECT_EQ(1, ours.tm_mday);
  struct tm back;
  ASSERT_EQ(&back, QEL_OS::localtime_r(&when, &back));
  EXPECT_EQ(121, back.tm_year);
  EXPECT_EQ(1, back.tm_mon);
  EXPECT_EQ(1, back.tm_mday);
  EXPECT_EQ(12, back.tm_hour);
}

TEST(OS_NS_time, NullArgumentsAreRefused) {
  errno = 0;
  EXPECT_EQ(static_cast<time_t>(-1), QEL_OS::mktime(nullptr));
  EXPECT_EQ(EINVAL, errno);
  struct tm t;
  errno = 0;
  EXPECT_EQ(nullptr, QEL_OS::localtime_r(nullptr, &t));
  EXPECT_EQ(EINVAL, errno);
}

// mktime waits for the monitor lock: while this thread holds it, another
// thread's mktime cannot finish.
TEST(OS_NS_time, MktimeRunsUnderTheMonitorLock) {
  ASSERT_FALSE(QEL_OS_Object_Manager::starting_up());
  auto *lock = static_cast<QEL_thread_mutex_t *>(
      QEL_OS_Object_Manager::preallocated_object
          [QEL_OS_Object_Manager::QEL_OS_MONITOR_LOCK]);
  ASSERT_NE(nullptr, lock);
  ASSERT_EQ(0, QEL_OS::mutex_lock(lock));
  std::future<time_t> result = std::async(std::launch::async, [] {
    struct tm t = calendar(2020, 6, 1, 0);
    return QEL_OS::mktime(&t);
  });
  EXPECT_EQ(std::future_status::timeout,
            result.wait_for(std::chrono::milliseconds(200)));
  // The lock has to be released before result.get(), which would otherwise wait forever.
  ASSERT_EQ(0, QEL_OS::mutex_unlock(lock));
  struct tm t = calendar(2020, 6, 1, 0);
  EXPECT_EQ(::mktime(&t), result.get());
}

} // namespace
