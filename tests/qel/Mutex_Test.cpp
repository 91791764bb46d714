/*
 * Checks a mutex in three forms: private to the process, placed in shared memory by the caller,
 * and kept in a file that processes open by name. For the file form the object that creates the
 * file owns it: its removal or destruction deletes the file, while an opener leaves it in place.
 * The tests with several processes fork children, pass results back through a channel or the exit
 * status, and use a shared counter to show that no two holders overlapped.
 */
#include "qel/Mutex.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Time_Value.h"
#include "support/Child_Process.h"
#include "support/Shared_Counter.h"
#include "support/Temp_Dir.h"

namespace {

using namespace qel_test;

// A deadline long past.
QEL_Time_Value past() {
  // Deadlines are absolute times, so one second after the epoch has passed already and a timed
  // acquire of a held lock fails at once.
  return QEL_Time_Value(1);
}

TEST(Mutex, PrivateLockVocabulary) {
  QEL_Mutex mutex;
  ASSERT_EQ(0, mutex.acquire());
  // errno is cleared first so that a value left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(-1, mutex.tryacquire());
  EXPECT_EQ(EBUSY, errno);
  QEL_Time_Value deadline = past();
  errno = 0;
  EXPECT_EQ(-1, mutex.acquire(deadline));
  EXPECT_EQ(ETIME, errno);
  EXPECT_EQ(-1, mutex.acquire(&deadline));
  // Succeeds while the lock is held, where tryacquire() fails, and takes nothing extra: one
  // release() frees the mutex afterwards.
  EXPECT_EQ(0, mutex.tryacquire_write_upgrade());
  EXPECT_EQ(0, mutex.release());

  EXPECT_EQ(0, mutex.acquire(&deadline)); // free: the deadline does not matter
  EXPECT_EQ(0, mutex.release());
  // The cast selects the pointer overload, which accepts null as no deadline.
  EXPECT_EQ(0, mutex.acquire(static_cast<QEL_Time_Value *>(nullptr)));
  EXPECT_EQ(0, mutex.release());
  EXPECT_EQ(0, mutex.tryacquire_read());
  EXPECT_EQ(0, mutex.release());

  // Removing twice is harmless, but the mutex cannot be acquired afterwards.
  EXPECT_EQ(0, mutex.remove());
  EXPECT_EQ(0, mutex.remove());
  EXPECT_EQ(-1, mutex.acquire());
  EXPECT_EQ(0, QEL_Mutex::unlink("anything"));
}

TEST(Mutex, SharedWithoutANameLivesInTheCallersSharedMemory) {
  void *memory = ::mmap(nullptr, sizeof(QEL_Mutex), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, memory);
  // Built in place in the shared mapping, so the forked child works on the very same lock. The
  // destructor has to be called by hand before the memory is unmapped.
  QEL_Mutex *mutex = new (memory) QEL_Mutex(USYNC_PROCESS);
  ASSERT_EQ(0, mutex->acquire());
  const pid_t pid = spawn([&] {
    if (mutex->tryacquire() != -1 || errno != EBUSY)
      return 1;
    return 0;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, wait_child(pid));
  EXPECT_EQ(0, mutex->release());
  mutex->~QEL_Mutex();
  ::munmap(memory, sizeof(QEL_Mutex));
}

TEST(Mutex, SharedFileHoldsOneInitialisedMutex) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("lock");
  {
    QEL_Mutex mutex(USYNC_PROCESS, path.c_str(), nullptr, 0640);
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // The file holds the bare pthread mutex and nothing else, so its size is exact.
    EXPECT_EQ(static_cast<off_t>(sizeof(pthread_mutex_t)), st.st_size);
    EXPECT_EQ(0640u, st.st_mode & 0777);
    // The file was published complete: no temporary file is left over.
    EXPECT_EQ(std::vector<std::string>{"lock"}, dir.entries());
    EXPECT_EQ(0, mutex.acquire());
    EXPECT_EQ(-1, mutex.tryacquire());
    EXPECT_EQ(0, mutex.release());
  }
  // The creator's destructor has removed the file.
  EXPECT_FALSE(exists(path));
}

TEST(Mutex, TwoProcessesWithTheSameFileShareOneMutex) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("shared");
  Shared_Counter *shared = map_shared_counter();
  ASSERT_NE(nullptr, shared);
  constexpr int rounds = 2000;

  QEL_Mutex creator(USYNC_PROCESS, path.c_str());
  // Taken before the fork, so the child is sure to find the file present and the lock busy.
  ASSERT_EQ(0, creator.acquire());
  Channel from_child;
  const pid_t pid = spawn([&] {
    QEL_Mutex opener(USYNC_PROCESS, path.c_str());
    from_child.put(opener.tryacquire() == -1 && errno == EBUSY);
    QEL_Time_Value deadline = past();
    from_child.put(opener.acquire(deadline) == -1 && errno == ETIME);
    hammer(opener, shared, rounds);
    // An opener's remove leaves the file to its creator.
    from_child.put(opener.remove());
    from_child.put(exists(path));
    return 0;
  });
  ASSERT_NE(-1, pid);
  // Without closing its own write end, the parent would wait forever in get() if the child died
  // early.
  from_child.close_write();
  // Both answers must arrive before the release below; otherwise the child's attempts could find
  // the lock free and succeed.
  EXPECT_EQ(1, from_child.get());
  EXPECT_EQ(1, from_child.get());
  ASSERT_EQ(0, creator.release());
  hammer(creator, shared, rounds);
  EXPECT_EQ(0, from_child.get());
  EXPECT_EQ(1, from_child.get());
  EXPECT_EQ(0, wait_child(pid));

  // Parent and child each add 2000, so a total below 4000 would mean lost updates.
  EXPECT_EQ(2 * rounds, shared->counter);
  EXPECT_EQ(0, shared->violations);
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(0, creator.remove());
  EXPECT_FALSE(exists(path));
  unmap_shared_counter(shared);
}

TEST(Mutex, SecondObjectInTheProcessIsAnOpener) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("lock");
  QEL_Mutex creator(USYNC_PROCESS, path.c_str());
  {
    QEL_Mutex opener(USYNC_PROCESS, path.c_str());
    ASSERT_EQ(0, creator.acquire());
    errno = 0;
    EXPECT_EQ(-1, opener.tryacquire());
    EXPECT_EQ(EBUSY, errno);
    EXPECT_EQ(0, creator.release());
    EXPECT_EQ(0, opener.tryacquire());
    EXPECT_EQ(0, opener.release());
  }
  // Destroying the opener neither deleted the file nor ended the mutex, which the creator can
  // still use.
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(0, creator.acquire());
  EXPECT_EQ(0, creator.release());
}

// Processes racing to create the same file all end up on one mutex, and no
// temporary file survives the race.
TEST(Mutex, RacingCreatorsAgreeOnOneMutex) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("race");
  Shared_Counter *shared = map_shared_counter();
  ASSERT_NE(nullptr, shared);
  constexpr int children = 6;
  constexpr int rounds = 500;

  // Used as a starting gate: nothing is written to it. Readers see the end of file once all write
  // ends are closed, so each child closes its inherited one and the parent closes the last after
  // forking all six.
  Channel start;
  std::vector<pid_t> pids;
  for (int i = 0; i < children; ++i) {
    const pid_t pid = spawn([&] {
      start.close_write();
      start.get(); // returns at the end of file: all start together
      // Never destroyed: a creator's destruction would end the mutex
      // while the others still use it.
      QEL_Mutex *mutex = new QEL_Mutex(USYNC_PROCESS, path.c_str());
      hammer(*mutex, shared, rounds);
      return 0;
    });
    ASSERT_NE(-1, pid);
    pids.push_back(pid);
  }
  start.close_write();
  for (pid_t pid : pids)
    EXPECT_EQ(0, wait_child(pid));

  // Six children with 500 rounds each must give 3000. Had two of them ended up on different
  // mutexes, their updates could overlap.
  EXPECT_EQ(children * rounds, shared->counter);
  EXPECT_EQ(0, shared->violations);
  EXPECT_EQ(std::vector<std::string>{"race"}, dir.entries());
  unmap_shared_counter(shared);
}

TEST(Mutex, FileThatCannotHoldTheMutexIsRefused) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string small = dir.file("small");
  {
    const int fd = ::open(small.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_NE(-1, fd);
    ASSERT_EQ(3, ::write(fd, "abc", 3));
    ::close(fd);
  }
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {small, EINVAL},                    // too short to be a mutex file
      {dir.file("missing/lock"), ENOENT}, // no such directory
      {dir.path(), EISDIR},               // a directory
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    QEL_Mutex mutex(USYNC_PROCESS, c.path.c_str());
    // Cleared after the constructor, so the error seen next comes from acquire() itself, which
    // reports why the file could not be used.
    errno = 0;
    EXPECT_EQ(-1, mutex.acquire());
    EXPECT_EQ(c.error, errno);
    EXPECT_EQ(-1, mutex.release());
    EXPECT_EQ(0, mutex.remove());
  }
  struct stat st;
  // The refused file is left alone: remove() did not delete it and it still has its 3 bytes.
  ASSERT_EQ(0, ::stat(small.c_str(), &st));
  EXPECT_EQ(3, st.st_size);
}

} // namespace
