/*
 * Checks that an installed hook wraps the function of a thread made by QEL_OS::thr_create and that
 * the hook's return value becomes the exit status.
 */
#include "qel/Thread_Hook.h"

#include <gtest/gtest.h>

#include "qel/OS_NS_Thread.h"

namespace {

// Wraps every thread's function: the thread's exit value is what start
// returns.
class Marking_Hook : public QEL_Thread_Hook {
public:
  void *start(QEL_THR_FUNC func, void *arg) override {
    ++calls;
    return static_cast<char *>(QEL_Thread_Hook::start(func, arg)) + 1;
  }
  int calls = 0;
};

// Two elements, so that result_base + 1 is a valid address that differs from the unmarked result.
char result_base[2];

extern "C" void *thread_function(void *) {
  return result_base;
}

TEST(Thread_Hook, SeesEveryFrameworkThreadAndMayChangeItsResult) {
  Marking_Hook hook;
  QEL_Thread_Hook *previous = QEL_Thread_Hook::thread_hook(&hook);
  EXPECT_EQ(&hook, QEL_Thread_Hook::thread_hook());

  QEL_hthread_t handle{};
  ASSERT_EQ(0, QEL_OS::thr_create(thread_function, nullptr, THR_JOINABLE,
                                  nullptr, &handle));
  void *status = nullptr;
  ASSERT_EQ(0, QEL_OS::thr_join(handle, &status));
  EXPECT_EQ(result_base + 1, status);
  EXPECT_EQ(1, hook.calls);

  // The old hook goes back before the local one is destroyed, or later threads would start through
  // a dangling pointer.
  EXPECT_EQ(&hook, QEL_Thread_Hook::thread_hook(previous));
}

TEST(Thread_Hook, DefaultStartCallsTheFunction) {
  QEL_Thread_Hook plain;
  EXPECT_EQ(result_base, plain.start(thread_function, nullptr));
}

} // namespace
