#ifndef QEL_TEST_SUPPORT_THREAD_END_H
#define QEL_TEST_SUPPORT_THREAD_END_H

// A detached thread cannot be joined, yet a test must not end while one is
// still tearing down (its thread-specific objects would be reported as
// leaks at exit): the test records the thread's kernel id and waits for the
// kernel to list it no more.

#include <chrono>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace qel_test {

// The kernel's id of the calling thread.
inline pid_t kernel_thread_id() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Waits (generously) until thread `tid` of this process has ended; false
// when it is still there after the wait.
inline bool wait_for_thread_end(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::access(path.c_str(), F_OK) == 0) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::yield();
  }
  return true;
}

} // namespace qel_test

#endif
