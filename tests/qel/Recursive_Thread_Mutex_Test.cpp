/*
 * Exercises a mutex that its owning thread may take again. Since the owner would simply nest,
 * contention is probed from a second thread, whose result and errno come back together in an
 * Outcome.
 */
#include "qel/Recursive_Thread_Mutex.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "qel/OS_NS_sys_time.h"
#include "support/Other_Thread.h"

namespace {

using namespace qel_test;

TEST(Recursive_Thread_Mutex, OwnerNestsAndOthersWaitForTheLastRelease) {
  QEL_Recursive_Thread_Mutex m;
  ASSERT_EQ(0, m.acquire());
  ASSERT_EQ(0, m.acquire_write());
  ASSERT_EQ(0, m.tryacquire());
  EXPECT_EQ(0, m.tryacquire_write_upgrade());

  Outcome busy = try_elsewhere(m, &QEL_Recursive_Thread_Mutex::tryacquire_read);
  EXPECT_EQ(-1, busy.result);
  EXPECT_EQ(EBUSY, busy.error);

  // Three releases match acquire, acquire_write and tryacquire; the upgrade succeeded without
  // adding a level. After two the mutex is still held, and the third frees it.
  ASSERT_EQ(0, m.release());
  ASSERT_EQ(0, m.release());
  EXPECT_TRUE(held_elsewhere(m));
  ASSERT_EQ(0, m.release());
  EXPECT_EQ(0, try_elsewhere(m).result);
}

TEST(Recursive_Thread_Mutex, TimedAcquireOnHeldMutexExpires) {
  QEL_Recursive_Thread_Mutex m;
  QEL_Time_Value past = QEL_OS::gettimeofday() - QEL_Time_Value(1);
  ASSERT_EQ(0, m.acquire());
  // The owner nests even with an expired deadline.
  EXPECT_EQ(0, m.acquire(past));
  EXPECT_EQ(0, m.release());

  // The deadline is an absolute time already gone by, so a thread that is not the owner gets ETIME
  // instead of waiting.
  Outcome o = in_other_thread([&] { return m.acquire(&past); });
  EXPECT_EQ(-1, o.result);
  EXPECT_EQ(ETIME, o.error);
  ASSERT_EQ(0, m.release());
}

TEST(Recursive_Thread_Mutex, OwnerAndNestingAreNotTracked) {
  QEL_Recursive_Thread_Mutex m;
  ASSERT_EQ(0, m.acquire());
  errno = 0;
  EXPECT_EQ(-1, m.get_nesting_level());
  EXPECT_EQ(EOPNOTSUPP, errno);
  // Cleared again so that the second EOPNOTSUPP must come from get_thread_id() and not from the
  // call before.
  errno = 0;
  EXPECT_TRUE(QEL_OS::thr_equal(QEL_thread_t(), m.get_thread_id()));
  EXPECT_EQ(EOPNOTSUPP, errno);
  ASSERT_EQ(0, m.release());
}

TEST(Recursive_Thread_Mutex, RemoveActsOnce) {
  QEL_Recursive_Thread_Mutex m;
  EXPECT_EQ(0, m.remove());
  EXPECT_EQ(0, m.remove());
}

} // namespace
