#ifndef QEL_TEST_SUPPORT_ARRIVALS_H
#define QEL_TEST_SUPPORT_ARRIVALS_H

// Events that threads report and another thread waits for: how a test
// knows that a thread has reached a point (or lets a parked thread go on)
// without sleeping. Waits give up after a generous safety limit, so a
// broken test fails instead of hanging.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qel_test {

class Arrivals {
public:
  void arrive() {
    std::lock_guard<std::mutex> guard(lock_);
    ++count_;
    changed_.notify_all();
  }

  // True once `n` arrivals have been counted; false at the safety limit.
  bool wait_for(int n, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return count_ >= n; });
  }

  int count() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_ARRIVALS_H
