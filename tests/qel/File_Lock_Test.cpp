/*
 * Checks file locks between processes: the parent holds a lock while a spawned child opens the
 * same path through its own lock object and tries to get in. The child puts its results into a
 * Channel and the parent takes them out in the same order, so both sides must change together.
 * These messages also pace the two processes. Further tests follow the handle and the file through
 * remove, destruction and failed opens.
 */
#include "qel/File_Lock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Temp_Dir.h"

namespace {

using namespace qel_test;

// POSIX record locks need a readable handle for a read lock and a writable one for a write lock,
// so O_RDWR lets one handle take both.
constexpr int open_flags = O_RDWR | O_CREAT;

TEST(File_Lock, WriteLockExcludesOtherProcesses) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("lock");
  QEL_File_Lock lock(path.c_str(), open_flags, 0644);
  ASSERT_NE(-1, lock.get_handle());
  EXPECT_STREQ(path.c_str(), lock.name());
  ASSERT_EQ(0, lock.acquire());

  Channel from_child;
  const pid_t pid = spawn([&] {
    QEL_File_Lock other(path.c_str(), open_flags, 0644);
    from_child.put(busy(other.tryacquire()));
    from_child.put(busy(other.tryacquire_read()));
    // Only byte 0 is taken.
    from_child.put(other.tryacquire_write(SEEK_SET, 1, 1));
    from_child.put(other.release(SEEK_SET, 1, 1));
    from_child.put(2); // about to wait
    from_child.put(other.acquire_write());
    from_child.put(other.release());
    return 0;
  });
  ASSERT_NE(-1, pid);
  // The parent only reads from this channel. With its write end closed, a child that dies early
  // ends the stream instead of leaving get() waiting.
  from_child.close_write();
  EXPECT_EQ(1, from_child.get());
  EXPECT_EQ(1, from_child.get());
  EXPECT_EQ(0, from_child.get());
  EXPECT_EQ(0, from_child.get());
  // The child sends 2 just before its blocking acquire_write. Whether it is already waiting when
  // the parent releases or arrives a little later, the acquire must end with 0.
  EXPECT_EQ(2, from_child.get());
  EXPECT_EQ(0, lock.release());
  EXPECT_EQ(0, from_child.get());
  EXPECT_EQ(0, from_child.get());
  EXPECT_EQ(0, wait_child(pid));
}

TEST(File_Lock, ReadLocksAreSharedAndUpgradeNeedsTheOnlyReader) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("lock");
  QEL_File_Lock lock(path.c_str(), open_flags, 0644);
  ASSERT_EQ(0, lock.acquire_read());

  // Two channels make a handshake. The parent sends 1 to have the child drop its read lock and 2
  // to have it try again once the parent holds the write lock; any other value ends the child with
  // status 1.
  Channel to_child, from_child;
  const pid_t pid = spawn([&] {
    QEL_File_Lock other(path.c_str(), open_flags, 0644);
    from_child.put(other.tryacquire_read());
    from_child.put(busy(other.tryacquire_write()));
    if (to_child.get() != 1)
      return 1;
    from_child.put(other.release());
    if (to_child.get() != 2)
      return 1;
    from_child.put(busy(other.tryacquire_read()));
    return 0;
  });
  ASSERT_NE(-1, pid);
  from_child.close_write();
  EXPECT_EQ(0, from_child.get()); // a second reader gets in
  EXPECT_EQ(1, from_child.get()); // no writer while we read

  // Another process reads too: no upgrade.
  errno = 0;
  EXPECT_EQ(-1, lock.tryacquire_write_upgrade());
  EXPECT_EQ(EBUSY, errno);
  to_child.put(1);
  // Reading this result proves that the child's read lock is gone; an upgrade tried before it
  // could still be refused.
  EXPECT_EQ(0, from_child.get());
  EXPECT_EQ(0, lock.tryacquire_write_upgrade());
  to_child.put(2);
  EXPECT_EQ(1, from_child.get()); // now we write
  EXPECT_EQ(0, wait_child(pid));
  EXPECT_EQ(0, lock.release());
}

TEST(File_Lock, RemoveUnlocksClosesAndUnlinksOnce) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  struct Case {
    bool unlink_in_destructor;
    bool file_remains;
  };
  // The inner block ends the lock's life before the file is looked for, so what is seen is the
  // work of the destructor, with the lock still held when it runs.
  for (const Case &c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.unlink_in_destructor);
    const std::string path = dir.file("lock");
    {
      QEL_File_Lock lock(path.c_str(), open_flags, 0644,
                         c.unlink_in_destructor);
      ASSERT_EQ(0, lock.acquire());
    }
    EXPECT_EQ(c.file_remains, exists(path));
    ::unlink(path.c_str());
  }

  const std::string path = dir.file("explicit");
  QEL_File_Lock lock(path.c_str(), open_flags, 0644, true);
  ASSERT_EQ(0, lock.acquire_write(SEEK_SET, 0, 0)); // the whole file
  // The argument decides over the constructor's flag: false keeps the file although
  // unlink_in_destructor was true.
  EXPECT_EQ(0, lock.remove(false));
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(-1, lock.get_handle());
  EXPECT_EQ(nullptr, lock.name());
  errno = 0;
  EXPECT_EQ(-1, lock.acquire());
  EXPECT_EQ(EBADF, errno);
  EXPECT_EQ(0, lock.remove(true)); // once: the file stays

  // The lock was given up: another process can take the whole file.
  const pid_t pid = spawn([&] {
    // Opened without O_CREAT, so the child must find the file that remove(false) left behind.
    QEL_File_Lock other(path.c_str(), O_RDWR, 0);
    return other.tryacquire_write(SEEK_SET, 0, 0) == 0 ? 0 : 1;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, wait_child(pid));
  EXPECT_TRUE(exists(path));
}

TEST(File_Lock, FailedOpenLeavesNoLockAndRemovesNothing) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string existing = dir.file("existing");
  { QEL_File_Lock make(existing.c_str(), open_flags, 0644); }
  ASSERT_TRUE(exists(existing));
  {
    // Not ours to remove, even with unlink_in_destructor set.
    QEL_File_Lock lock(existing.c_str(), open_flags | O_EXCL, 0644, true);
    EXPECT_EQ(-1, lock.get_handle());
    errno = 0;
    EXPECT_EQ(-1, lock.acquire_read());
    EXPECT_EQ(EBADF, errno);
  }
  EXPECT_TRUE(exists(existing));

  QEL_File_Lock lock(dir.file("missing/lock").c_str(), open_flags, 0644);
  EXPECT_EQ(-1, lock.get_handle());
  EXPECT_EQ(-1, lock.tryacquire());
  EXPECT_EQ(-1, lock.open(dir.file("missing/lock").c_str(), open_flags));
  // A null name counts as success but opens nothing, so a return of 0 does not prove there is a
  // handle.
  EXPECT_EQ(0, lock.open(nullptr, open_flags));
  EXPECT_EQ(-1, lock.get_handle());
}

TEST(File_Lock, HandleGivenIsLockedAndClosedByTheLock) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("handle");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_NE(-1, fd);
  {
    // From here on the lock owns fd and closes it in its destructor. The test must not close it as
    // well, and the fcntl after the block confirms that it is gone.
    QEL_File_Lock lock(fd);
    EXPECT_EQ(fd, lock.get_handle());
    EXPECT_EQ(0, lock.acquire());
    const pid_t pid = spawn([&] {
      QEL_File_Lock other(path.c_str(), O_RDWR, 0);
      return busy(other.tryacquire()) == 1 ? 0 : 1;
    });
    ASSERT_NE(-1, pid);
    EXPECT_EQ(0, wait_child(pid));
  }
  EXPECT_EQ(-1, ::fcntl(fd, F_GETFD));
  EXPECT_TRUE(exists(path)); // no name: nothing to unlink
}

} // namespace
