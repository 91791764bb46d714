/*
 * Checks that spawn_n creates threads in order, stops at the first failure and returns how many it
 * made.
 */
#include "qel/Thread.h"

#include <cstddef>

#include <gtest/gtest.h>

namespace {

extern "C" void *return_argument(void *arg) {
  return arg;
}

TEST(Thread, SpawnNStopsAtTheFirstFailureAndCountsWhatItMade) {
  EXPECT_EQ(0u, QEL_Thread::spawn_n(0, return_argument));

  int marker = 0;
  QEL_thread_t ids[3] = {};
  QEL_hthread_t handles[3] = {};
  // A stack no system can map makes the third creation fail.
  size_t stack_sizes[3] = {0, 0, size_t(1) << 60};
  // Entries 0 and 1 are created and entry 2 fails, so the result is 2 and only the first two
  // handles may be joined.
  ASSERT_EQ(2u, QEL_Thread::spawn_n(ids, 3, return_argument, &marker,
                                    THR_JOINABLE, QEL_DEFAULT_THREAD_PRIORITY,
                                    nullptr, stack_sizes, handles));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(QEL_OS::thr_equal(ids[i], handles[i]));
    void *status = nullptr;
    EXPECT_EQ(0, QEL_OS::thr_join(handles[i], &status));
    EXPECT_EQ(&marker, status);
  }
  // The id of the failed entry keeps its initial value.
  EXPECT_EQ(QEL_thread_t(), ids[2]);
}

} // namespace
