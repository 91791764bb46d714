#include "qel/TSS_T.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Counted {
  static inline std::atomic<int> live{0};
  Counted() { ++live; }
  ~Counted() { --live; }
  int value = 0;
};

class TSS : public ::testing::Test {
protected:
  void SetUp() override { Counted::live = 0; }
};

TEST_F(TSS, EachThreadHasItsOwnObjectDeletedWhenTheThreadEnds) {
  QEL_TSS<Counted> tss;
  constexpr int n = 8;
  std::vector<Counted *> seen(n, nullptr);
  std::vector<int> read_back(n, -1);
  // All threads hold their objects at once, so no address is reused.
  std::atomic<int> holding{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      seen[i] = tss.ts_get();
      tss->value = i;
      ++holding;
      while (holding.load() != n)
        std::this_thread::yield();
      // Same object on every use within the thread.
      read_back[i] = tss.ts_get() == seen[i] ? tss->value : -1;
    });
  }
  for (std::thread &t : threads)
    t.join();

  std::set<Counted *> distinct(seen.begin(), seen.end());
  EXPECT_EQ(static_cast<size_t>(n), distinct.size());
  EXPECT_EQ(0u, distinct.count(nullptr));
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(i, read_back[i]);
  // Every thread's object went with its thread.
  EXPECT_EQ(0, Counted::live.load());
}

TEST_F(TSS, DestructorDeletesOnlyTheCallersObject) {
  std::mutex m;
  std::condition_variable cv;
  bool made = false, holder_gone = false;
  Counted *others = nullptr;

  auto *tss = new QEL_TSS<Counted>;
  ASSERT_NE(nullptr, tss->ts_get());
  std::thread other([&] {
    std::unique_lock<std::mutex> lk(m);
    others = tss->ts_get();
    made = true;
    cv.notify_all();
    cv.wait(lk, [&] { return holder_gone; });
    // The key is gone, so this thread's object is no longer anyone's:
    // it is still alive, and deleting it is up to the thread.
    others->value = 42;
    delete others;
  });
  {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return made; });
  }
  ASSERT_NE(nullptr, others);
  EXPECT_EQ(2, Counted::live.load());
  delete tss;
  EXPECT_EQ(1, Counted::live.load());
  {
    std::lock_guard<std::mutex> lk(m);
    holder_gone = true;
  }
  cv.notify_all();
  other.join();
  EXPECT_EQ(0, Counted::live.load());
}

TEST_F(TSS, StoredValueIsTheThreadsUntilTheHolderGoes) {
  {
    QEL_TSS<Counted> tss;
    auto *mine = new Counted;
    ASSERT_EQ(0, tss.ts_value(mine));
    EXPECT_EQ(mine, tss.ts_get());
    EXPECT_EQ(1, Counted::live.load());
  }
  EXPECT_EQ(0, Counted::live.load());
}

struct Failing_TSS : QEL_TSS<Counted> {
  Counted *make_TSS_TYPE() override {
    errno = ENOMEM;
    return nullptr;
  }
};

TEST_F(TSS, FailedCreationGivesNullAndStoresNothing) {
  Failing_TSS tss;
  errno = 0;
  EXPECT_EQ(nullptr, tss.ts_get());
  EXPECT_EQ(ENOMEM, errno);
  // Nothing stored: the next use tries again.
  EXPECT_EQ(nullptr, tss.ts_get());
  EXPECT_EQ(0, Counted::live.load());
}

} // namespace
