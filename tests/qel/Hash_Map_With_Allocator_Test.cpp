#include "qel/Hash_Map_With_Allocator_T.h"

#include <gtest/gtest.h>

#include "support/Counting_Allocator.h"

namespace {

typedef QEL_Hash_Map_With_Allocator<int, int> Map;

// A map kept in shared memory outlives the allocator objects it was opened
// with: each operation must use the allocator it is given, never the one
// remembered from before.
TEST(Hash_Map_With_Allocator, EveryOperationUsesTheAllocatorItIsGiven) {
  qel_test::Counting_Allocator first;
  qel_test::Counting_Allocator second;
  Map map(8, &first);
  ASSERT_EQ(8u, map.total_size());
  ASSERT_EQ(1u, first.outstanding()); // the bucket array

  EXPECT_EQ(0, map.bind(1, 10, &second));
  EXPECT_EQ(1, map.bind(1, 11, &second));
  EXPECT_EQ(1u, second.outstanding());
  EXPECT_EQ(1u, first.outstanding());

  int value = 0;
  EXPECT_EQ(0, map.find(1, value, &second));
  EXPECT_EQ(10, value);
  int old_key = 0;
  int old_value = 0;
  EXPECT_EQ(1, map.rebind(1, 12, old_key, old_value, &second));
  EXPECT_EQ(10, old_value);
  EXPECT_EQ(-1, map.find(2, &second));

  EXPECT_EQ(0, map.unbind(1, value, &second));
  EXPECT_EQ(12, value);
  EXPECT_EQ(0u, second.outstanding());
  EXPECT_EQ(0u, second.foreign_frees());

  EXPECT_EQ(0, map.bind(2, 20, &second));
  Map::ENTRY *entry = nullptr;
  ASSERT_EQ(0, map.find(2, entry, &second));
  EXPECT_EQ(0, map.unbind(entry, &second));
  EXPECT_EQ(0u, second.outstanding());

  // The table goes back to the allocator it came from.
  EXPECT_EQ(0, map.bind(3, 30, &first));
  EXPECT_EQ(0, map.close(&first));
  EXPECT_EQ(0u, first.outstanding());
  EXPECT_EQ(0u, first.foreign_frees());
}

} // namespace
