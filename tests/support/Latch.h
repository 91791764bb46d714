#ifndef QEL_TEST_SUPPORT_LATCH_H
#define QEL_TEST_SUPPORT_LATCH_H

// A count-down latch: threads of a test meet at a point without sleeping.
// A wait gives up after a generous time, so a test that is wrong fails
// instead of hanging.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qel_test {

class Latch {
public:
  explicit Latch(int count) : count_(count) {}
  Latch(const Latch &) = delete;
  Latch &operator=(const Latch &) = delete;

  void count_down() {
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ > 0 && --count_ == 0)
      reached_.notify_all();
  }
  // Whether the count reached 0 within `limit` (a minute unless a test
  // that reports a hang itself says less).
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> guard(lock_);
    return reached_.wait_for(guard, limit, [this] { return count_ == 0; });
  }
  int count() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
  }

private:
  std::mutex lock_;
  std::condition_variable reached_;
  int count_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_LATCH_H
