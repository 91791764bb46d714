/*
 * Exercises a fixed-capacity array whose slots in use can be fewer than the slots its storage
 * holds. The tests run on a counting allocator and on items that count themselves, so storage
 * reuse, growth and release show up as numbers. Several tests cut the allocator's budget to force
 * a failure, then check errno and that the old contents survived. A budget of 0 refuses the next
 * request, and -1 lifts the limit again.
 */
#include "qel/Array_Base.h"

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/Counted_Item.h"

namespace {

using qel_test::Counted_Item;

typedef QEL_Array_Base<Counted_Item> Array;

// Every array is made on a counting allocator; after it is gone nothing it
// took may be outstanding and no item may be alive.
class Array_Base : public qel_test::Counted_Item_Test {
protected:
  static std::vector<int> contents(const Array &a) {
    std::vector<int> values;
    for (size_t i = 0; i < a.size(); ++i)
      values.push_back(a[i].value);
    return values;
  }

  // 0, 1, ... n-1 in the first n slots.
  static void number(Array &a, size_t n) {
    // A failed ASSERT_EQ returns from this helper only, so the calling test still goes on. The
    // array must already have at least n slots in use.
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(0, a.set(Counted_Item(static_cast<int>(i)), i));
  }
};

TEST_F(Array_Base, IsBuiltWithDefaultOrGivenItems) {
  Array plain(3, &alloc);
  EXPECT_EQ(3u, plain.size());
  EXPECT_EQ(3u, plain.max_size());
  EXPECT_EQ((std::vector<int>{-1, -1, -1}), contents(plain));
  Array given(2, Counted_Item(5), &alloc);
  EXPECT_EQ((std::vector<int>{5, 5}), contents(given));
  Array empty(0, &alloc);
  EXPECT_EQ(0u, empty.size());
  EXPECT_EQ(2u, alloc.outstanding()); // an empty array takes nothing
}

// Each case starts from four items numbered 0 to 3; every call succeeds.
TEST_F(Array_Base, SizeAndMaxSizeGrowOrKeepTheStorage) {
  // Both names are overloaded, as getter and as setter; this type selects the setter that takes a
  // size and returns a status.
  typedef int (Array::*Resize)(size_t);
  const Resize size = &Array::size, max_size = &Array::max_size;
  struct Case {
    const char *what;
    std::vector<std::pair<Resize, size_t>> calls;
    std::vector<int> items; // in use afterwards
    size_t max_size;
    size_t allocations;
  };
  // The four numbered items are carried over, and the six new slots hold default items, whose
  // value is -1.
  const std::vector<int> grown{0, 1, 2, 3, -1, -1, -1, -1, -1, -1};
  for (const Case &c : {
           Case{"max_size above the capacity", {{max_size, 10}}, grown, 10, 2},
           Case{"max_size not above it changes nothing",
                {{max_size, 10}, {max_size, 3}, {max_size, 10}},
                grown,
                10,
                2},
           Case{"size below it keeps the storage", {{size, 2}}, {0, 1}, 4, 1},
           Case{"size back within it finds the items again",
                {{size, 2}, {size, 4}},
                {0, 1, 2, 3},
                4,
                1},
           Case{"size above it carries over only the items in use",
                {{size, 2}, {size, 5}},
                {0, 1, -1, -1, -1},
                5,
                2},
       }) {
    SCOPED_TRACE(c.what);
    // The count starts before the constructor, so its own allocation is the first one in each
    // case; 2 therefore means that the storage was replaced once.
    const size_t before = alloc.allocations();
    Array a(4, &alloc);
    number(a, 4);
    for (const auto &call : c.calls)
      ASSERT_EQ(0, (a.*call.first)(call.second));
    EXPECT_EQ(c.items, contents(a));
    EXPECT_EQ(c.max_size, a.max_size());
    EXPECT_EQ(c.allocations, alloc.allocations() - before);
    // Old storage must have been given back after a growth, which leaves a single block.
    EXPECT_EQ(1u, alloc.outstanding());
    // Slots past the size in use still hold live items: after size(2) on four slots, four are
    // alive.
    EXPECT_EQ(static_cast<int>(c.max_size), Counted_Item::live);
  }
}

TEST_F(Array_Base, CheckedAccessRefusesSlotsPastTheEnd) {
  Array a(2, &alloc);
  EXPECT_EQ(0, a.set(Counted_Item(8), 1));
  Counted_Item item;
  EXPECT_EQ(0, a.get(item, 1));
  EXPECT_EQ(8, item.value);
  // Slot 2 is the first one past the end, and SIZE_MAX would slip through a check that adds one to
  // the slot.
  for (size_t slot : {size_t(2), SIZE_MAX}) {
    errno = 0;
    EXPECT_EQ(-1, a.set(Counted_Item(9), slot));
    EXPECT_EQ(EINVAL, errno);
    errno = 0;
    EXPECT_EQ(-1, a.get(item, slot));
    EXPECT_EQ(EINVAL, errno);
  }
  EXPECT_EQ(8, item.value);
  // A slot the storage still holds is past the end once the size drops.
  ASSERT_EQ(0, a.size(1));
  errno = 0;
  EXPECT_EQ(-1, a.get(item, 1));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(Array_Base, RunningOutOfMemoryLeavesTheArrayAsItWas) {
  Array a(4, &alloc);
  number(a, 4);
  // Keeping the address of the first item shows whether a failed call moved the storage.
  const Counted_Item *storage = &a[0];
  alloc.fail_after(0);
  errno = 0;
  EXPECT_EQ(-1, a.max_size(10));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(-1, a.size(5));
  EXPECT_EQ(4u, a.size());
  EXPECT_EQ(4u, a.max_size());
  EXPECT_EQ(storage, &a[0]);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), contents(a));

  // Nor does an assignment that needs more room than it can get.
  alloc.fail_after(-1);
  // The source is built while memory is available, so that only the assignment below meets the
  // refusal.
  Array six(6, Counted_Item(6), &alloc);
  alloc.fail_after(0);
  errno = 0;
  a = six;
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), contents(a));
  alloc.fail_after(-1);
}

TEST_F(Array_Base, StorageThatCannotBeHadLeavesAnEmptyArray) {
  struct Case {
    const char *what;
    long budget;
    size_t size;
  };
  // In the second case the budget is unlimited, but the byte count for SIZE_MAX / 2 items, each
  // holding an int, does not fit in size_t.
  for (const Case &c : {Case{"allocator refuses", 0, 3},
                        Case{"size wraps", -1, SIZE_MAX / 2}}) {
    SCOPED_TRACE(c.what);
    alloc.fail_after(c.budget);
    errno = 0;
    Array a(c.size, Counted_Item(1), &alloc);
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ(0u, a.size());
    EXPECT_EQ(0u, a.max_size());
    EXPECT_EQ(-1, a.set(Counted_Item(1), 0));
  }
  alloc.fail_after(-1);
  EXPECT_EQ(0u, alloc.allocations());
}

TEST_F(Array_Base, CopiesHoldTheItemsInUse) {
  Array a(5, &alloc);
  number(a, 5);
  // The storage keeps five slots while three are in use, and the copy must take the three.
  ASSERT_EQ(0, a.size(3));
  Array copy(a);
  EXPECT_EQ(3u, copy.max_size());
  EXPECT_EQ((std::vector<int>{0, 1, 2}), contents(copy));

  // Assignment into enough room reuses it.
  Array roomy(4, &alloc);
  const size_t before = alloc.allocations();
  roomy = copy;
  EXPECT_EQ(before, alloc.allocations());
  EXPECT_EQ(4u, roomy.max_size());
  EXPECT_EQ((std::vector<int>{0, 1, 2}), contents(roomy));

  // Assignment into too little room takes new storage.
  Array small(1, &alloc);
  small = a;
  EXPECT_EQ(3u, small.max_size());
  EXPECT_EQ((std::vector<int>{0, 1, 2}), contents(small));

  // Self-assignment must keep the items; releasing the storage before copying would lose them.
  const Array &same = small;
  small = same;
  EXPECT_EQ((std::vector<int>{0, 1, 2}), contents(small));
}

TEST_F(Array_Base, ArraysAreEqualWhenTheirItemsInUseAre) {
  QEL_Array<Counted_Item> a(3, Counted_Item(1), &alloc),
      b(3, Counted_Item(1), &alloc);
  EXPECT_TRUE(a == b);
  // The third items now differ. Once both arrays shrink to two, that difference lies outside the
  // part in use and no longer counts.
  ASSERT_EQ(0, b.set(Counted_Item(2), 2));
  EXPECT_TRUE(a != b);
  ASSERT_EQ(0, b.size(2));
  ASSERT_EQ(0, a.size(2));
  EXPECT_TRUE(a == b);
  QEL_Array<Counted_Item> c(a);
  EXPECT_TRUE(c == a);
}

} // namespace
