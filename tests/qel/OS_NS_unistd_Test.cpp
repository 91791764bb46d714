/*
 * Checks exact-length reads and writes, the host name, starting programs, and the exec calls that
 * are not supported. Transfers go through real pipes, with a thread or a child process where a
 * single flow of control would block or a signal setting must stay contained. Program starts are
 * judged by the exit status of the child.
 */
#include "qel/OS_NS_unistd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"

namespace {

// --- Exact transfers, host name, processes and positioned I/O ----------

// Both ends of a pipe, closed at the end of the test.
class Pipe {
public:
  // If pipe fails both ends are -1, which the tests check before use.
  Pipe() {
    if (::pipe(fd_) != 0)
      fd_[0] = fd_[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  int read_end() const { return fd_[0]; }
  int write_end() const { return fd_[1]; }
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

private:
  // Marking the end as closed lets a test close it early without the destructor closing it again,
  // by which time the number might belong to another file.
  void close_end(int i) {
    if (fd_[i] != -1)
      ::close(fd_[i]);
    fd_[i] = -1;
  }
  int fd_[2];
};

TEST(OS_NS_unistd, ReadNStopsWhenTheWriterCloses) {
  Pipe p;
  ASSERT_NE(-1, p.read_end());
  ASSERT_EQ(3, ::write(p.write_end(), "abc", 3));
  // With the write end still open, read_n would wait forever for the other seven bytes.
  p.close_write();
  char buf[10];
  size_t transferred = 99;
  // End of file gives 0 even though data arrived; only the transferred count tells that 3 bytes
  // are in the buffer.
  EXPECT_EQ(0, QEL_OS::read_n(p.read_end(), buf, sizeof buf, &transferred));
  EXPECT_EQ(3u, transferred);
  EXPECT_EQ(0, std::memcmp("abc", buf, 3));
}

// Far more than a pipe holds at once, so both loops go round many times.
TEST(OS_NS_unistd, ExactTransfersMoveEverything) {
  Pipe p;
  ASSERT_NE(-1, p.read_end());
  std::vector<char> sent(1 << 20), received(sent.size());
  // The pattern repeats only after 256 bytes, so most lost or shifted pieces show up in the
  // comparison.
  for (size_t i = 0; i < sent.size(); ++i)
    sent[i] = static_cast<char>(i * 7);
  ssize_t written = 0;
  size_t written_count = 0;
  // The writer needs its own thread: a megabyte does not fit in the pipe, so writing it all before
  // reading would block.
  std::thread writer([&] {
    written = QEL_OS::write_n(p.write_end(), sent.data(), sent.size(),
                              &written_count);
  });
  size_t read_count = 0;
  const ssize_t read = QEL_OS::read_n(p.read_end(), received.data(),
                                      received.size(), &read_count);
  writer.join();
  EXPECT_EQ(static_cast<ssize_t>(sent.size()), written);
  EXPECT_EQ(sent.size(), written_count);
  EXPECT_EQ(static_cast<ssize_t>(sent.size()), read);
  EXPECT_EQ(sent.size(), read_count);
  EXPECT_EQ(sent, received);
}

TEST(OS_NS_unistd, ExactTransferErrorsAreReturned) {
  Pipe p;
  ASSERT_NE(-1, p.read_end());
  // The number is saved first because write_end() gives -1 after the close.
  const int closed = p.write_end();
  p.close_write();
  size_t transferred = 99;
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::write_n(closed, "x", 1, &transferred));
  EXPECT_EQ(EBADF, errno);
  EXPECT_EQ(0u, transferred);
  // A writer whose reader is gone: EPIPE (in a child, which may ignore
  // SIGPIPE without changing this process).
  const pid_t child = qel_test::spawn([] {
    // The pipe is made inside the child, so no other process holds its read end and closing it
    // here leaves no reader.
    Pipe q;
    ::signal(SIGPIPE, SIG_IGN);
    q.close_read();
    size_t moved = 99;
    const ssize_t r = QEL_OS::write_n(q.write_end(), "xyz", 3, &moved);
    return r == -1 && errno == EPIPE && moved == 0 ? 0 : 1;
  });
  ASSERT_NE(-1, child);
  EXPECT_EQ(0, qel_test::wait_child(child));
}

TEST(OS_NS_unistd, HostnameIsTheNodeNameCutToFit) {
  struct utsname host;
  ASSERT_EQ(0, QEL_OS::uname(&host));
  char buf[256];
  ASSERT_EQ(0, QEL_OS::hostname(buf, sizeof buf));
  EXPECT_STREQ(host.nodename, buf);
  char small[3];
  ASSERT_EQ(0, QEL_OS::hostname(small, sizeof small));
  // Three bytes hold two characters and the terminator, and a cut name still counts as success.
  EXPECT_EQ(std::string(host.nodename).substr(0, 2), small);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::hostname(nullptr, 10));
  EXPECT_EQ(EINVAL, errno);
}

TEST(OS_NS_unistd, ForkExecRunsTheProgram) {
  char sh[] = "/bin/sh", dash_c[] = "-c", script[] = "exit 7";
  char *argv[] = {sh, dash_c, script, nullptr};
  const pid_t child = QEL_OS::fork_exec(argv);
  ASSERT_GT(child, 0);
  EXPECT_EQ(7, qel_test::wait_child(child));
}

TEST(OS_NS_unistd, ForkExecChildEndsWithTheErrnoOfAFailedStart) {
  char missing[] = "/nonexistent/program";
  char *argv[] = {missing, nullptr};
  const pid_t child = QEL_OS::fork_exec(argv);
  ASSERT_GT(child, 0);
  // The parent gets a valid process id even when the program cannot start; the failure appears
  // only as the child's exit status.
  EXPECT_EQ(ENOENT, qel_test::wait_child(child));
  char *empty[] = {nullptr};
  errno = 0;
  // An empty argument list is refused in the caller, with no child to wait for.
  EXPECT_EQ(-1, QEL_OS::fork_exec(empty));
  EXPECT_EQ(EINVAL, errno);
}

TEST(OS_NS_unistd, ExeclFamilyIsNotSupported) {
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::execl("/bin/true", "true", nullptr));
  EXPECT_EQ(EOPNOTSUPP, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::execle("/bin/true", "true", nullptr, nullptr));
  EXPECT_EQ(EOPNOTSUPP, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::execlp("true", "true", nullptr));
  EXPECT_EQ(EOPNOTSUPP, errno);
}

// --- End of exact transfers, host name, processes and positioned I/O ---

} // namespace
