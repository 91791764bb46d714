/*
 * Tests two System V semaphore wrappers against the kernel, reading raw values with semctl beside
 * what the objects report. The simple one is a thin cover: its set stays in the system until
 * remove(). The complex one puts two private semaphores ahead of the user's: index 0 is a creation
 * lock, free at 0, and index 1 counts openers downwards, so that the last close can remove the
 * set. Child processes play the other openers, and channels put their steps and the parent's in
 * order.
 */
#include "qel/SV_Semaphore_Complex.h"
#include "qel/SV_Semaphore_Simple.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Semaphore_Sets.h"

namespace {

using namespace qel_test;

// Takes the raw kernel index, so user semaphore 0 of a complex set is read as index 2.
int semval(int id, int semnum) {
  return ::semctl(id, semnum, GETVAL);
}

bool set_is_gone(int id) {
  // A removed set fails with EIDRM or, once the id is unknown, EINVAL. Another error, such as
  // missing permission, does not count as gone.
  if (semval(id, 0) != -1)
    return false;
  return errno == EINVAL || errno == EIDRM;
}

class SV_Semaphore : public qel_test::Semaphore_Set_Test {};

using Simple = QEL_SV_Semaphore_Simple;
using Complex = QEL_SV_Semaphore_Complex;

TEST_F(SV_Semaphore, KeysForNoSetAreRefused) {
  // With -1 being the failure result of name_2_key and IPC_PRIVATE making a new set on every
  // semget, neither can name a set to share.
  for (key_t k : {static_cast<key_t>(-1), static_cast<key_t>(IPC_PRIVATE)}) {
    SCOPED_TRACE(k);
    Simple simple;
    errno = 0;
    EXPECT_EQ(-1, simple.open(k));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(-1, simple.get_id());

    Complex complex;
    errno = 0;
    EXPECT_EQ(-1, complex.open(k));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(-1, complex.get_id());
  }
}

TEST_F(SV_Semaphore, NamesMapToTheirCrc32) {
  EXPECT_EQ(static_cast<key_t>(0xCBF43926u), Simple::name_2_key("123456789"));
  errno = 0;
  EXPECT_EQ(static_cast<key_t>(-1), Simple::name_2_key(nullptr));
  EXPECT_EQ(EINVAL, errno);

  const std::string n = name("named");
  const key_t k = keys_.back();
  Simple narrow(n.c_str(), Simple::QEL_CREATE, 1);
  EXPECT_EQ(k, narrow.key());
  const std::wstring wide(n.begin(), n.end());
  Simple from_wide(wide.c_str(), Simple::QEL_OPEN);
  EXPECT_EQ(k, from_wide.key());
  EXPECT_EQ(narrow.get_id(), from_wide.get_id());

  // No name: the fixed key 1234. Opened without create, so no set of
  // another user is touched.
  Simple unnamed;
  // The result is not checked, as it depends on whether the machine has such a set; key() is 1234
  // in both cases.
  unnamed.open(static_cast<const char *>(nullptr), Simple::QEL_OPEN);
  EXPECT_EQ(1234, unnamed.key());

  Complex complex;
  errno = 0;
  EXPECT_EQ(-1, complex.open(static_cast<const char *>(nullptr)));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(SV_Semaphore, SimpleCreateSetsEveryValueEvenOfAnExistingSet) {
  const key_t k = key("values");
  Simple first;
  ASSERT_EQ(0, first.open(k, Simple::QEL_CREATE, 3, 2));
  const int id = first.get_id();
  EXPECT_EQ(2, first.sem_number());
  EXPECT_EQ(3, semval(id, 0));
  EXPECT_EQ(3, semval(id, 1));
  ASSERT_EQ(0, first.acquire(1));

  {
    Simple opener;
    // Opening without create ignores the initial value 7: the values stay 3 and 2.
    ASSERT_EQ(0, opener.open(k, Simple::QEL_OPEN, 7, 2));
    EXPECT_EQ(id, opener.get_id());
    EXPECT_EQ(3, semval(id, 0));
    EXPECT_EQ(2, semval(id, 1));
  }
  {
    Simple creator;
    // Create resets an existing set as well, so the count taken by first.acquire(1) is forgotten
    // and both values become 5.
    ASSERT_EQ(0, creator.open(k, Simple::QEL_CREATE, 5, 2));
    EXPECT_EQ(5, semval(id, 0));
    EXPECT_EQ(5, semval(id, 1));
    EXPECT_EQ(5, creator.control(GETVAL, 0, 1));
  }
  // Destroying the objects left the set in the system.
  EXPECT_EQ(id, ::semget(k, 0, 0));

  // Removal also clears the object's id and key, which makes a second remove() a successful no-op.
  EXPECT_EQ(0, first.remove());
  EXPECT_EQ(-1, first.get_id());
  EXPECT_EQ(-1, first.key());
  EXPECT_TRUE(set_is_gone(id));
  EXPECT_EQ(0, first.remove());
}

TEST_F(SV_Semaphore, SimpleLockVocabulary) {
  Simple sem(key("lock"), Simple::QEL_CREATE, 1);
  ASSERT_NE(-1, sem.get_id());
  EXPECT_EQ(0, sem.tryacquire());
  errno = 0;
  // The write, read and plain forms work on the same count, so this is no reader/writer lock: the
  // 1 is already taken.
  EXPECT_EQ(-1, sem.tryacquire_write());
  EXPECT_EQ(EBUSY, errno);
  EXPECT_EQ(0, sem.release());
  EXPECT_EQ(0, sem.acquire_read());
  EXPECT_EQ(0, sem.release());
  EXPECT_EQ(1, sem.control(GETVAL));
  EXPECT_EQ(0, sem.remove());
}

TEST_F(SV_Semaphore, OpWithValueZeroIsRefusedWithoutASystemCall) {
  // The semaphore is 0, so a real semop of 0 ("wait for zero") would
  // succeed at once.
  Simple sem(key("zero"), Simple::QEL_CREATE, 0);
  ASSERT_NE(-1, sem.get_id());
  errno = 0;
  EXPECT_EQ(-1, sem.op(0));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(0, sem.remove());

  // Closed objects refuse everything.
  errno = 0;
  EXPECT_EQ(-1, sem.op(1));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, sem.control(GETVAL));
  Complex complex;
  EXPECT_EQ(-1, complex.acquire());
  EXPECT_EQ(-1, complex.close());
}

TEST_F(SV_Semaphore, ComplexSecondOpenerSharesTheSetAndLastCloserRemovesIt) {
  const std::string n = name("shared");
  Complex first;
  ASSERT_EQ(0, first.open(n.c_str(), Complex::QEL_CREATE, 1));
  const int id = first.get_id();
  EXPECT_EQ(3, first.sem_number());
  EXPECT_EQ(0, semval(id, 0)); // creation lock free
  EXPECT_EQ(9999, semval(id, 1));
  EXPECT_EQ(1, semval(id, 2));
  // Leave the user semaphore at 0: the second opener must not reset it.
  ASSERT_EQ(0, first.acquire());

  Channel to_child, from_child;
  // The child reports values and the parent checks them. After four of them it waits for the
  // parent's word, so that the parent closes first and the child is the last opener.
  const pid_t pid = spawn([&] {
    Complex second;
    from_child.put(second.open(n.c_str(), Complex::QEL_CREATE, 1));
    from_child.put(second.get_id());
    from_child.put(second.control(GETVAL));
    from_child.put(semval(id, 1));
    if (to_child.get() != 1)
      return 1;
    from_child.put(semval(id, 1));
    from_child.put(second.close());
    from_child.put(set_is_gone(id));
    return 0;
  });
  ASSERT_NE(-1, pid);
  from_child.close_write();

  EXPECT_EQ(0, from_child.get());
  EXPECT_EQ(id, from_child.get());
  EXPECT_EQ(0, from_child.get()); // user semaphore left alone
  EXPECT_EQ(9998, from_child.get());

  EXPECT_EQ(0, first.close());
  EXPECT_EQ(-1, first.get_id());
  EXPECT_EQ(9999, semval(id, 1)); // still there for the child
  EXPECT_EQ(0, semval(id, 0));

  to_child.put(1);
  EXPECT_EQ(9999, from_child.get());
  EXPECT_EQ(0, from_child.get());
  EXPECT_EQ(1, from_child.get());
  EXPECT_EQ(0, wait_child(pid));
  EXPECT_TRUE(set_is_gone(id));
}

TEST_F(SV_Semaphore, ComplexCountOfADeadProcessIsGivenBack) {
  const std::string n = name("dead");
  Complex first(n.c_str());
  const int id = first.get_id();
  ASSERT_NE(-1, id);

  Channel to_child, from_child;
  const pid_t pid = spawn([&] {
    Complex second(n.c_str());
    from_child.put(second.get_id());
    to_child.get(); // until killed
    return 0;
  });
  ASSERT_NE(-1, pid);
  from_child.close_write();
  EXPECT_EQ(id, from_child.get());
  // The id has arrived, so the child's open is complete and its count can be read.
  EXPECT_EQ(9998, semval(id, 1));

  ::kill(pid, SIGKILL);
  // SIGKILL runs no destructor; the count comes back because the kernel undoes the semaphore
  // operations of a process when it ends. The wait has to come before the check for that reason. A
  // child killed by signal 9 is reported as 128 + 9 = 137.
  EXPECT_EQ(128 + SIGKILL, wait_child(pid));
  EXPECT_EQ(9999, semval(id, 1));
  EXPECT_EQ(0, semval(id, 0));
  // We are the last one now.
  EXPECT_EQ(0, first.close());
  EXPECT_TRUE(set_is_gone(id));
}

TEST_F(SV_Semaphore, ComplexOpenWithoutCreateNeedsTheSet) {
  const std::string n = name("existing");
  Complex opener;
  EXPECT_EQ(-1, opener.open(n.c_str(), Complex::QEL_OPEN));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, opener.get_id());
  EXPECT_EQ(-1, opener.close());

  Complex creator(n.c_str(), Complex::QEL_CREATE, 2);
  const int id = creator.get_id();
  ASSERT_NE(-1, id);
  ASSERT_EQ(0, opener.open(n.c_str(), Complex::QEL_OPEN, 5));
  EXPECT_EQ(id, opener.get_id());
  // Counting is per open object, not per process: both of these live in this one.
  EXPECT_EQ(9998, semval(id, 1));
  EXPECT_EQ(2, opener.control(GETVAL)); // initial value not applied
  EXPECT_EQ(0, opener.close());
  EXPECT_EQ(9999, semval(id, 1));
  EXPECT_EQ(0, creator.close());
  EXPECT_TRUE(set_is_gone(id));
}

TEST_F(SV_Semaphore, ComplexUserSemaphoresFollowTheTwoPrivateOnes) {
  Complex sem(key("offset"), Complex::QEL_CREATE, 3, 2);
  const int id = sem.get_id();
  ASSERT_NE(-1, id);
  EXPECT_EQ(4, sem.sem_number());
  EXPECT_EQ(3, semval(id, 2));
  EXPECT_EQ(3, semval(id, 3));

  // User semaphore 1 is kernel index 3. Three acquires take it from 3 to 0, and the fourth try
  // finds it busy.
  EXPECT_EQ(0, sem.acquire(1));
  EXPECT_EQ(0, sem.acquire_write(1));
  EXPECT_EQ(0, sem.tryacquire_read(1));
  errno = 0;
  EXPECT_EQ(-1, sem.tryacquire(1));
  EXPECT_EQ(EBUSY, errno);
  EXPECT_EQ(0, semval(id, 3));
  EXPECT_EQ(3, semval(id, 2));
  EXPECT_EQ(0, sem.release(1));
  EXPECT_EQ(1, sem.control(GETVAL, 0, 1));
  EXPECT_EQ(0, sem.op(2, 0));
  EXPECT_EQ(5, semval(id, 2));
  EXPECT_EQ(0, semval(id, 0)); // private ones untouched
  EXPECT_EQ(9999, semval(id, 1));
}

TEST_F(SV_Semaphore, ComplexCloseAfterRemovalElsewhereFails) {
  const std::string n = name("removed");
  Complex first(n.c_str());
  Complex second(n.c_str());
  const int id = first.get_id();
  ASSERT_NE(-1, id);
  // Removal does not look at the counter. The other object learns of it at its close, which fails
  // but still clears the id.
  EXPECT_EQ(0, second.remove());
  EXPECT_TRUE(set_is_gone(id));
  EXPECT_EQ(-1, first.close());
  EXPECT_TRUE(errno == EIDRM || errno == EINVAL);
  EXPECT_EQ(-1, first.get_id());
}

// A creation that fails half-way (an initial value the kernel refuses) must
// report the failure and not leave the creation lock held: other processes
// can still make and use the set.
TEST_F(SV_Semaphore, ComplexFailedCreationReportsAndFreesTheLock) {
  const std::string n = name("bad-initial");
  Complex bad;
  errno = 0;
  EXPECT_EQ(-1, bad.open(n.c_str(), Complex::QEL_CREATE, 70000));
  EXPECT_EQ(ERANGE, errno);
  EXPECT_EQ(-1, bad.get_id());
  EXPECT_EQ(-1, bad.key());

  // If the lock were still held, this open would hang. The exit status 1, 2 or 3 tells which step
  // failed.
  const pid_t pid = spawn([&] {
    Complex good;
    if (good.open(n.c_str(), Complex::QEL_CREATE, 1) != 0)
      return 1;
    if (good.control(GETVAL) != 1)
      return 2;
    if (good.close() != 0)
      return 3;
    return 0;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, wait_child(pid));
  // The child was the last opener, so its close removed the set.
  EXPECT_EQ(-1, ::semget(keys_.back(), 0, 0));
}

// A close that finds the process counter corrupted fails, but frees the
// creation lock it took.
TEST_F(SV_Semaphore, ComplexCloseWithABadCounterFreesTheLock) {
  const std::string n = name("bad-counter");
  Complex sem(n.c_str());
  const int id = sem.get_id();
  ASSERT_NE(-1, id);
  QEL_semun arg;
  arg.val = Complex::BIGCOUNT + 5;
  ASSERT_EQ(0, ::semctl(id, 1, SETVAL, arg));

  errno = 0;
  EXPECT_EQ(-1, sem.close());
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(0, semval(id, 0));

  const pid_t pid = spawn([&] {
    Complex other;
    if (other.open(n.c_str(), Complex::QEL_CREATE, 1) != 0)
      return 1;
    // The open takes one from the counter, yet it reads BIGCOUNT + 5 again, so the failed close
    // had left its own addition in: + 5, + 6, then + 5.
    return semval(id, 1) == Complex::BIGCOUNT + 5 ? 0 : 2;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, wait_child(pid));
}

} // namespace
