/*
 * Checks that lock wrappers turn calls made through the QEL_Lock interface into the right
 * operations on the lock beneath. The adapter tests run once per mutex type and the reverse-lock
 * tests swap acquire and release, and both use held_elsewhere to see the mutex's state from
 * outside the wrapper. The adaptive-lock test needs no mutex: a recording target reports which
 * operation reached it. Each acquire has to be paired with a release before the next step, because
 * the mutexes keep their state across loop passes.
 */
#include "qel/Lock.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Reverse_Lock_T.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "qel/Guard_T.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Thread_Mutex.h"
#include "support/Other_Thread.h"

namespace {

using namespace qel_test;

// Calls through this pointer to member still dispatch virtually, so taking &QEL_Lock::acquire runs
// the override of the wrapper under test.
typedef int (QEL_Lock::*Lock_Op)();

template <class MUTEX> class Lock_Adapter : public ::testing::Test {};
typedef ::testing::Types<QEL_Thread_Mutex, QEL_Recursive_Thread_Mutex> Mutexes;
TYPED_TEST_SUITE(Lock_Adapter, Mutexes);

TYPED_TEST(Lock_Adapter, EveryAcquiringFormLocksTheMutex) {
  TypeParam m;
  QEL_Lock_Adapter<TypeParam> adapter(m);
  QEL_Lock &lock = adapter;
  for (Lock_Op op : {&QEL_Lock::acquire, &QEL_Lock::tryacquire,
                     &QEL_Lock::acquire_read, &QEL_Lock::acquire_write,
                     &QEL_Lock::tryacquire_read, &QEL_Lock::tryacquire_write}) {
    ASSERT_EQ(0, (lock.*op)());
    // The upgrade succeeds on a mutex already held and must add no level: the single release below
    // has to free even the recursive mutex.
    EXPECT_EQ(0, lock.tryacquire_write_upgrade());
    EXPECT_TRUE(held_elsewhere(m));
    ASSERT_EQ(0, lock.release());
    EXPECT_FALSE(held_elsewhere(m));
  }
  EXPECT_EQ(0, lock.remove());
}

TYPED_TEST(Lock_Adapter, OwnLockIsUsableAndFreed) {
  // No mutex is passed in, so the adapter has to supply its own, and only its return codes can be
  // checked.
  QEL_Lock_Adapter<TypeParam> adapter;
  EXPECT_EQ(0, adapter.acquire());
  EXPECT_EQ(0, adapter.release());
}

// Dropping one level of a recursive mutex through the reverse lock leaves
// the caller holding it; others get in only after the last release.
TEST(Reverse_Lock, AcquireDropsOneLevelOfARecursiveMutex) {
  QEL_Recursive_Thread_Mutex m;
  QEL_Reverse_Lock<QEL_Recursive_Thread_Mutex> reverse(m);
  ASSERT_EQ(0, m.acquire());
  ASSERT_EQ(0, m.acquire());

  // The depth goes from 2 to 1 here, so the mutex is still held; the direct release then brings it
  // to 0.
  ASSERT_EQ(0, reverse.acquire());
  EXPECT_TRUE(held_elsewhere(m));
  ASSERT_EQ(0, m.release());
  EXPECT_FALSE(held_elsewhere(m));

  // Releasing the reverse lock acquires the mutex, taking the depth from 0 back to 1, hence the
  // one further release.
  ASSERT_EQ(0, reverse.release());
  EXPECT_TRUE(held_elsewhere(m));
  ASSERT_EQ(0, m.release());
  EXPECT_FALSE(held_elsewhere(m));
}

TEST(Reverse_Lock, GuardDropsAHeldMutexForItsScope) {
  QEL_Thread_Mutex m;
  QEL_Reverse_Lock<QEL_Thread_Mutex> reverse(m);
  ASSERT_EQ(0, m.acquire());
  {
    // The guard's constructor acquires the reverse lock, which releases m, and its destructor
    // takes m again; m must therefore be held before this scope.
    QEL_Guard<QEL_Reverse_Lock<QEL_Thread_Mutex>> g(reverse);
    EXPECT_FALSE(held_elsewhere(m));
  }
  EXPECT_TRUE(held_elsewhere(m));
  ASSERT_EQ(0, m.release());
}

TEST(Reverse_Lock, OtherOperationsAreUnsupported) {
  QEL_Thread_Mutex m;
  QEL_Reverse_Lock<QEL_Thread_Mutex> reverse(m);
  QEL_Lock &lock = reverse;
  for (Lock_Op op :
       {&QEL_Lock::tryacquire, &QEL_Lock::acquire_read,
        &QEL_Lock::acquire_write, &QEL_Lock::tryacquire_read,
        &QEL_Lock::tryacquire_write, &QEL_Lock::tryacquire_write_upgrade}) {
    // Cleared on each pass so that an EOPNOTSUPP left by the previous operation cannot satisfy the
    // check.
    errno = 0;
    EXPECT_EQ(-1, (lock.*op)());
    EXPECT_EQ(EOPNOTSUPP, errno);
  }
  // The refused calls must not have locked the mutex as a side effect.
  EXPECT_FALSE(held_elsewhere(m));
  EXPECT_EQ(0, lock.remove());
}

// Records the last operation called on it; each returns a distinct value.
class Recording_Lock : public QEL_Lock {
public:
  std::string last;
  int remove() override { return note("remove", 1); }
  int acquire() override { return note("acquire", 2); }
  int tryacquire() override { return note("tryacquire", 3); }
  int release() override { return note("release", 4); }
  int acquire_read() override { return note("acquire_read", 5); }
  int acquire_write() override { return note("acquire_write", 6); }
  int tryacquire_read() override { return note("tryacquire_read", 7); }
  int tryacquire_write() override { return note("tryacquire_write", 8); }
  int tryacquire_write_upgrade() override {
    return note("tryacquire_write_upgrade", 9);
  }

private:
  int note(const char *op, int r) {
    last = op;
    return r;
  }
};

class Test_Adaptive_Lock : public QEL_Adaptive_Lock {
public:
  // Pointing the inherited lock_ at the target is what gives the base class something to forward
  // to.
  explicit Test_Adaptive_Lock(QEL_Lock *target) { lock_ = target; }
};

TEST(Adaptive_Lock, ForwardsEveryOperation) {
  struct Case {
    Lock_Op op;
    const char *name;
    int result;
  };
  // Distinct results expose a mix-up: acquire_read forwarded to acquire would return 2 instead of
  // 5 and record the wrong name.
  const Case cases[] = {
      {&QEL_Lock::remove, "remove", 1},
      {&QEL_Lock::acquire, "acquire", 2},
      {&QEL_Lock::tryacquire, "tryacquire", 3},
      {&QEL_Lock::release, "release", 4},
      {&QEL_Lock::acquire_read, "acquire_read", 5},
      {&QEL_Lock::acquire_write, "acquire_write", 6},
      {&QEL_Lock::tryacquire_read, "tryacquire_read", 7},
      {&QEL_Lock::tryacquire_write, "tryacquire_write", 8},
      {&QEL_Lock::tryacquire_write_upgrade, "tryacquire_write_upgrade", 9},
  };
  Recording_Lock target;
  Test_Adaptive_Lock adaptive(&target);
  QEL_Lock &lock = adaptive;
  for (const Case &c : cases) {
    target.last.clear();
    EXPECT_EQ(c.result, (lock.*c.op)()) << c.name;
    EXPECT_EQ(c.name, target.last);
  }
}

} // namespace
