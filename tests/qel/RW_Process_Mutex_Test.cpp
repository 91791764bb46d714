#include "qel/RW_Process_Mutex.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/OS_NS_Thread.h"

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

TEST(RW_Process_Mutex, ReadersShareWritersExcludeAcrossProcesses) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("rw");
  {
    QEL_RW_Process_Mutex mutex(path.c_str());
    ASSERT_TRUE(exists(path));
    ASSERT_EQ(0, mutex.acquire_read());

    Channel to_child, from_child;
    const pid_t pid = spawn([&] {
      QEL_RW_Process_Mutex other(path.c_str());
      from_child.put(other.tryacquire_read());
      from_child.put(other.release());
      from_child.put(busy(other.tryacquire_write()));
      if (to_child.get() != 1)
        return 1;
      from_child.put(busy(other.tryacquire_read()));
      from_child.put(busy(other.tryacquire()));
      if (to_child.get() != 2)
        return 1;
      from_child.put(other.acquire_write());
      from_child.put(other.release());
      // Leaving before the parent: our destruction removes the file, which
      // the parent still has open; its lock goes on working.
      return 0;
    });
    ASSERT_NE(-1, pid);
    from_child.close_write();
    EXPECT_EQ(0, from_child.get()); // readers share
    EXPECT_EQ(0, from_child.get());
    EXPECT_EQ(1, from_child.get()); // no writer while we read

    EXPECT_EQ(0, mutex.tryacquire_write_upgrade());
    to_child.put(1);
    EXPECT_EQ(1, from_child.get()); // no reader while we write
    EXPECT_EQ(1, from_child.get());
    EXPECT_EQ(0, mutex.release());
    to_child.put(2);
    EXPECT_EQ(0, from_child.get());
    EXPECT_EQ(0, from_child.get());
    EXPECT_EQ(0, wait_child(pid));
    EXPECT_EQ(0, mutex.acquire());
    EXPECT_EQ(0, mutex.release());
  }
  EXPECT_FALSE(exists(path));
}

TEST(RW_Process_Mutex, RemoveDeletesTheFileOnce) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("rw");
  QEL_RW_Process_Mutex mutex(path.c_str());
  ASSERT_TRUE(exists(path));
  EXPECT_EQ(0, mutex.remove());
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(0, mutex.remove());
  EXPECT_EQ(-1, mutex.acquire_read());
}

// Without a name the file is named after the object, in the current
// directory; the child moves there so that the test's own directory is left
// as it was.
TEST(RW_Process_Mutex, UnnamedUsesAUniqueFileInTheCurrentDirectory) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const pid_t pid = spawn([&] {
    if (::chdir(dir.path().c_str()) != 0)
      return 1;
    {
      QEL_RW_Process_Mutex mutex;
      char expected[QEL_RW_Process_Mutex::NAME_LENGTH];
      QEL_OS::unique_name(&mutex, expected, sizeof expected);
      if (dir.entries() != std::vector<std::string>{expected})
        return 2;
      if (mutex.acquire() != 0 || mutex.release() != 0)
        return 3;
    }
    return dir.entries().empty() ? 0 : 4;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, wait_child(pid));
}

} // namespace
