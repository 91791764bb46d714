#ifndef QEL_TEST_SUPPORT_LATCH_REACTOR_IMPL_H
#define QEL_TEST_SUPPORT_LATCH_REACTOR_IMPL_H

// A reactor implementation whose event-loop passes a test lets through one
// by one: a pass with time left blocks until the test opens it, a pass
// with no time left returns at once (nothing ready). A hook runs inside
// every pass, where a real reactor would dispatch. Safe from any thread;
// everything else is the recording fake's.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "support/Recording_Reactor_Impl.h"

namespace qel_test {

class Latch_Reactor_Impl : public Recording_Reactor_Impl {
public:
  // Runs inside each pass, before it returns (no lock of the fake held).
  std::function<void()> on_pass;

  int handle_events(QEL_Time_Value *tv) override {
    std::unique_lock<std::mutex> lock(mutex_);
    const int mine = entered_++;
    changed_.notify_all();
    if (tv == nullptr || *tv != QEL_Time_Value::zero) {
      changed_.wait(lock, [&] { return opened_ > mine || failing_; });
      if (failing_)
        return -1;
    }
    const std::function<void()> hook = on_pass;
    lock.unlock();
    if (hook)
      hook();
    return tv == nullptr || *tv != QEL_Time_Value::zero ? 1 : 0;
  }
  int handle_events(QEL_Time_Value &tv) override { return handle_events(&tv); }

  int owner(QEL_thread_t, QEL_thread_t *) override { return 0; }
  int owner(QEL_thread_t *) override { return 0; }
  int deactivated() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return deactivated_;
  }
  void deactivate(int do_stop) override {
    std::lock_guard<std::mutex> lock(mutex_);
    deactivated_ = do_stop;
    deactivations_.push_back(do_stop);
  }
  int notify(QEL_Event_Handler *, unsigned long mask,
             QEL_Time_Value *) override {
    std::lock_guard<std::mutex> lock(mutex_);
    notified_masks_.push_back(mask);
    return 0;
  }

  // Lets the next blocked (or future) pass end.
  void open_pass() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++opened_;
    changed_.notify_all();
  }
  // Every blocked and future pass fails (-1), ending a leader's loop.
  void fail_passes() {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_ = true;
    changed_.notify_all();
  }
  // Waits (generously: only a hang ends it) until `n` passes have begun.
  bool wait_entered(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return entered_ >= n; });
  }
  int entered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entered_;
  }
  std::vector<int> deactivations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deactivations_;
  }
  std::vector<unsigned long> notified_masks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notified_masks_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  int opened_ = 0;
  bool failing_ = false;
  int deactivated_ = 0;
  std::vector<int> deactivations_;
  std::vector<unsigned long> notified_masks_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_LATCH_REACTOR_IMPL_H
