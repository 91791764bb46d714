// The bound on the upcalls one thread stacks, on threads of known stack
// sizes: how much stack a thread has left, and which upcalls are admitted.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>

#include "support/Child_Process.h"
#include "support/Empty_Proc.h"
#include "support/Fresh_Process.h"
#include "support/Sanitizers.h"
#include "zot/server/Nested_Upcall_Bound.h"

namespace {

using ZOT::Nested_Upcall_Bound;

constexpr size_t kib = 1024;
// ThreadSanitizer's thread data takes some 400 KiB at the top of a
// thread's stack.
constexpr size_t scale = QEL_TEST_ASAN || QEL_TEST_TSAN ? 4 : 1;

// Runs `body` on a thread of `stack` octets and waits for it.
template <class F> bool on_thread_with_stack(size_t stack, F body) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0)
    return false;
  bool ok = ::pthread_attr_setstacksize(&attr, stack) == 0;
  pthread_t thread;
  ok = ok && ::pthread_create(
                 &thread, &attr,
                 [](void *f) -> void * {
                   (*static_cast<F *>(f))();
                   return nullptr;
                 },
                 &body) == 0;
  ::pthread_attr_destroy(&attr);
  return ok && ::pthread_join(thread, nullptr) == 0;
}

// Calls itself, each frame holding `frame` octets, until the thread has
// less than `left` octets of stack; then runs `at_bottom`.
template <class F>
__attribute__((noinline)) void descend(size_t left, F &at_bottom) {
  volatile char frame[2048];
  std::memset(const_cast<char *>(frame), 1, sizeof frame);
  if (Nested_Upcall_Bound::stack_left() < left)
    at_bottom();
  else
    descend(left, at_bottom);
  frame[0] = frame[1]; // not a tail call
}

// A thread's static thread data sits at the top of its stack (a lot of it
// under ThreadSanitizer): what is left is under the size asked for.
TEST(Nested_Upcall_Bound, StackLeftShrinksWithinTheThreadsStack) {
  const size_t stack = 1024 * 1024;
  size_t first = 0, deeper = 0;
  ASSERT_TRUE(on_thread_with_stack(stack, [&] {
    first = Nested_Upcall_Bound::stack_left();
    auto measure = [&] { deeper = Nested_Upcall_Bound::stack_left(); };
    descend(first - 64 * 1024, measure);
  }));
  EXPECT_LT(first, stack);
  EXPECT_GT(first, 128 * 1024u);
  EXPECT_LT(deeper, first - 64 * 1024);
  EXPECT_GT(deeper, first - 80 * 1024);
}

// The main thread's stack grows up to its limit: what is left is counted
// against that limit.
TEST(Nested_Upcall_Bound, MainThreadCountsItsLimit) {
  rlimit limit{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_STACK, &limit));
  const size_t left = Nested_Upcall_Bound::stack_left();
  EXPECT_GT(left, Nested_Upcall_Bound::margin);
  if (limit.rlim_cur != RLIM_INFINITY) {
    EXPECT_LE(left, limit.rlim_cur);
  }
}

// Past the margin a nested upcall is refused and leaves the depth as it
// was; the outermost one is admitted however little stack is left; once
// the thread has unwound, nested upcalls are admitted again.
TEST(Nested_Upcall_Bound, NestedUpcallsStopAtTheMargin) {
  const size_t stack = Nested_Upcall_Bound::margin + 1024 * 1024;
  bool outer_near_bottom = false, nested_near_bottom = true;
  int depth_after_refusal = -1;
  bool nested_with_room = false;
  int depth_at_end = -1;
  ASSERT_TRUE(on_thread_with_stack(stack, [&] {
    auto near_bottom = [&] {
      const Nested_Upcall_Bound outer;
      outer_near_bottom = outer.admitted();
      const Nested_Upcall_Bound nested;
      nested_near_bottom = nested.admitted();
      depth_after_refusal = Nested_Upcall_Bound::depth();
    };
    descend(Nested_Upcall_Bound::margin - 16 * 1024, near_bottom);
    {
      const Nested_Upcall_Bound outer;
      const Nested_Upcall_Bound nested;
      nested_with_room = nested.admitted() && Nested_Upcall_Bound::depth() == 2;
    }
    depth_at_end = Nested_Upcall_Bound::depth();
  }));
  EXPECT_TRUE(outer_near_bottom);
  EXPECT_FALSE(nested_near_bottom);
  EXPECT_EQ(1, depth_after_refusal);
  EXPECT_TRUE(nested_with_room);
  EXPECT_EQ(0, depth_at_end);
}

// Upcalls nested one on the other, each taking `frame` octets of stack
// (written from the top down, as stack probes do) before the next: the
// stack left when the first one is refused.
__attribute__((noinline)) size_t nest_until_refused(size_t frame) {
  const Nested_Upcall_Bound upcall;
  if (!upcall.admitted())
    return Nested_Upcall_Bound::stack_left();
  volatile char *const buffer =
      static_cast<volatile char *>(__builtin_alloca(frame));
  for (size_t at = frame; at > 0; at -= at < 4096 ? at : 4096)
    buffer[at - 1] = 1;
  const size_t left = nest_until_refused(frame);
  return left + buffer[frame - 1] - 1;
}

// What an upcall takes, its servant's frames included, counts against the
// bound: the refusal still has the margin to run in, however the thread's
// size falls against the frames. Each case in a child, which a stack
// overflow ends.
TEST(Nested_Upcall_Bound, ServantFramesCountAgainstTheBound) {
  struct Case {
    size_t stack, frame;
  };
  const Case cases[] = {
      {8192 * kib, 256 * kib}, {8192 * kib, 200 * kib}, {1024 * kib, 64 * kib},
      {1040 * kib, 64 * kib},  {1060 * kib, 64 * kib},  {1084 * kib, 64 * kib},
      {1100 * kib, 64 * kib},  {1032 * kib, 56 * kib},  {1056 * kib, 56 * kib},
      {1096 * kib, 56 * kib},
  };
  for (const Case &c : cases) {
    qel_test::Channel channel;
    const int status = qel_test::run_in_child([&] {
      size_t left = 0;
      if (!on_thread_with_stack(c.stack * scale,
                                [&] { left = nest_until_refused(c.frame); }))
        return 1;
      channel.put(static_cast<int>(left / kib));
      return 0;
    });
    channel.close_write();
    const int left_kib = channel.get();
    EXPECT_EQ(0, status) << c.stack / kib << " KiB, " << c.frame / kib
                         << " KiB frames";
    EXPECT_GE(left_kib, int(Nested_Upcall_Bound::margin / kib))
        << c.stack / kib << " KiB, " << c.frame / kib << " KiB frames";
  }
}

// Without /proc the main thread's stack bounds cannot be read: what is
// left is counted against its limit all the same, and nested upcalls stop
// at the margin. In a fresh process: a forked child would inherit the
// bounds the main thread of this one has already looked up.
TEST(Nested_Upcall_Bound, MainThreadWithoutProcCountsItsLimit) {
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  if (!qel_test::can_hide_proc())
    GTEST_SKIP() << "this process may not make a mount namespace";
  const std::string failed = qel_test::failures_in_child([]() -> std::string {
    const rlimit limit = {1024 * kib, 1024 * kib};
    if (!qel_test::hide_proc() || ::setrlimit(RLIMIT_STACK, &limit) != 0)
      return "cannot hide /proc or set the stack limit";
    const size_t left = Nested_Upcall_Bound::stack_left();
    if (left > limit.rlim_cur || left < limit.rlim_cur - 256 * kib)
      return "stack left " + std::to_string(left);
    const size_t at_refusal = nest_until_refused(16 * kib);
    if (at_refusal < Nested_Upcall_Bound::margin)
      return "refused with " + std::to_string(at_refusal) + " left";
    return std::string();
  });
  EXPECT_EQ("", failed);
}

} // namespace
