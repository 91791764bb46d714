#ifndef QEL_TEST_SUPPORT_CHILD_PROCESS_H
#define QEL_TEST_SUPPORT_CHILD_PROCESS_H

// Running a piece of a test in a forked child and talking to it through a
// pipe, so cross-process behaviour is checked with real processes while
// every assertion stays in the parent.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qel_test {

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
  Channel(const Channel &) = delete;
  Channel &operator=(const Channel &) = delete;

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
// that hangs. An exception body() lets out ends the child with 125 (said on
// stderr) instead of unwinding into the test the child was forked from,
// which would go on in the child and clean up the parent's files. Gives
// the child's id, or -1 when fork failed.
template <typename F> pid_t spawn(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    int status = 125;
    try {
      status = body();
    } catch (const std::exception &e) {
      std::fprintf(stderr, "exception out of a child: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "exception out of a child\n");
    }
    ::_exit(status);
  }
  return pid;
}

// Whether the child has ended; it is left for wait_child to collect.
inline bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info,
                  WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Everything read from `fd` until its writers are gone (or it fails).
inline std::string read_all(int fd) {
  std::string out;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(n));
  return out;
}

// The child's exit status, or 128 + signal when a signal ended it.
inline int wait_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the program at `path` with `args` after its name, its standard
// output (and, with `with_errors`, its standard error) read until it ends;
// its exit status in `status` (-1 when it could not be started).
inline std::string run_program(const std::string &path,
                               std::vector<std::string> args, int &status,
                               bool with_errors = false) {
  int out[2];
  if (::pipe(out) != 0) {
    status = -1;
    return std::string();
  }
  // The argument vector is made before the fork: a child of a threaded
  // parent may only make async-signal-safe calls until it execs (under
  // ThreadSanitizer an allocation there can wait forever on a lock another
  // thread held at the fork).
  std::string name = path;
  std::vector<char *> argv;
  argv.push_back(&name[0]);
  for (std::string &a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const pid_t pid = spawn([&] {
    ::dup2(out[1], 1);
    if (with_errors)
      ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(argv[0], argv.data());
    return 127;
  });
  ::close(out[1]);
  const std::string text = read_all(out[0]);
  ::close(out[0]);
  status = pid == -1 ? -1 : wait_child(pid);
  return text;
}

// Runs body() in a child and gives its exit status (see wait_child), or -1
// when fork failed.
template <typename F> int run_in_child(F body) {
  const pid_t pid = spawn(body);
  return pid == -1 ? -1 : wait_child(pid);
}

// What `failures()` (a description of what went wrong, empty when nothing
// did) finds when it runs in a child: empty, or the child's exit status,
// its description having gone to the child's standard error.
template <typename F> std::string failures_in_child(F failures) {
  const int status = run_in_child([&] {
    const std::string failed = failures();
    if (!failed.empty())
      std::fprintf(stderr, "%s\n", failed.c_str());
    return failed.empty() ? 0 : 1;
  });
  return status == 0 ? std::string()
                     : "the child ended with status " + std::to_string(status);
}

// A lock attempt's result in a form a child can send: 1 when it failed with
// EBUSY, else the result itself (0 or -1).
inline int busy(int result) {
  return result == -1 && errno == EBUSY ? 1 : result;
}

} // namespace qel_test

// For the body of a forked child: a condition that does not hold is
// reported on standard error with its place and errno, and the body ends
// with 1, which the parent sees through wait_child.
#define QEL_CHILD_CHECK(condition)                                             \
  do {                                                                         \
    if (!(condition)) {                                                        \
      const int qel_child_errno_ = errno;                                      \
      std::fprintf(stderr, "%s:%d: child check failed: %s (errno %d: %s)\n",   \
                   __FILE__, __LINE__, #condition, qel_child_errno_,           \
                   std::strerror(qel_child_errno_));                           \
      return 1;                                                                \
    }                                                                          \
  } while (0)

#endif // QEL_TEST_SUPPORT_CHILD_PROCESS_H
