/*
 * Checks how the adapter turns a pool name into a lock, for two semaphore types and for a mutex.
 * The named case opens the same POSIX semaphore by hand and takes its unit, to show that both
 * sides share one count; the null case has no name to open and tests the lock through itself.
 */
#include "qel/Malloc_Lock_Adapter_T.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <semaphore.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Thread_Mutex.h"

namespace {

template <class SEMAPHORE>
class Malloc_Lock_Adapter : public ::testing::Test {};
typedef ::testing::Types<QEL_Thread_Semaphore, QEL_Process_Semaphore>
    Semaphores;
TYPED_TEST_SUITE(Malloc_Lock_Adapter, Semaphores);

// The lock is a binary semaphore named after the pool name's last
// component: opening that name reaches the very same semaphore.
TYPED_TEST(Malloc_Lock_Adapter, NamesTheSemaphoreAfterTheLastComponent) {
  std::string base = "qel-pool-" + std::to_string(getpid());
  struct Case {
    std::string pool_name;
  };
  for (const Case &c : {Case{"/tmp/some/dir/" + base}, Case{base}}) {
    SCOPED_TRACE(c.pool_name);
    std::unique_ptr<TypeParam> lock(
        QEL_Malloc_Lock_Adapter_T<TypeParam>()(c.pool_name.c_str()));
    ASSERT_NE(nullptr, lock);

    // Both cases expect the same name, so directories are dropped. Without O_CREAT this succeeds
    // only if the semaphore already exists.
    sem_t *same = sem_open(("/" + base).c_str(), 0);
    ASSERT_NE(SEM_FAILED, same);
    // Count 1: the one unit taken through the name leaves none for the lock.
    EXPECT_EQ(0, sem_trywait(same));
    errno = 0;
    EXPECT_EQ(-1, lock->tryacquire());
    EXPECT_EQ(EBUSY, errno);
    // Giving the unit back lets the lock take it: the count goes from 0 to 1 and to 0 again.
    sem_post(same);
    EXPECT_EQ(0, lock->tryacquire());
    sem_close(same);

    // Destroying the lock must remove the name too. Otherwise the second case would start with a
    // count of 0.
    lock.reset();
    EXPECT_EQ(SEM_FAILED, sem_open(("/" + base).c_str(), 0));
  }
}

TYPED_TEST(Malloc_Lock_Adapter, UnnamedPoolGetsAnUnnamedBinarySemaphore) {
  std::unique_ptr<TypeParam> lock(
      QEL_Malloc_Lock_Adapter_T<TypeParam>()(nullptr));
  ASSERT_NE(nullptr, lock);
  EXPECT_NE(nullptr, lock->lock());
  EXPECT_EQ(0, lock->tryacquire());
  errno = 0;
  EXPECT_EQ(-1, lock->tryacquire());
  EXPECT_EQ(EBUSY, errno);
}

TEST(Malloc_Lock_Adapter_Generic, MakesTheLockFromThePoolName) {
  std::unique_ptr<QEL_Thread_Mutex> lock(
      QEL_Malloc_Lock_Adapter_T<QEL_Thread_Mutex>()("/tmp/pool"));
  ASSERT_NE(nullptr, lock);
  EXPECT_EQ(0, lock->acquire());
  EXPECT_EQ(0, lock->release());
}

} // namespace
