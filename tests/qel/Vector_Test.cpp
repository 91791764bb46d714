/*
 * Checks when a vector grows, and that a growth refused by its allocator changes nothing, using an
 * allocator whose failures can be switched on and off.
 */
#include "qel/Vector_T.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "support/Counting_Allocator.h"

namespace {

TEST(Vector, PushBackDoublesTheStorageWhenFull) {
  QEL_Vector<std::string, 2> v;
  EXPECT_EQ(0u, v.size());
  EXPECT_EQ(2u, v.capacity());
  const struct {
    size_t pushed;
    size_t capacity;
  } steps[] = {{1, 2}, {2, 2}, {3, 4}, {5, 8}, {9, 16}};
  // The count runs on from row to row, so each row pushes only the difference: the last goes from
  // 5 to 9, and the ninth string takes the capacity from 8 to 16.
  size_t pushed = 0;
  for (const auto &step : steps) {
    while (pushed < step.pushed)
      ASSERT_EQ(0, v.push_back(std::to_string(pushed++)));
    EXPECT_EQ(step.pushed, v.size());
    EXPECT_EQ(step.capacity, v.capacity());
  }
  for (size_t i = 0; i < v.size(); ++i)
    EXPECT_EQ(std::to_string(i), v[i]);

  QEL_Vector<std::string, 2> copy(v);
  EXPECT_TRUE(copy == v);
  copy.pop_back();
  EXPECT_TRUE(copy != v);
  v.clear();
  EXPECT_EQ(0u, v.size());
  EXPECT_EQ(16u, v.capacity());

  QEL_Vector<int, 0> empty;
  ASSERT_EQ(0, empty.push_back(7));
  EXPECT_EQ(1u, empty.capacity());
}

TEST(Vector, FailedGrowthLeavesTheVectorAsItWas) {
  qel_test::Counting_Allocator alloc;
  {
    // Lives in an inner scope so that its storage is given back before the outstanding count is
    // read.
    QEL_Vector<int, 1> v(1, &alloc);
    ASSERT_EQ(0, v.push_back(1));
    alloc.fail_after(0);
    errno = 0;
    EXPECT_EQ(-1, v.push_back(2));
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ(1u, v.size());
    EXPECT_EQ(1, v[0]);
    alloc.fail_after(-1);
    EXPECT_EQ(0, v.push_back(2));
    EXPECT_EQ(2, v[1]);
  }
  EXPECT_EQ(0u, alloc.outstanding());
}

} // namespace
