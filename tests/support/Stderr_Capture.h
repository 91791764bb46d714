#ifndef QEL_TEST_SUPPORT_STDERR_CAPTURE_H
#define QEL_TEST_SUPPORT_STDERR_CAPTURE_H

// What a piece of code writes to standard error, caught in a forked child
// so that the exact text of log lines can be compared.

#include <string>
#include <unistd.h>

#include "support/Child_Process.h"

namespace qel_test {

// Runs body() (returning an int) in a child whose standard error goes into
// a pipe; gives everything the child wrote there. The child's exit status
// (its result, or 128 + signal) goes to `status` when given.
template <typename F> std::string stderr_of(F body, int *status = nullptr) {
  int fd[2];
  if (::pipe(fd) != 0)
    return "<pipe failed>";
  const pid_t pid = spawn([&] {
    ::close(fd[0]);
    ::dup2(fd[1], STDERR_FILENO);
    ::close(fd[1]);
    return body();
  });
  ::close(fd[1]);
  const std::string out = read_all(fd[0]);
  ::close(fd[0]);
  const int result = pid == -1 ? -1 : wait_child(pid);
  if (status != nullptr)
    *status = result;
  return out;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_STDERR_CAPTURE_H
