// The proactor facade's event loop: every thread leaves when the loop is
// ended, even when one round takes all the wake-ups; an ended loop stays
// ended; the timed loop; hooks; the process-wide instance.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/POSIX_Proactor.h"
#include "qel/Proactor.h"
#include "qel/Time_Value.h"
#include "support/Child_Process.h"

namespace {

// A POSIX proactor without AIO: posted results wait in a queue, and one
// round of handle_events takes every result queued by then. A round can
// also be made to fail.
class Queue_Proactor : public QEL_POSIX_Proactor {
public:
  // Takes over the pointer: a round hands it to application_specific_code, or the destructor
  // deletes it. notify_all wakes every untimed and timed waiter, but the first to get the mutex
  // empties the queue.
  int post_completion(QEL_POSIX_Asynch_Result *result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(result);
    ready_.notify_all();
    return 0;
  }
  int start_aio(QEL_POSIX_Asynch_Result *, int) override {
    errno = ENOTSUP;
    return -1;
  }
  int cancel_aio(int) override { return 1; }

  int handle_events() override {
    std::deque<QEL_POSIX_Asynch_Result *> taken;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++rounds_;
      // Checked before the wait, so a pending failure returns at once even when results are
      // queued; they stay there for a later round. Failed rounds count in rounds_ too.
      if (failures_ > 0) {
        --failures_;
        errno = EIO;
        return -1;
      }
      // Raised under the mutex that only the wait below releases, so once await_waiting sees the
      // count, those threads are really waiting and a post cannot slip past them.
      ++waiting_;
      changed_.notify_all();
      // The predicate is tested again after each wake-up. With four waiters and four results
      // posted together, one thread may take all four; the other three find the queue empty and
      // sleep on until something more is posted.
      ready_.wait(lock, [this] { return !queue_.empty(); });
      --waiting_;
      taken.swap(queue_);
    }
    // Dispatched after the lock is gone: a completion that posts again would otherwise lock the
    // non-recursive mutex twice.
    for (QEL_POSIX_Asynch_Result *result : taken)
      application_specific_code(result, 0, nullptr, 0);
    return 1;
  }
  // Unlike the untimed round, this one ignores failures_ and does not count in waiting_, so
  // fail_next and await_waiting concern untimed rounds only.
  int handle_events(QEL_Time_Value &wait_time) override {
    std::deque<QEL_POSIX_Asynch_Result *> taken;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++rounds_;
      ready_.wait_for(lock, std::chrono::milliseconds(wait_time.msec64()),
                      [this] { return !queue_.empty(); });
      taken.swap(queue_);
    }
    // The whole wait counts as used even if results came early, so a following round with the same
    // variable only polls.
    wait_time = QEL_Time_Value::zero;
    for (QEL_POSIX_Asynch_Result *result : taken)
      application_specific_code(result, 0, nullptr, 0);
    // The dispatched pointers are still in the deque, so it is empty only if the wait timed out.
    // They are not dereferenced again here.
    return taken.empty() ? 0 : 1;
  }

  // Blocks until `n` threads wait in handle_events.
  bool await_waiting(int n) {
    // Gives up after 60 seconds and returns false, so a thread that never arrives fails the test
    // instead of hanging it here.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60),
                             [&] { return waiting_ >= n; });
  }
  void fail_next(int rounds) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_ = rounds;
  }
  int rounds() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rounds_;
  }
  size_t queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

  // Only results no round has taken are left here; taken ones were swapped out of the queue, so
  // none is deleted twice.
  ~Queue_Proactor() override {
    for (QEL_POSIX_Asynch_Result *result : queue_)
      delete result;
  }

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable changed_;
  std::deque<QEL_POSIX_Asynch_Result *> queue_;
  int waiting_ = 0;
  int failures_ = 0;
  int rounds_ = 0;
};

// Members are initialized in declaration order, so impl must stay above proactor, which is built
// from it. Tests use impl to look behind the facade and do not delete it.
struct Facade {
  Queue_Proactor *impl = new Queue_Proactor;
  QEL_Proactor proactor{impl, true};
};

TEST(Proactor_Event_Loop, four_threads_all_return_after_one_end) {
  Facade f;
  std::vector<std::future<int>> runs;
  for (int i = 0; i < 4; ++i)
    runs.push_back(std::async(std::launch::async, [&] {
      return f.proactor.proactor_run_event_loop();
    }));
  // All four must be inside a round first. A thread that came after the end would return 0 without
  // a round, not the 1 expected below.
  ASSERT_TRUE(f.impl->await_waiting(4));

  EXPECT_EQ(0, f.proactor.proactor_end_event_loop());
  for (std::future<int> &run : runs) {
    ASSERT_EQ(std::future_status::ready,
              run.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ(1, run.get());
  }
  EXPECT_EQ(1, f.proactor.proactor_event_loop_done());
}

TEST(Proactor_Event_Loop, end_before_run_holds_until_reset) {
  Facade f;
  EXPECT_EQ(0, f.proactor.proactor_end_event_loop());
  EXPECT_EQ(0u, f.impl->queued()); // nobody to wake: nothing posted
  EXPECT_EQ(0, f.proactor.proactor_run_event_loop());
  QEL_Time_Value wait(5);
  EXPECT_EQ(0, f.proactor.proactor_run_event_loop(wait));
  // Neither the untimed nor the timed run reached handle_events. A round of the untimed one would
  // have blocked for good on the empty queue.
  EXPECT_EQ(0, f.impl->rounds());

  EXPECT_EQ(0, f.proactor.proactor_reset_event_loop());
  EXPECT_EQ(0, f.proactor.proactor_event_loop_done());
  f.proactor.proactor_post_wakeup_completions(1);
  QEL_Time_Value short_wait(0, 1000);
  EXPECT_EQ(0, f.proactor.proactor_run_event_loop(short_wait));
  EXPECT_EQ(2, f.impl->rounds()); // one wake-up, then an empty round
}

TEST(Proactor_Event_Loop, zero_timed_loop_returns_at_once_uncounted) {
  Facade f;
  QEL_Time_Value zero = QEL_Time_Value::zero;
  EXPECT_EQ(0, f.proactor.proactor_run_event_loop(zero));
  EXPECT_EQ(0, f.impl->rounds());
  // Not counted: ending now has no thread to wake.
  EXPECT_EQ(0, f.proactor.proactor_end_event_loop());
  EXPECT_EQ(0u, f.impl->queued());
}

int hook_calls = 0;
// A plain function has nowhere to keep state, hence the global count, which the test sets to zero
// before its run.
int end_on_third_call(QEL_Proactor *proactor) {
  if (++hook_calls == 3)
    proactor->proactor_end_event_loop();
  return 1;
}

TEST(Proactor_Event_Loop, hook_keeps_the_loop_going_after_failure) {
  Facade f;
  f.impl->fail_next(3);
  hook_calls = 0;
  // Rounds one to three each fail and call the hook. Its 1 keeps the loop going twice; the third
  // call ends the loop, and the last round's -1 is the result.
  EXPECT_EQ(-1, f.proactor.proactor_run_event_loop(end_on_third_call));
  EXPECT_EQ(3, hook_calls);
  EXPECT_EQ(3, f.impl->rounds());

  // Without a hook the first failure ends the loop.
  f.proactor.proactor_reset_event_loop();
  f.impl->fail_next(2);
  EXPECT_EQ(-1, f.proactor.proactor_run_event_loop());
  // Three rounds from the first run plus one now; the second of the two failures asked for is
  // never used.
  EXPECT_EQ(4, f.impl->rounds());
}

TEST(Proactor_Event_Loop, timed_loop_stops_when_a_round_dispatches_nothing) {
  Facade f;
  f.proactor.proactor_post_wakeup_completions(2);
  QEL_Time_Value wait(0, 20000);
  // Round one takes both wake-ups, returns 1 and sets the wait to zero; round two finds nothing
  // and returns 0, which is the loop's result.
  EXPECT_EQ(0, f.proactor.proactor_run_event_loop(wait));
  EXPECT_EQ(2, f.impl->rounds());
  EXPECT_EQ(QEL_Time_Value::zero, wait);
}

TEST(Proactor_Facade, forwards_and_owns_its_implementation) {
  Facade f;
  EXPECT_EQ(f.impl, f.proactor.implementation());
  errno = 0;
  EXPECT_EQ(0u, f.proactor.number_of_threads());
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(-1, f.proactor.get_handle());
  EXPECT_EQ(0, f.proactor.register_handle(3, nullptr));
  EXPECT_EQ(0, f.proactor.wake_up_dispatch_threads());
  EXPECT_EQ(0, f.proactor.close_dispatch_threads(1));
  EXPECT_STREQ("QEL_Proactor", QEL_Proactor::name());
  EXPECT_STREQ("QEL", QEL_Proactor::dll_name());
  EXPECT_EQ(0, QEL_Proactor::check_reconfiguration(&f.proactor));
}

TEST(Proactor_Facade, instance_from_eight_threads_is_one_facade) {
  // A child process keeps the process-wide instance out of the other tests and lets the threads
  // race for its first creation.
  EXPECT_EQ(0, qel_test::run_in_child([] {
              QEL_Proactor *got[8] = {};
              std::vector<std::thread> callers;
              for (QEL_Proactor *&slot : got)
                callers.emplace_back(
                    [&slot] { slot = QEL_Proactor::instance(); });
              for (std::thread &caller : callers)
                caller.join();
              // Each thread wrote only its own slot and has been joined, so the array is read
              // without a lock.
              const std::set<QEL_Proactor *> seen(got, got + 8);
              QEL_CHILD_CHECK(seen.size() == 1);
              QEL_CHILD_CHECK(*seen.begin() != nullptr);
              QEL_CHILD_CHECK(*seen.begin() == QEL_Proactor::instance());
              return 0;
            }));
}

TEST(Proactor_Facade, process_wide_instance_goes_at_exit) {
  // Closed by the framework repository when the process exits: its pseudo
  // task's thread is joined, its notify read ended; nothing hangs.
  EXPECT_EQ(
      7, qel_test::run_in_child([] {
        QEL_CHILD_CHECK(QEL_Proactor::instance() != nullptr);
        QEL_CHILD_CHECK(
            QEL_Proactor::instance()->proactor_post_wakeup_completions(2) == 0);
        // Status 7 can come only from this exit, so a failed check or a crash during the exit
        // clean-up shows as a different status.
        std::exit(7);
        return 0;
      }));
}

TEST(Proactor_Facade, installed_instance_hands_back_the_previous_one) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              QEL_Proactor *const first = QEL_Proactor::instance();
              QEL_CHILD_CHECK(first != nullptr);
              QEL_Proactor *const mine =
                  new QEL_Proactor(new Queue_Proactor, true);
              QEL_CHILD_CHECK(QEL_Proactor::instance(mine, true) == first);
              delete first; // the caller's now
              QEL_CHILD_CHECK(QEL_Proactor::instance() == mine);
              QEL_Proactor::close_singleton();
              // Installing a null pointer returns the one held before, so this shows that
              // close_singleton cleared it. A plain instance() would create a new one.
              QEL_CHILD_CHECK(QEL_Proactor::instance(nullptr) == nullptr);
              return 0;
            }));
}

} // namespace
