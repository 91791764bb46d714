#ifndef QEL_TEST_SUPPORT_CLOEXEC_PIPE_H
#define QEL_TEST_SUPPORT_CLOEXEC_PIPE_H

// A pipe for talking to programs a test starts: both ends are
// close-on-exec, so a program gets only the ends handed to it on purpose,
// and reading to the end of input means every writer has gone.

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace qel_test {

class Cloexec_Pipe {
public:
  Cloexec_Pipe() {
    if (::pipe2(fd_, O_CLOEXEC) != 0)
      fd_[0] = fd_[1] = -1;
  }
  ~Cloexec_Pipe() {
    close_read();
    close_write();
  }
  Cloexec_Pipe(const Cloexec_Pipe &) = delete;
  Cloexec_Pipe &operator=(const Cloexec_Pipe &) = delete;

  int read_end() const { return fd_[0]; }
  int write_end() const { return fd_[1]; }
  void close_read() { close_end(fd_[0]); }
  void close_write() { close_end(fd_[1]); }

  // Everything written until no writer is left.
  std::string drain() {
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd_[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<size_t>(n));
    return out;
  }

private:
  static void close_end(int &fd) {
    if (fd != -1)
      ::close(fd);
    fd = -1;
  }

  int fd_[2];
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_CLOEXEC_PIPE_H
