/*
 * Checks the mutex by trying it from a second thread while the test's own thread holds it, and
 * then under load from several threads. An Outcome carries the result of the call together with
 * its error, because errno belongs to the thread that made the call and could not be read from
 * here.
 */
#include "qel/Thread_Mutex.h"

#include <cerrno>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/OS_NS_sys_time.h"
#include "support/Other_Thread.h"

namespace {

using namespace qel_test;

TEST(Thread_Mutex, RemoveActsOnce) {
  QEL_Thread_Mutex m;
  EXPECT_EQ(0, m.remove());
  EXPECT_EQ(0, m.remove());
}

TEST(Thread_Mutex, TryacquireFromAnotherThreadIsBusyWhileHeld) {
  QEL_Thread_Mutex m;
  ASSERT_EQ(0, m.acquire());
  for (auto op :
       {&QEL_Thread_Mutex::tryacquire, &QEL_Thread_Mutex::tryacquire_read,
        &QEL_Thread_Mutex::tryacquire_write}) {
    Outcome o = try_elsewhere(m, op);
    EXPECT_EQ(-1, o.result);
    EXPECT_EQ(EBUSY, o.error);
  }
  ASSERT_EQ(0, m.release());

  EXPECT_EQ(0, try_elsewhere(m).result);
}

TEST(Thread_Mutex, ReadAndWriteFormsTakeTheMutex) {
  QEL_Thread_Mutex m;
  for (auto op :
       {&QEL_Thread_Mutex::acquire_read, &QEL_Thread_Mutex::acquire_write}) {
    ASSERT_EQ(0, (m.*op)());
    // The holder has nothing to upgrade, as the read form already shuts others out; the EBUSY
    // below shows this.
    EXPECT_EQ(0, m.tryacquire_write_upgrade());
    Outcome o = try_elsewhere(m);
    EXPECT_EQ(-1, o.result);
    EXPECT_EQ(EBUSY, o.error);
    ASSERT_EQ(0, m.release());
  }
}

TEST(Thread_Mutex, TimedAcquire) {
  QEL_Thread_Mutex m;
  QEL_Time_Value past = QEL_OS::gettimeofday() - QEL_Time_Value(1);
  QEL_Time_Value later = QEL_OS::gettimeofday() + QEL_Time_Value(30);

  // Free: both forms take it at once, whatever the deadline.
  ASSERT_EQ(0, m.acquire(later));
  ASSERT_EQ(0, m.release());
  // The cast picks the pointer overload. The mutex is deliberately not released here, since the
  // timed attempts below need it held.
  ASSERT_EQ(0, m.acquire(static_cast<QEL_Time_Value *>(nullptr)));

  // Held: a deadline already past gives up with ETIME.
  Outcome ref = in_other_thread([&] { return m.acquire(past); });
  EXPECT_EQ(-1, ref.result);
  EXPECT_EQ(ETIME, ref.error);
  Outcome ptr = in_other_thread([&] { return m.acquire(&past); });
  EXPECT_EQ(-1, ptr.result);
  EXPECT_EQ(ETIME, ptr.error);
  ASSERT_EQ(0, m.release());
}

TEST(Thread_Mutex, ExcludesConcurrentUpdates) {
  QEL_Thread_Mutex m;
  long counter = 0;
  const int threads = 4, rounds = 20000;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&] {
      for (int j = 0; j < rounds; ++j) {
        m.acquire();
        // Reading and writing in two steps makes an update easy to lose without the mutex; with
        // it, the total is 4 * 20000 = 80000.
        long v = counter;
        counter = v + 1;
        m.release();
      }
    });
  for (auto &w : workers)
    w.join();
  EXPECT_EQ(static_cast<long>(threads) * rounds, counter);
}

} // namespace
