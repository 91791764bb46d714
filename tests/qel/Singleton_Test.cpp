/*
 * Checks that the singleton templates leave one object when threads race to create it, build a new
 * one after close(), and are destroyed at process exit only in the managed form. Threads are
 * released together by race(), while Probe counts constructions and live objects separately for
 * each tag, so tests do not disturb each other's figures. The exit test runs in a child that
 * reports its destructor calls over a channel, which the parent reads in order.
 */
#include "qel/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "qel/Mutex.h"
#include "qel/Null_Mutex.h"
#include "qel/RW_Thread_Mutex.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Thread_Mutex.h"
#include "support/Child_Process.h"

namespace {

using namespace qel_test;

// Runs f(i) on n threads that all start at once.
template <class F> void race(int n, F f) {
  // Each thread counts itself in and then spins on `go`, which is set only when all n have
  // arrived. Without this, early threads could finish before later ones exist and nothing would
  // race.
  std::atomic<int> waiting{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    // `i` is captured by value because the loop goes on changing it; the other captures are
    // references, valid because every thread is joined before the function returns.
    threads.emplace_back([&, i] {
      ++waiting;
      while (!go.load())
        std::this_thread::yield();
      f(i);
    });
  }
  while (waiting.load() != n)
    std::this_thread::yield();
  go = true;
  for (std::thread &t : threads)
    t.join();
}

// Counts constructions and live objects; the constructor dawdles so that
// creators that are not kept apart overlap.
template <class Tag> struct Probe {
  static inline std::atomic<int> constructed{0};
  static inline std::atomic<int> live{0};
  Probe() {
    ++constructed;
    ++live;
    for (int i = 0; i < 200; ++i)
      std::this_thread::yield();
  }
  ~Probe() { --live; }
};

template <class LOCK> class Singleton_Lock_Kinds : public ::testing::Test {};
using Lock_Kinds =
    ::testing::Types<QEL_Recursive_Thread_Mutex, QEL_RW_Thread_Mutex,
                     QEL_Thread_Mutex, QEL_Mutex>;
TYPED_TEST_SUITE(Singleton_Lock_Kinds, Lock_Kinds);

TYPED_TEST(Singleton_Lock_Kinds,
           RacingThreadsBuildOneObjectAndCloseStartsAgain) {
  using T = Probe<TypeParam>;
  using S = QEL_Singleton<T, TypeParam>;
  // The counters are static and outlive a single run of the test, so later checks use the
  // difference from this starting value.
  const int before = T::constructed.load();
  constexpr int n = 16;
  std::vector<T *> seen(n, nullptr);
  // Each thread writes its own element, so the vector needs no lock.
  race(n, [&](int i) { seen[i] = S::instance(); });

  ASSERT_NE(nullptr, seen[0]);
  for (T *p : seen)
    EXPECT_EQ(seen[0], p);
  EXPECT_EQ(before + 1, T::constructed.load());
  EXPECT_EQ(1, T::live.load());

  S::close();
  EXPECT_EQ(0, T::live.load());
  ASSERT_NE(nullptr, S::instance());
  EXPECT_EQ(before + 2, T::constructed.load());
  EXPECT_EQ(1, T::live.load());
  S::close();
  // Closing twice must do nothing the second time; a second delete would take the live count to
  // -1.
  S::close();
  EXPECT_EQ(0, T::live.load());
}

struct Null_Tag {};

TEST(Singleton, NullMutexStillLeavesOneObject) {
  using T = Probe<Null_Tag>;
  using S = QEL_Singleton<T, QEL_Null_Mutex>;
  constexpr int n = 16;
  std::vector<T *> seen(n, nullptr);
  race(n, [&](int i) { seen[i] = S::instance(); });

  ASSERT_NE(nullptr, seen[0]);
  for (T *p : seen)
    EXPECT_EQ(seen[0], p);
  // Without a real lock several threads may each construct an object, so the number constructed is
  // not checked; what counts is that just one is left alive and every thread got that one.
  EXPECT_EQ(1, T::live.load());
  S::close();
  EXPECT_EQ(0, T::live.load());
}

// Creating one recursive-lock singleton from the constructor of another
// re-enters the shared singleton lock.
struct Inner {
  int value = 7;
};
struct Outer {
  Inner *inner = QEL_Singleton<Inner, QEL_Recursive_Thread_Mutex>::instance();
};

// Outer's member initializer runs while its own instance() call is still creating it, so the same
// thread takes the lock twice. A lock that is not recursive would deadlock here.
TEST(Singleton, ConstructorMayCreateAnotherSingletonOfItsLockKind) {
  Outer *outer = QEL_Singleton<Outer, QEL_Recursive_Thread_Mutex>::instance();
  ASSERT_NE(nullptr, outer);
  ASSERT_NE(nullptr, outer->inner);
  EXPECT_EQ(7, outer->inner->value);
  QEL_Singleton<Outer, QEL_Recursive_Thread_Mutex>::close();
  QEL_Singleton<Inner, QEL_Recursive_Thread_Mutex>::close();
}

struct Unmanaged_Tag {};

TEST(Unmanaged_Singleton, RacingThreadsBuildOneObjectAndCloseStartsAgain) {
  using T = Probe<Unmanaged_Tag>;
  using S = QEL_Unmanaged_Singleton<T, QEL_Recursive_Thread_Mutex>;
  const int before = T::constructed.load();
  std::vector<T *> seen(8, nullptr);
  race(8, [&](int i) { seen[i] = S::instance(); });
  for (T *p : seen)
    EXPECT_EQ(seen[0], p);
  EXPECT_EQ(before + 1, T::constructed.load());
  S::close();
  EXPECT_EQ(0, T::live.load());
  ASSERT_NE(nullptr, S::instance());
  EXPECT_EQ(before + 2, T::constructed.load());
  S::close();
}

// The child's report channel, reachable from destructors run by exit().
Channel *exit_channel = nullptr;
enum Exit_Event { MAIN_RETURNS = 1, MANAGED_GONE = 2, UNMANAGED_GONE = 3 };

struct Managed_Probe {
  ~Managed_Probe() { exit_channel->put(MANAGED_GONE); }
};
struct Unmanaged_Probe {
  ~Unmanaged_Probe() { exit_channel->put(UNMANAGED_GONE); }
};

TEST(Singleton, ManagedSingletonIsDestroyedOnceAtExitAndUnmanagedNever) {
  Channel channel;
  const pid_t pid = spawn([&] {
    channel.close_read();
    // The channel lives on this stack, yet the exit-time destructors can still use it because
    // std::exit does not unwind the stack.
    exit_channel = &channel;
    using Managed = QEL_Singleton<Managed_Probe, QEL_Recursive_Thread_Mutex>;
    using Unmanaged =
        QEL_Unmanaged_Singleton<Unmanaged_Probe, QEL_Thread_Mutex>;
    if (Managed::instance() == nullptr || Unmanaged::instance() == nullptr)
      return 1;
    // A closed singleton must not stay registered: its hook would run on a
    // deleted object at exit.
    Managed::close();
    if (Managed::instance() == nullptr)
      return 1;
    channel.put(MAIN_RETURNS);
    std::exit(0);
  });
  ASSERT_NE(-1, pid);
  // The parent gives up its own write end, so that reading past the child's last report yields
  // no_value instead of waiting.
  channel.close_write();

  // The first report comes from the explicit close() and the third from the second object,
  // destroyed during exit. The end of data after that shows that nothing was destroyed twice and
  // the unmanaged object not at all.
  EXPECT_EQ(MANAGED_GONE, channel.get());
  EXPECT_EQ(MAIN_RETURNS, channel.get());
  EXPECT_EQ(MANAGED_GONE, channel.get());
  EXPECT_EQ(Channel::no_value, channel.get());
  EXPECT_EQ(0, wait_child(pid));
}

} // namespace
