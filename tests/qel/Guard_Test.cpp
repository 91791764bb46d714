/*
 * Checks that a scoped guard releases its lock only while it holds it. The first tests guard a
 * fake lock and read its counters again after the guard's scope closes, so the destructor's effect
 * is included. Later ones guard real locks and probe them from a second thread, expecting EBUSY
 * for a conflicting request while the guard lives.
 */
#include "qel/Guard_T.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "qel/Null_Mutex.h"
#include "qel/RW_Thread_Mutex.h"
#include "qel/Thread_Mutex.h"

namespace {

// A lock that records what a guard does to it and whose acquisitions
// succeed or fail on demand.
struct Counting_Lock {
  // Returned by every acquiring call: 0 lets it succeed, -1 makes it fail. The counters go up
  // either way, so they count attempts.
  int result = 0;
  int acquires = 0, tries = 0, reads = 0, writes = 0, releases = 0;

  int acquire() { return ++acquires, result; }
  int tryacquire() { return ++tries, result; }
  int acquire_read() { return ++reads, result; }
  int tryacquire_read() { return ++reads, result; }
  int acquire_write() { return ++writes, result; }
  int tryacquire_write() { return ++writes, result; }
  int release() { return ++releases, 0; }
  int remove() { return 0; }
};

TEST(Guard, ReleasesOnlyWhatItAcquired) {
  struct Case {
    const char *name;
    int result;
    bool locked;
    int releases;
  };
  for (const Case &c :
       {Case{"acquired", 0, true, 1}, Case{"failed", -1, false, 0}}) {
    SCOPED_TRACE(c.name);
    Counting_Lock lock;
    lock.result = c.result;
    {
      QEL_Guard<Counting_Lock> g(lock);
      EXPECT_EQ(1, lock.acquires);
      EXPECT_EQ(c.locked, g.locked());
    }
    EXPECT_EQ(c.releases, lock.releases);
  }
}

TEST(Guard, NonBlockingFormTries) {
  Counting_Lock lock;
  lock.result = -1;
  {
    QEL_Guard<Counting_Lock> g(lock, false);
    EXPECT_EQ(1, lock.tries);
    EXPECT_EQ(0, lock.acquires);
    EXPECT_FALSE(g.locked());
    // With nothing held, release() reports -1 and does not reach the lock, so the count below
    // stays 0.
    EXPECT_EQ(-1, g.release());
  }
  EXPECT_EQ(0, lock.releases);
}

TEST(Guard, ExplicitReleaseAndDisownAreNotRepeated) {
  Counting_Lock lock;
  {
    QEL_Guard<Counting_Lock> g(lock);
    EXPECT_EQ(0, g.release());
    EXPECT_FALSE(g.locked());
    EXPECT_EQ(-1, g.release());
    EXPECT_EQ(0, g.acquire());
    EXPECT_TRUE(g.locked());
    // Gives up ownership without releasing. The lock is thus taken twice, by the constructor and
    // by acquire(), but released once, by the explicit release().
    g.disown();
    EXPECT_FALSE(g.locked());
  }
  EXPECT_EQ(2, lock.acquires);
  EXPECT_EQ(1, lock.releases);
}

TEST(Guard, ReadAndWriteGuardsUseTheirSide) {
  Counting_Lock lock;
  {
    QEL_Read_Guard<Counting_Lock> r(lock);
    QEL_Write_Guard<Counting_Lock> w(lock);
    QEL_Read_Guard<Counting_Lock> r2(lock, false);
    EXPECT_TRUE(r.locked() && w.locked() && r2.locked());
  }
  EXPECT_EQ(0, lock.acquires);
  // Blocking and trying reads share one counter, so r and r2 make 2.
  EXPECT_EQ(2, lock.reads);
  EXPECT_EQ(1, lock.writes);
  EXPECT_EQ(3, lock.releases);

  lock.result = -1;
  {
    QEL_Write_Guard<Counting_Lock> w(lock);
    EXPECT_FALSE(w.locked());
  }
  // Still the 3 from the first block: the failed write guard adds none.
  EXPECT_EQ(3, lock.releases);
}

// Runs f on a thread of its own; 0 or the errno of its failure.
template <class F> int in_other_thread(F f) {
  int error = 0;
  // errno is per thread, so it has to be read here, before the thread ends.
  std::thread t([&] { error = f() == 0 ? 0 : errno; });
  t.join();
  return error;
}

TEST(Guard, HoldsARealMutexForItsScope) {
  QEL_Thread_Mutex m;
  auto other_try = [&] {
    return in_other_thread([&] {
      int r = m.tryacquire();
      // A successful probe undoes itself on the thread that took the lock, leaving it free for
      // later checks.
      if (r == 0)
        m.release();
      return r;
    });
  };
  {
    QEL_Guard<QEL_Thread_Mutex> g(m);
    ASSERT_TRUE(g.locked());
    EXPECT_EQ(EBUSY, other_try());
  }
  EXPECT_EQ(0, other_try());
}

TEST(Guard, ReadersWriterGuardsOnARealLock) {
  QEL_RW_Thread_Mutex rw;
  auto other = [&](int (QEL_RW_Mutex::*op)()) {
    return in_other_thread([&] {
      int r = (rw.*op)();
      if (r == 0)
        rw.release();
      return r;
    });
  };
  {
    QEL_Read_Guard<QEL_RW_Thread_Mutex> g(rw);
    // Readers share the lock, so only the writer is turned away.
    EXPECT_EQ(0, other(&QEL_RW_Mutex::tryacquire_read));
    EXPECT_EQ(EBUSY, other(&QEL_RW_Mutex::tryacquire_write));
  }
  {
    QEL_Write_Guard<QEL_RW_Thread_Mutex> g(rw);
    EXPECT_EQ(EBUSY, other(&QEL_RW_Mutex::tryacquire_read));
  }
  EXPECT_EQ(0, other(&QEL_RW_Mutex::tryacquire_write));
}

TEST(Guard, NullMutexGuardIsAlwaysLocked) {
  QEL_Null_Mutex m;
  QEL_Guard<QEL_Null_Mutex> g(m);
  EXPECT_TRUE(g.locked());
}

} // namespace
