#ifndef QEL_TEST_SUPPORT_EVENTUALLY_H
#define QEL_TEST_SUPPORT_EVENTUALLY_H

// Polling for a state that no callback reports (a server's transport
// paused, a thread sitting in a system call): only a hang fails, so the
// time allowed is generous.

#include <chrono>
#include <thread>

namespace qel_test {

// Whether `condition` comes true within `limit`; polled, yielding between
// looks.
template <class CONDITION>
bool eventually(CONDITION condition,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::yield();
  }
  return true;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_EVENTUALLY_H
