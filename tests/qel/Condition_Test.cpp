#include "qel/Condition_Recursive_Thread_Mutex.h"
#include "qel/Condition_T.h"
#include "qel/Condition_Thread_Mutex.h"

#include <cerrno>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "qel/OS_NS_sys_time.h"
#include "support/Other_Thread.h"

namespace {

using namespace qel_test;

// A minimal mutex that reaches the generic condition template: its lock()
// hands out the native mutex by pointer.
class Plain_Mutex {
public:
  Plain_Mutex() { QEL_OS::mutex_init(&m_); }
  ~Plain_Mutex() { QEL_OS::mutex_destroy(&m_); }
  int acquire() { return QEL_OS::mutex_lock(&m_); }
  int tryacquire() { return QEL_OS::mutex_trylock(&m_); }
  int release() { return QEL_OS::mutex_unlock(&m_); }
  QEL_mutex_t *lock() { return &m_; }

private:
  QEL_mutex_t m_;
};

static_assert(std::is_same<QEL_Condition_Thread_Mutex,
                           QEL_Condition<QEL_Thread_Mutex>>::value);
static_assert(std::is_same<QEL_Condition_Recursive_Thread_Mutex,
                           QEL_Condition<QEL_Recursive_Thread_Mutex>>::value);

QEL_Time_Value past() {
  return QEL_OS::gettimeofday() - QEL_Time_Value(1);
}
// Only a safety net against hanging; never reached when things work.
QEL_Time_Value safety_deadline() {
  return QEL_OS::gettimeofday() + QEL_Time_Value(30);
}

template <class MUTEX> class Condition : public ::testing::Test {};
typedef ::testing::Types<QEL_Thread_Mutex, QEL_Recursive_Thread_Mutex,
                         Plain_Mutex>
    Mutexes;
TYPED_TEST_SUITE(Condition, Mutexes);

TYPED_TEST(Condition, ExpiredWaitReportsEtimeWithTheMutexHeldAgain) {
  TypeParam m;
  QEL_Condition<TypeParam> c(m);
  ASSERT_EQ(0, m.acquire());

  QEL_Time_Value t = past();
  errno = 0;
  EXPECT_EQ(-1, c.wait(&t));
  EXPECT_EQ(ETIME, errno);
  EXPECT_TRUE(held_elsewhere(m));

  errno = 0;
  EXPECT_EQ(-1, c.wait(m, &t));
  EXPECT_EQ(ETIME, errno);
  EXPECT_TRUE(held_elsewhere(m));

  ASSERT_EQ(0, m.release());
  EXPECT_FALSE(held_elsewhere(m));
  EXPECT_EQ(&m, &c.mutex());
}

// The waiter is inside wait() (it announced so under the mutex) before the
// signal, so only the signal can let it out.
TYPED_TEST(Condition, SignalWakesAWaiter) {
  TypeParam m;
  QEL_Condition<TypeParam> c(m);
  QEL_Condition<TypeParam> in_wait(m);
  bool waiting = false, ready = false;
  int result = 0;

  // The unlimited form; the test's own time-out is the safety net.
  std::thread waiter([&] {
    m.acquire();
    waiting = true;
    in_wait.signal();
    while (!ready && result == 0)
      result = c.wait();
    m.release();
  });
  QEL_Time_Value deadline = safety_deadline();
  m.acquire();
  while (!waiting)
    ASSERT_EQ(0, in_wait.wait(&deadline));
  ready = true;
  EXPECT_EQ(0, c.signal());
  m.release();
  waiter.join();
  EXPECT_EQ(0, result);
}

// Every waiter is inside wait() before one broadcast; all must leave.
TYPED_TEST(Condition, BroadcastWakesEveryWaiter) {
  TypeParam m;
  QEL_Condition<TypeParam> c(m);
  QEL_Condition<TypeParam> all_waiting(m);
  const int n = 4;
  int waiting = 0, failures = 0, woken = 0;
  bool go = false;

  std::vector<std::thread> waiters;
  for (int i = 0; i < n; ++i)
    waiters.emplace_back([&] {
      QEL_Time_Value deadline = safety_deadline();
      m.acquire();
      if (++waiting == n)
        all_waiting.signal();
      while (!go)
        if (c.wait(&deadline) != 0) {
          ++failures;
          break;
        }
      ++woken;
      m.release();
    });

  QEL_Time_Value deadline = safety_deadline();
  m.acquire();
  while (waiting < n)
    ASSERT_EQ(0, all_waiting.wait(&deadline));
  go = true;
  EXPECT_EQ(0, c.broadcast());
  m.release();
  for (auto &w : waiters)
    w.join();
  EXPECT_EQ(0, failures);
  EXPECT_EQ(n, woken);
}

TYPED_TEST(Condition, AttributesCanBeSharedAndRemoveActsOnce) {
  TypeParam m;
  QEL_Condition_Attributes attributes;
  QEL_Condition<TypeParam> a(m, attributes);
  QEL_Condition<TypeParam> b(m, attributes);
  ASSERT_EQ(0, m.acquire());
  QEL_Time_Value t = past();
  errno = 0;
  EXPECT_EQ(-1, a.wait(&t));
  EXPECT_EQ(ETIME, errno);
  EXPECT_EQ(-1, b.wait(&t));
  ASSERT_EQ(0, m.release());
  EXPECT_EQ(0, a.remove());
  EXPECT_EQ(0, a.remove());
}

// Removing a condition that a thread sleeps on must not hang: the waiter is
// woken, leaves its wait, and the removal completes.
TYPED_TEST(Condition, RemoveWakesASleepingWaiter) {
  TypeParam m;
  QEL_Condition<TypeParam> c(m);
  bool waiting = false;
  int result = -1;

  std::thread waiter([&] {
    m.acquire();
    waiting = true;
    result = c.wait(); // one wait only: woken by the removal
    m.release();
  });
  // The waiter sets the flag with the mutex held and gives the mutex up only
  // inside wait(), so once we hold it and see the flag, it is asleep.
  for (;;) {
    m.acquire();
    if (waiting)
      break;
    m.release();
    std::this_thread::yield();
  }
  m.release();
  EXPECT_EQ(0, c.remove());
  waiter.join();
  EXPECT_EQ(0, result);
}

} // namespace
