/*
 * Checks that QEL_Thread_Control::exit ends the calling thread only when its second argument is
 * true, judged by whether the code after the call runs.
 */
#include "qel/Thread_Control.h"

#include <thread>

#include <gtest/gtest.h>

#include "qel/OS_NS_Thread.h"
#include "qel/Thread_Exit.h"

namespace {

TEST(Thread_Control, WithoutAManagerTheThreadEndsOnlyWhenAsked) {
  bool after_exit = false;
  bool after_scopes = false;
  std::thread([&] {
    {
      QEL_Thread_Control control;
      EXPECT_EQ(0, control.exit(nullptr, false));
      after_exit = true;
      // The exit objects report from their destructors without ending
      // the thread that destroys them.
      QEL_Thread_Exit_Maybe fallback(1);
      EXPECT_NE(nullptr, fallback.instance());
    }
    // Reached only if the destructors of fallback and control, run at the brace above, returned
    // normally.
    after_scopes = true;
  }).join();
  EXPECT_TRUE(after_exit);
  EXPECT_TRUE(after_scopes);
}

extern "C" void *exit_through_control(void *) {
  QEL_Thread_Control control;
  // The joiner must see 7; if this call returned, the status would be the null below.
  control.exit(reinterpret_cast<void *>(7), true);
  return nullptr;
}

TEST(Thread_Control, AskedToItEndsTheThreadWithTheStatus) {
  QEL_hthread_t handle;
  ASSERT_EQ(0, QEL_OS::thr_create(exit_through_control, nullptr, THR_JOINABLE,
                                  nullptr, &handle));
  void *status = nullptr;
  EXPECT_EQ(0, QEL_OS::thr_join(handle, &status));
  EXPECT_EQ(reinterpret_cast<void *>(7), status);
}

} // namespace
