#include "qel/Pipe.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Log_Macros.h"
#include "qel/Log_Msg.h"
#include "qel/QEL.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/Socket_Pair.h"

namespace {

std::string read_some(int handle, size_t length) {
  std::string out(length, '\0');
  const ssize_t n = ::read(handle, &out[0], length);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

bool is_open(int handle) {
  return ::fcntl(handle, F_GETFD) != -1;
}

int socket_option(int handle, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  ::getsockopt(handle, SOL_SOCKET, option, &value, &length);
  return value;
}

TEST(QEL_Pipe, OpenGivesTwoConnectedEndsThatWorkBothWays) {
  QEL_Pipe pipe;
  EXPECT_EQ(-1, pipe.read_handle());
  EXPECT_EQ(-1, pipe.write_handle());
  ASSERT_EQ(0, pipe.open());
  ASSERT_NE(-1, pipe.read_handle());
  ASSERT_NE(-1, pipe.write_handle());

  ASSERT_EQ(5, ::write(pipe.write_handle(), "hello", 5));
  EXPECT_EQ("hello", read_some(pipe.read_handle(), 16));
  ASSERT_EQ(4, ::write(pipe.read_handle(), "back", 4));
  EXPECT_EQ("back", read_some(pipe.write_handle(), 16));

  // Both ends blocking and inherited by programs the process runs.
  for (int handle : {pipe.read_handle(), pipe.write_handle()}) {
    EXPECT_EQ(0, ::fcntl(handle, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(0, ::fcntl(handle, F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_EQ(0, pipe.close());
}

// The size is asked for on the read end's receive and the write end's send
// buffer; a small one shows as smaller than what an untouched pair has.
TEST(QEL_Pipe, OpenSetsTheBufferSizes) {
  int default_rcv, default_snd;
  {
    qel_test::Socket_Pair plain;
    ASSERT_TRUE(plain.ok());
    default_rcv = socket_option(plain[0], SO_RCVBUF);
    default_snd = socket_option(plain[1], SO_SNDBUF);
  }

  QEL_Pipe pipe;
  ASSERT_EQ(0, pipe.open(4096));
  EXPECT_LT(socket_option(pipe.read_handle(), SO_RCVBUF), default_rcv);
  EXPECT_LT(socket_option(pipe.write_handle(), SO_SNDBUF), default_snd);
  EXPECT_EQ(default_snd, socket_option(pipe.read_handle(), SO_SNDBUF));
  pipe.close();
}

TEST(QEL_Pipe, ArrayFormsHandOutTheEnds) {
  int handles[2] = {-1, -1};
  QEL_Pipe made(handles);
  EXPECT_EQ(made.read_handle(), handles[0]);
  EXPECT_EQ(made.write_handle(), handles[1]);
  EXPECT_NE(-1, handles[0]);

  int more[2] = {-1, -1};
  QEL_Pipe opened;
  ASSERT_EQ(0, opened.open(more));
  EXPECT_EQ(opened.read_handle(), more[0]);
  EXPECT_EQ(opened.write_handle(), more[1]);

  // A pipe of adopted handles uses them as they are.
  QEL_Pipe adopted(more[0], handles[1]);
  ASSERT_EQ(3, ::write(adopted.write_handle(), "abc", 3));
  EXPECT_EQ("abc", read_some(made.read_handle(), 8));

  made.close();
  opened.close();
}

TEST(QEL_Pipe, CloseClosesEachEndOnce) {
  QEL_Pipe pipe;
  EXPECT_EQ(0, pipe.close()); // never opened
  ASSERT_EQ(0, pipe.open());
  const int read_end = pipe.read_handle();
  const int write_end = pipe.write_handle();

  // A copy shares the handles; its end closes nothing.
  {
    QEL_Pipe copy = pipe;
    EXPECT_EQ(read_end, copy.read_handle());
  }
  EXPECT_TRUE(is_open(read_end));

  EXPECT_EQ(0, pipe.close_read());
  EXPECT_EQ(-1, pipe.read_handle());
  EXPECT_FALSE(is_open(read_end));
  EXPECT_TRUE(is_open(write_end));
  EXPECT_EQ(0, pipe.close_read());
  EXPECT_EQ(0, pipe.close());
  EXPECT_EQ(-1, pipe.write_handle());
  EXPECT_FALSE(is_open(write_end));
  EXPECT_EQ(0, pipe.close());

  // close() reports a failed close (the handle was not open), and still
  // forgets the handle.
  QEL_Pipe stale(read_end, write_end);
  EXPECT_NE(0, stale.close());
  EXPECT_EQ(-1, stale.read_handle());
  EXPECT_EQ(-1, stale.write_handle());
}

TEST(QEL_Pipe, SendGathersAndRecvScatters) {
  QEL_Pipe pipe;
  ASSERT_EQ(0, pipe.open());
  const char first[] = "head-";
  const char second[] = "tail";
  EXPECT_EQ(9, pipe.send(4, first, size_t{5}, second, size_t{4}));

  char a[3];
  char b[6];
  EXPECT_EQ(9, pipe.recv(4, a, sizeof a, b, sizeof b));
  EXPECT_EQ("hea", std::string(a, 3));
  EXPECT_EQ("d-tail", std::string(b, 6));

  // An odd count leaves the last argument out; none is nothing to move.
  EXPECT_EQ(2, pipe.send(3, "xy", size_t{2}, "ignored"));
  EXPECT_EQ(0, pipe.send(0));
  EXPECT_EQ("xy", read_some(pipe.read_handle(), 8));

  errno = 0;
  EXPECT_EQ(-1, pipe.send(-2, "x", size_t{1}));
  EXPECT_EQ(EINVAL, errno);
  pipe.close();
}

// More buffers than the few kept on the stack.
TEST(QEL_Pipe, SendTakesManyBuffers) {
  QEL_Pipe pipe;
  ASSERT_EQ(0, pipe.open());
  const char text[40] = "abcdefghijklmnopqrstuvwxyz0123456789ABC";
  // 20 pairs: two characters each, one in the last.
  const char *t = text;
  const ssize_t sent = pipe.send(
      40, t, size_t{2}, t + 2, size_t{2}, t + 4, size_t{2}, t + 6, size_t{2},
      t + 8, size_t{2}, t + 10, size_t{2}, t + 12, size_t{2}, t + 14, size_t{2},
      t + 16, size_t{2}, t + 18, size_t{2}, t + 20, size_t{2}, t + 22,
      size_t{2}, t + 24, size_t{2}, t + 26, size_t{2}, t + 28, size_t{2},
      t + 30, size_t{2}, t + 32, size_t{2}, t + 34, size_t{2}, t + 36,
      size_t{2}, t + 38, size_t{1});
  EXPECT_EQ(39, sent);
  EXPECT_EQ(std::string(text, 39), read_some(pipe.read_handle(), 64));
  pipe.close();
}

// Without handles to spare the socket pair cannot be made: the failure is
// logged and the pipe stays closed. The limit is process-wide, so a child
// does it.
TEST(QEL_Pipe, FailedOpenIsLoggedAndLeavesThePipeClosed) {
  const pid_t pid = qel_test::spawn([] {
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    // One record while handles are plentiful: sanitizer builds need spare
    // handles for their checks the first time a record is made.
    QELIB_LOG(LM_ERROR, "%p\n", "warm-up");
    capture.texts.clear();
    capture.types.clear();

    rlimit saved;
    if (::getrlimit(RLIMIT_NOFILE, &saved) != 0)
      return 10;
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    if (::setrlimit(RLIMIT_NOFILE, &tight) != 0)
      return 10;
    QEL_Pipe pipe;
    errno = 0;
    const int result = pipe.open();
    const int error = errno;
    int handles[2] = {-7, -7};
    QEL_Pipe made(handles);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    if (result != -1 || error != EMFILE || !QEL::out_of_handles(error))
      return 11;
    if (pipe.read_handle() != -1 || pipe.write_handle() != -1 ||
        made.read_handle() != -1 || handles[0] != -7)
      return 12;
    const std::vector<std::string> expected_start = {
        "socketpair: ", "socketpair: ", "QEL_Pipe::QEL_Pipe"};
    if (capture.texts.size() != 3)
      return 13;
    for (size_t i = 0; i < 3; ++i)
      if (capture.texts[i].rfind(expected_start[i], 0) != 0 ||
          capture.types[i] != LM_ERROR)
        return 14;
    return capture.texts[2] == "QEL_Pipe::QEL_Pipe" ? 0 : 15;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

} // namespace
