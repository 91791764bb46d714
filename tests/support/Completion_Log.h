#ifndef QEL_TEST_SUPPORT_COMPLETION_LOG_H
#define QEL_TEST_SUPPORT_COMPLETION_LOG_H

// What a test handler's callbacks saw, one record per call, kept under a
// lock: callbacks run in the proactor's threads, the test reads in its own.

#include <cstddef>
#include <mutex>
#include <vector>

namespace qel_test {

template <class RECORD> class Completion_Log {
public:
  void push(const RECORD &record) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(record);
  }
  std::vector<RECORD> seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
  }

private:
  mutable std::mutex mutex_;
  std::vector<RECORD> seen_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_COMPLETION_LOG_H
