#include "qel/Handle_Ops.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/QEL.h"
#include "qel/Time_Value.h"
#include "support/Child_Process.h"
#include "support/Temp_Dir.h"

namespace {

bool non_blocking(int handle) {
  return (::fcntl(handle, F_GETFL) & O_NONBLOCK) != 0;
}

TEST(QEL_Flags, SetAndClearFileStatusFlags) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  EXPECT_EQ(0, QEL::set_flags(fds[0], O_NONBLOCK));
  EXPECT_TRUE(non_blocking(fds[0]));
  EXPECT_FALSE(non_blocking(fds[1]));
  // Flags already there stay: adding another keeps O_NONBLOCK.
  EXPECT_EQ(0, QEL::set_flags(fds[0], O_APPEND));
  EXPECT_TRUE(non_blocking(fds[0]));
  EXPECT_EQ(0, QEL::clr_flags(fds[0], O_NONBLOCK));
  EXPECT_FALSE(non_blocking(fds[0]));
  EXPECT_NE(0, ::fcntl(fds[0], F_GETFL) & O_APPEND);
  ::close(fds[0]);
  ::close(fds[1]);

  for (int bad : {-1, fds[0], 1 << 20}) {
    errno = 0;
    EXPECT_EQ(-1, QEL::set_flags(bad, O_NONBLOCK));
    EXPECT_EQ(EBADF, errno);
    errno = 0;
    EXPECT_EQ(-1, QEL::clr_flags(bad, O_NONBLOCK));
    EXPECT_EQ(EBADF, errno);
  }
}

class QEL_Handle_Timed_Open : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  qel_test::TempDir dir_;
};

TEST_F(QEL_Handle_Timed_Open, WithoutTimeOutIsAPlainOpen) {
  const std::string path = dir_.file("plain");
  const int fd =
      QEL::handle_timed_open(nullptr, path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_NE(-1, fd);
  EXPECT_FALSE(non_blocking(fd));
  struct stat st;
  ASSERT_EQ(0, ::fstat(fd, &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ::close(fd);

  errno = 0;
  EXPECT_EQ(
      -1, QEL::handle_timed_open(nullptr, dir_.file("none").c_str(), O_RDONLY));
  EXPECT_EQ(ENOENT, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL::handle_timed_open(nullptr, nullptr, O_RDONLY));
  EXPECT_EQ(EINVAL, errno);
}

// A time-out makes the open non-blocking: the reading end of a FIFO opens
// at once, and the writing end without a reader fails with the open's own
// error (which is not EAGAIN, so the time-out changes nothing).
TEST_F(QEL_Handle_Timed_Open, WithTimeOutNeverWaits) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  QEL_Time_Value zero = QEL_Time_Value::zero;
  QEL_Time_Value one_second(1);
  for (QEL_Time_Value *timeout : {&zero, &one_second}) {
    errno = 0;
    EXPECT_EQ(-1, QEL::handle_timed_open(timeout, fifo.c_str(), O_WRONLY));
    EXPECT_EQ(ENXIO, errno);
  }
  const int reader =
      QEL::handle_timed_open(&one_second, fifo.c_str(), O_RDONLY);
  ASSERT_NE(-1, reader);
  EXPECT_TRUE(non_blocking(reader)); // left as opened
  const int writer = QEL::handle_timed_open(&zero, fifo.c_str(), O_WRONLY);
  EXPECT_NE(-1, writer);
  ::close(writer);
  ::close(reader);
}

// An open that would block (EAGAIN): opening a file for writing while this
// process holds a read lease on it. With a time-out above zero that is
// reported as ETIMEDOUT. Leases are process state, so a child does it.
TEST_F(QEL_Handle_Timed_Open, WouldBlockBecomesTimedOut) {
  const std::string path = dir_.file("leased");
  const int fd = ::open(path.c_str(), O_CREAT | O_RDONLY, 0600);
  ASSERT_NE(-1, fd);
  ::close(fd);
  const pid_t pid = qel_test::spawn([&] {
    ::signal(SIGIO, SIG_IGN);
    const int holder = ::open(path.c_str(), O_RDONLY);
    if (holder == -1 || ::fcntl(holder, F_SETLEASE, F_RDLCK) == -1)
      return 77; // no leases here
    QEL_Time_Value zero = QEL_Time_Value::zero;
    QEL_Time_Value one_second(1);
    errno = 0;
    if (QEL::handle_timed_open(&zero, path.c_str(), O_WRONLY) != -1 ||
        errno != EAGAIN)
      return 1;
    errno = 0;
    if (QEL::handle_timed_open(&one_second, path.c_str(), O_WRONLY) != -1 ||
        errno != ETIMEDOUT)
      return 2;
    return 0;
  });
  const int status = qel_test::wait_child(pid);
  if (status == 77)
    GTEST_SKIP() << "file leases are not available";
  EXPECT_EQ(0, status);
}

} // namespace
