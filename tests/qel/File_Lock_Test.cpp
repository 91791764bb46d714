#include "qel/File_Lock.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One direction of integers between a parent and a forked child. get() gives
// no_value when the writer is gone, or after a generous safety time-out.
class Channel {
public:
  static constexpr int no_value = INT_MIN;
  Channel() {
    if (::pipe(fd_) != 0)
      fd_[0] = fd_[1] = -1;
  }
  ~Channel() {
    close_read();
    close_write();
  }
  void put(int value) {
    ssize_t n = ::write(fd_[1], &value, sizeof value);
    (void)n;
  }
  int get() {
    pollfd p = {fd_[0], POLLIN, 0};
    int value;
    if (::poll(&p, 1, 60000) != 1 ||
        ::read(fd_[0], &value, sizeof value) != sizeof value)
      return no_value;
    return value;
  }
  void close_read() {
    if (fd_[0] != -1)
      ::close(fd_[0]);
    fd_[0] = -1;
  }
  void close_write() {
    if (fd_[1] != -1)
      ::close(fd_[1]);
    fd_[1] = -1;
  }

private:
  int fd_[2];
};

// Runs body() in a child that exits with its result; an alarm ends a child
// that hangs.
template <typename F> pid_t spawn(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    ::_exit(body());
  }
  return pid;
}

// The child's exit status, or 128 + signal when a signal ended it.
int wait_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A fresh directory under /tmp, emptied and removed at the end.
class TempDir {
public:
  TempDir() {
    char templ[] = "/tmp/qel-h4-XXXXXX";
    if (::mkdtemp(templ) != nullptr)
      path_ = templ;
  }
  ~TempDir() {
    if (path_.empty())
      return;
    for (const std::string &entry : entries())
      ::unlink((path_ + "/" + entry).c_str());
    ::rmdir(path_.c_str());
  }
  const std::string &path() const { return path_; }
  std::string file(const char *name) const { return path_ + "/" + name; }
  // The names in the directory, "." and ".." left out.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(path_.c_str())) {
      while (dirent *e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 &&
            std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      ::closedir(dir);
    }
    return names;
  }

private:
  std::string path_;
};

bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// 1 when the operation failed with EBUSY, else its result (0 or -1).
int busy(int result) {
  return result == -1 && errno == EBUSY ? 1 : result;
}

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
  from_child.close_write();
  EXPECT_EQ(1, from_child.get());
  EXPECT_EQ(1, from_child.get());
  EXPECT_EQ(0, from_child.get());
  EXPECT_EQ(0, from_child.get());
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
