#ifndef ZOT_TEST_SUPPORT_GATE_SERVANT_H
#define ZOT_TEST_SUPPORT_GATE_SERVANT_H

// A servant for requests dispatched straight to the object adapter: each
// call runs a test's action, then, when gated, waits at a gate the test
// opens.

#include <condition_variable>
#include <functional>
#include <mutex>

#include "support/Map_Servant.h"

namespace zot_test {

class Gate_Servant : public Map_Servant {
public:
  void _dispatch(ZOT_ServerRequest &, void *) override {
    if (action)
      action();
    if (!gated)
      return;
    std::unique_lock<std::mutex> lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_entered(int calls) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= calls; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  std::function<void()> action;
  bool gated = false;

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_GATE_SERVANT_H
