#ifndef QEL_TEST_SUPPORT_COUNTED_ITEM_H
#define QEL_TEST_SUPPORT_COUNTED_ITEM_H

// An item type that counts its live objects and fixtures that hand a
// container a counting allocator, so a container test sees that every node
// and every copy the container made is gone when the container is.

#include <vector>

#include <gtest/gtest.h>

#include "support/Counting_Allocator.h"

namespace qel_test {

// A default item is -1, so default-constructed items show apart from the
// numbered ones a test stores.
struct Counted_Item {
  inline static int live = 0;

  explicit Counted_Item(int v = -1) : value(v) { ++live; }
  Counted_Item(const Counted_Item &other) : value(other.value) { ++live; }
  Counted_Item &operator=(const Counted_Item &) = default;
  ~Counted_Item() { --live; }
  bool operator==(const Counted_Item &other) const {
    return value == other.value;
  }

  int value;
};

// Containers made on `alloc` must have given back every block they took,
// and nothing else, by the end of the test.
class Counting_Allocator_Test : public ::testing::Test {
protected:
  void TearDown() override {
    EXPECT_EQ(0u, alloc.outstanding());
    EXPECT_EQ(0u, alloc.foreign_frees());
  }

  Counting_Allocator alloc;
};

// The same, and no Counted_Item may be alive at the end.
class Counted_Item_Test : public Counting_Allocator_Test {
protected:
  void SetUp() override { Counted_Item::live = 0; }
  void TearDown() override {
    Counting_Allocator_Test::TearDown();
    EXPECT_EQ(0, Counted_Item::live);
  }
};

// The values of a container's items, in its iteration order.
template <class CONTAINER> std::vector<int> values_of(const CONTAINER &c) {
  std::vector<int> values;
  for (const Counted_Item &item : c)
    values.push_back(item.value);
  return values;
}

} // namespace qel_test

#endif
