#include "qel/Optional_Guard.h"

#include <cerrno>
#include <pthread.h>

#include <gtest/gtest.h>

#include "qel/Thread_Mutex.h"
#include "support/Other_Thread.h"

namespace {

// Whether another thread finds a native mutex taken.
bool native_held_elsewhere(QEL_thread_mutex_t &m) {
  const qel_test::Outcome o = qel_test::in_other_thread([&] {
    const int r = QEL_OS::mutex_trylock(&m);
    if (r == 0)
      QEL_OS::mutex_unlock(&m);
    return r;
  });
  return o.result == -1 && o.error == EBUSY;
}

TEST(Optional_Guard, NoLockHoldsNothing) {
  QEL_Optional_Guard<QEL_Thread_Mutex> guard(nullptr);
  EXPECT_FALSE(guard.locked());
  guard.release(); // harmless, as is the destructor after it
  EXPECT_FALSE(guard.locked());
}

TEST(Optional_Guard, HoldsTheLockForTheScopeOrUntilReleased) {
  QEL_Thread_Mutex lock;
  {
    QEL_Optional_Guard<QEL_Thread_Mutex> guard(&lock);
    EXPECT_TRUE(guard.locked());
    EXPECT_TRUE(qel_test::held_elsewhere(lock));
  }
  EXPECT_FALSE(qel_test::held_elsewhere(lock));

  {
    QEL_Optional_Guard<QEL_Thread_Mutex> guard(&lock);
    guard.release();
    EXPECT_FALSE(guard.locked());
    // Taken again here: the guard's destructor must not give it back.
    ASSERT_EQ(0, lock.acquire());
  }
  EXPECT_TRUE(qel_test::held_elsewhere(lock));
  lock.release();
}

// A native mutex goes through the OS layer's calls; a failed acquisition
// leaves the guard empty, and its end must not release what it never took.
TEST(Optional_Guard, NativeMutexAndFailedAcquisition) {
  QEL_thread_mutex_t m;
  ASSERT_EQ(0, QEL_OS::mutex_init(&m, USYNC_THREAD,
                                  static_cast<const char *>(nullptr), nullptr,
                                  nullptr, PTHREAD_MUTEX_ERRORCHECK));
  {
    QEL_Optional_Guard<QEL_thread_mutex_t> outer(&m);
    ASSERT_TRUE(outer.locked());
    EXPECT_TRUE(native_held_elsewhere(m));
    {
      errno = 0;
      QEL_Optional_Guard<QEL_thread_mutex_t> inner(&m); // EDEADLK
      EXPECT_FALSE(inner.locked());
      EXPECT_EQ(EDEADLK, errno);
    }
    EXPECT_TRUE(native_held_elsewhere(m));
  }
  EXPECT_FALSE(native_held_elsewhere(m));
  QEL_OS::mutex_destroy(&m);
}

} // namespace
