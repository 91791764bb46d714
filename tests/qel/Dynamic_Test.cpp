/*
 * Checks that each thread gets its own QEL_Dynamic object, so a flag set in one thread stays
 * unseen in another.
 */
#include "qel/Dynamic.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Dynamic, FlagIsPerThread) {
  QEL_Dynamic *mine = QEL_Dynamic::instance();
  ASSERT_NE(nullptr, mine);
  EXPECT_FALSE(mine->is_dynamic());
  mine->set();
  EXPECT_TRUE(QEL_Dynamic::instance()->is_dynamic());

  QEL_Dynamic *theirs = nullptr;
  bool theirs_set = true, after_set = false;
  std::thread other([&] {
    theirs = QEL_Dynamic::instance();
    // A null is left for the main thread to assert on after join(), because a fatal assertion here
    // would leave only the lambda.
    if (theirs == nullptr)
      return;
    theirs_set = theirs->is_dynamic();
    theirs->set();
    after_set = QEL_Dynamic::instance()->is_dynamic();
  });
  other.join();
  ASSERT_NE(nullptr, theirs);
  EXPECT_NE(mine, theirs);
  EXPECT_FALSE(theirs_set);
  EXPECT_TRUE(after_set);

  // The other thread's set() did not touch this thread's flag, and reset()
  // clears it.
  EXPECT_TRUE(mine->is_dynamic());
  mine->reset();
  EXPECT_FALSE(QEL_Dynamic::instance()->is_dynamic());
}

} // namespace
