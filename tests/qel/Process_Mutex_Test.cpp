/*
 * Exercises a lock that separate processes share by name and that rests on a System V semaphore
 * set. Cases that need a second process fork a child, which opens its own mutex on the same name
 * and reports over a channel, so the parent acts only once the child has reached a known state.
 * The others use one process and look at the semaphore set itself through its key or id.
 */
#include "qel/Process_Mutex.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/sem.h>

#include <gtest/gtest.h>

#include "qel/OS_NS_Thread.h"
#include "qel/QEL.h"
#include "support/Child_Process.h"
#include "support/Semaphore_Sets.h"
#include "support/Shared_Counter.h"

namespace {

using namespace qel_test;

class Process_Mutex : public qel_test::Semaphore_Set_Test {};

TEST_F(Process_Mutex, ExcludesOtherProcesses) {
  const std::string n = name("exclusion");
  Shared_Counter *shared = map_shared_counter();
  ASSERT_NE(nullptr, shared);
  constexpr int rounds = 2000;

  // Taken before the fork, so the child's tryacquire must find it busy. The parent releases only
  // after reading that report; then both sides hammer the counter, which must end at 2 * 2000 =
  // 4000.
  QEL_Process_Mutex mutex(n.c_str());
  ASSERT_EQ(0, mutex.acquire());
  Channel from_child;
  const pid_t pid = spawn([&] {
    QEL_Process_Mutex other(n.c_str());
    const bool busy = other.tryacquire() == -1 && errno == EBUSY;
    from_child.put(busy);
    hammer(other, shared, rounds);
    return 0;
  });
  ASSERT_NE(-1, pid);
  from_child.close_write();
  EXPECT_EQ(1, from_child.get());
  ASSERT_EQ(0, mutex.release());
  hammer(mutex, shared, rounds);
  EXPECT_EQ(0, wait_child(pid));

  EXPECT_EQ(2 * rounds, shared->counter);
  EXPECT_EQ(0, shared->violations);
  unmap_shared_counter(shared);
}

TEST_F(Process_Mutex, HolderKilledGivesItBack) {
  const std::string n = name("killed");
  QEL_Process_Mutex mutex(n.c_str());
  Channel to_child, from_child;
  const pid_t pid = spawn([&] {
    QEL_Process_Mutex held(n.c_str());
    from_child.put(held.acquire());
    to_child.get(); // until killed
    return 0;
  });
  ASSERT_NE(-1, pid);
  from_child.close_write();
  ASSERT_EQ(0, from_child.get());
  errno = 0;
  EXPECT_EQ(-1, mutex.tryacquire());
  EXPECT_EQ(EBUSY, errno);

  ::kill(pid, SIGKILL);
  // SIGKILL runs no destructor, so the holder cannot release the lock itself. Reaping it first
  // makes sure its exit is over before the lock is tried; the expected status is 128 + 9 = 137.
  EXPECT_EQ(128 + SIGKILL, wait_child(pid));
  EXPECT_EQ(0, mutex.tryacquire());
  EXPECT_EQ(0, mutex.release());
}

TEST_F(Process_Mutex, LockVocabularyInOneProcess) {
  QEL_Process_Mutex mutex(name("vocabulary").c_str());
  EXPECT_EQ(0, mutex.acquire_write());
  errno = 0;
  EXPECT_EQ(-1, mutex.tryacquire_read());
  EXPECT_EQ(EBUSY, errno);
  // Succeeds while the lock is already held and adds no second hold: the single release below is
  // enough for the next tryacquire_write.
  EXPECT_EQ(0, mutex.tryacquire_write_upgrade());
  EXPECT_EQ(0, mutex.release());
  EXPECT_EQ(0, mutex.tryacquire_write());
  EXPECT_EQ(0, mutex.release());
  EXPECT_EQ(0, mutex.acquire_read());
  EXPECT_EQ(0, mutex.release());
  // One user semaphore, back at 1.
  EXPECT_EQ(1, mutex.lock().control(GETVAL));
}

TEST_F(Process_Mutex, UnnamedUsesAUniqueNameAndGoesAwayWithTheObject) {
  key_t key;
  {
    QEL_Process_Mutex mutex;
    char expected[QEL_Process_Mutex::NAME_LENGTH];
    // The name derives from the object's address, so it can be rebuilt here and hashed to the
    // expected key.
    QEL_OS::unique_name(&mutex, expected, sizeof expected);
    key = mutex.lock().key();
    track(key);
    EXPECT_EQ(static_cast<key_t>(QEL::crc32(expected)), key);
    EXPECT_EQ(0, mutex.acquire());
    EXPECT_EQ(-1, mutex.tryacquire());
    EXPECT_EQ(0, mutex.release());
  }
  // The last user closed the set, which removed it.
  EXPECT_EQ(-1, ::semget(key, 0, 0));
}

TEST_F(Process_Mutex, WideNameNamesTheSameLock) {
  const std::string n = name("wide");
  const std::wstring wide(n.begin(), n.end());
  QEL_Process_Mutex narrow(n.c_str());
  QEL_Process_Mutex from_wide(wide.c_str());
  EXPECT_EQ(narrow.lock().get_id(), from_wide.lock().get_id());
  ASSERT_EQ(0, narrow.acquire());
  errno = 0;
  EXPECT_EQ(-1, from_wide.tryacquire());
  EXPECT_EQ(EBUSY, errno);
  EXPECT_EQ(0, narrow.release());
}

TEST_F(Process_Mutex, RemoveTakesTheSetAway) {
  const std::string n = name("remove");
  QEL_Process_Mutex mutex(n.c_str());
  // Kept so that the set can still be queried directly after remove().
  const int id = mutex.lock().get_id();
  ASSERT_NE(-1, id);
  EXPECT_EQ(0, QEL_Process_Mutex::unlink(n.c_str()));
  EXPECT_NE(-1, ::semctl(id, 0, GETVAL)); // unlink left it alone
  EXPECT_EQ(0, mutex.remove());
  EXPECT_EQ(-1, ::semctl(id, 0, GETVAL));
  EXPECT_EQ(0, mutex.remove());
  EXPECT_EQ(-1, mutex.acquire());
}

} // namespace
