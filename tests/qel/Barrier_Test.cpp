#include "qel/Barrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "qel/Guard_T.h"

namespace {

// A barrier that can tell how many threads are blocked in the current
// meeting, so a test knows the waiters are inside wait() without sleeping.
class Watched_Barrier : public QEL_Barrier {
public:
  explicit Watched_Barrier(unsigned int count) : QEL_Barrier(count) {}

  unsigned int waiting() {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    QEL_Sub_Barrier *sbp = sub_barrier_[current_generation_];
    return sbp == nullptr ? 0 : count_ - sbp->running_threads_;
  }

  // Spins until n threads wait; false after a generous safety limit.
  bool await_waiters(unsigned int n) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waiting() != n) {
      if (std::chrono::steady_clock::now() > limit)
        return false;
      std::this_thread::yield();
    }
    return true;
  }
};

struct Outcome {
  int result = 0;
  int error = 0;
  bool saw_third = false;
};

TEST(Barrier, TwoWaitersBlockUntilTheThirdArrivesRepeatedly) {
  Watched_Barrier barrier(3);
  for (int meeting = 0; meeting < 2; ++meeting) {
    SCOPED_TRACE(meeting);
    std::atomic<bool> third_called(false);
    Outcome outcomes[2];
    std::vector<std::thread> waiters;
    for (Outcome &o : outcomes)
      waiters.emplace_back([&] {
        o.result = barrier.wait();
        o.saw_third = third_called.load();
      });

    ASSERT_TRUE(barrier.await_waiters(2));
    third_called.store(true);
    EXPECT_EQ(barrier.wait(), 0);
    for (std::thread &t : waiters)
      t.join();
    for (const Outcome &o : outcomes) {
      EXPECT_EQ(o.result, 0);
      EXPECT_TRUE(o.saw_third) << "a waiter left before the third arrived";
    }
  }
}

TEST(Barrier, CountOfOneNeverBlocks) {
  QEL_Thread_Barrier barrier(1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(barrier.wait(), 0);
}

// Every thread must see each meeting complete (all arrivals counted) and
// the next not yet complete, across many meetings that alternate the two
// sub-barriers.
TEST(Barrier, ReusedAcrossManyMeetings) {
  const int threads = 4;
  const int meetings = 1000;
  QEL_Thread_Barrier barrier(threads);
  std::atomic<int> arrivals(0);
  std::atomic<int> failures(0);

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int m = 0; m < meetings; ++m) {
        arrivals.fetch_add(1);
        if (barrier.wait() != 0) {
          failures.fetch_add(1);
          return;
        }
        // Everyone has arrived for meeting m; at most the others (not this
        // thread) have arrived for meeting m + 1.
        int seen = arrivals.load();
        if (seen < threads * (m + 1) || seen > threads * (m + 1) + threads - 1)
          failures.fetch_add(1);
      }
    });
  for (std::thread &w : workers)
    w.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(arrivals.load(), threads * meetings);
}

TEST(Barrier, ShutdownReleasesWaitersAndStaysShut) {
  Watched_Barrier barrier(3);
  Outcome outcomes[2];
  std::vector<std::thread> waiters;
  for (Outcome &o : outcomes)
    waiters.emplace_back([&] {
      o.result = barrier.wait();
      o.error = errno;
    });

  ASSERT_TRUE(barrier.await_waiters(2));
  EXPECT_EQ(barrier.shutdown(), 0);
  for (std::thread &t : waiters)
    t.join();
  for (const Outcome &o : outcomes) {
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.error, ESHUTDOWN);
  }

  errno = 0;
  EXPECT_EQ(barrier.wait(), -1);
  EXPECT_EQ(errno, ESHUTDOWN);
  errno = 0;
  EXPECT_EQ(barrier.shutdown(), -1);
  EXPECT_EQ(errno, ESHUTDOWN);
}

} // namespace
