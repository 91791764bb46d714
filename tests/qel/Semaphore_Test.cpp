/*
 * Exercises counting semaphores through the general, thread and process classes: how many units
 * can be taken, which errno a refused take leaves, and when a name disappears from the system.
 * Calls report 0 or -1, with EBUSY for a try that finds no unit and ETIME for a deadline already
 * passed. The tests clear errno before such calls, so a stale value cannot satisfy a check.
 */
#include "qel/Process_Semaphore.h"
#include "qel/Semaphore.h"
#include "qel/Thread_Semaphore.h"

#include <cerrno>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/OS_NS_sys_time.h"
#include "support/Child_Process.h"

namespace {

std::string unique_name(const char *tag) {
  return "/qel-test-" + std::to_string(getpid()) + "-" + tag;
}

bool name_exists(const std::string &name) {
  // Without O_CREAT this opens only an existing semaphore, so the probe cannot create the name it
  // looks for.
  sem_t *s = sem_open(name.c_str(), 0);
  if (s == SEM_FAILED)
    return false;
  sem_close(s);
  return true;
}

QEL_Time_Value past() {
  return QEL_OS::gettimeofday() - QEL_Time_Value(1);
}

TEST(Semaphore, NamedCountThreeAdmitsThreeAndIsUnlinkedOnDestruction) {
  std::string name = unique_name("three");
  {
    QEL_Semaphore s(3, USYNC_THREAD, name.c_str());
    EXPECT_TRUE(name_exists(name));
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(0, s.acquire()) << i;
    errno = 0;
    EXPECT_EQ(-1, s.tryacquire());
    EXPECT_EQ(EBUSY, errno);
    ASSERT_EQ(0, s.release());
    EXPECT_EQ(0, s.tryacquire());
    // Zero means the name is not being kept, so the end of this scope must unlink it.
    EXPECT_EQ(0, s.avoid_unlink());
  }
  EXPECT_FALSE(name_exists(name));
}

TEST(Semaphore, AvoidUnlinkKeepsTheName) {
  std::string name = unique_name("keep");
  {
    QEL_Semaphore s(1, USYNC_THREAD, name.c_str());
    s.avoid_unlink(1);
    // With the flag set, neither the repeated remove() nor the destructor may unlink the name, so
    // the test has to do it itself at the end.
    EXPECT_EQ(0, s.remove());
    EXPECT_EQ(0, s.remove());
  }
  EXPECT_TRUE(name_exists(name));
  sem_unlink(name.c_str());
}

TEST(Semaphore, TimedAcquire) {
  QEL_Thread_Semaphore s(0);
  QEL_Time_Value t = past();
  errno = 0;
  // Deadlines are absolute times; the reference and pointer overloads must both give up at once on
  // a past one.
  EXPECT_EQ(-1, s.acquire(t));
  EXPECT_EQ(ETIME, errno);
  errno = 0;
  EXPECT_EQ(-1, s.acquire(&t));
  EXPECT_EQ(ETIME, errno);

  // A unit that is there is taken whatever the deadline.
  ASSERT_EQ(0, s.release());
  EXPECT_EQ(0, s.acquire(t));
}

TEST(Semaphore, ReleaseManyAddsThatManyUnits) {
  QEL_Thread_Semaphore s(0);
  ASSERT_EQ(0, s.release(4));
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(0, s.tryacquire_write()) << i;
  errno = 0;
  EXPECT_EQ(-1, s.tryacquire_read());
  EXPECT_EQ(EBUSY, errno);
}

TEST(Semaphore, DefaultCountIsOne) {
  QEL_Thread_Semaphore t;
  QEL_Process_Semaphore p;
  for (QEL_Semaphore *s :
       {static_cast<QEL_Semaphore *>(&t), static_cast<QEL_Semaphore *>(&p)}) {
    EXPECT_EQ(0, s->tryacquire());
    errno = 0;
    EXPECT_EQ(-1, s->tryacquire());
    EXPECT_EQ(EBUSY, errno);
  }
}

TEST(Semaphore, ReleaseWakesABlockedThread) {
  QEL_Thread_Semaphore s(0);
  int got = -2;
  // The -2 in got is neither result of acquire(), and join() must come before got is read.
  std::thread waiter([&] { got = s.acquire(); });
  ASSERT_EQ(0, s.release());
  waiter.join();
  EXPECT_EQ(0, got);
}

// A named process semaphore reaches a forked child: the child finds no
// unit, says so through a pipe, then waits for the unit the parent posts.
TEST(Process_Semaphore, NamedSemaphoreCrossesProcesses) {
  std::string name = unique_name("proc");
  QEL_Process_Semaphore s(0, name.c_str());
  qel_test::Channel from_child;
  const pid_t child = qel_test::spawn([&] {
    from_child.put(qel_test::busy(s.tryacquire()));
    QEL_Time_Value deadline = QEL_OS::gettimeofday() + QEL_Time_Value(30);
    return s.acquire(deadline) == 0 ? 0 : 2;
  });
  ASSERT_NE(-1, child);
  from_child.close_write();
  // Reading the child's answer before release() matters: a unit posted earlier could be taken by
  // the child's tryacquire().
  EXPECT_EQ(1, from_child.get());
  ASSERT_EQ(0, s.release());
  EXPECT_EQ(0, qel_test::wait_child(child));
  EXPECT_EQ(0, s.remove());
  EXPECT_EQ(0, s.remove());
}

// A semaphore whose native object cannot be made stays in place and fails
// every operation.
TEST(Semaphore, FailedConstructionLeavesAnUnusableObject) {
  QEL_Semaphore s(1, USYNC_THREAD, "/no/such/name");
  EXPECT_EQ(nullptr, s.lock());
  EXPECT_EQ(-1, s.acquire());
  EXPECT_EQ(-1, s.tryacquire());
  EXPECT_EQ(-1, s.release());
  // Unlike the calls above, remove() still reports success here.
  EXPECT_EQ(0, s.remove());
}

} // namespace
