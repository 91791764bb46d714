#include "qel/Unbounded_Stack.h"

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "support/Counted_Item.h"

namespace {

using qel_test::Counted_Item;

typedef QEL_Unbounded_Stack<Counted_Item> Stack;

// Every stack is made on a counting allocator; after it is gone nothing it
// took may be outstanding and nothing it made may be alive.
class Unbounded_Stack : public qel_test::Counted_Item_Test {};

TEST_F(Unbounded_Stack, PopsInReverseOrderOfPushing) {
  Stack s(&alloc);
  EXPECT_TRUE(s.is_empty());
  for (int v : {1, 2, 3})
    ASSERT_EQ(0, s.push(Counted_Item(v)));
  EXPECT_EQ(3u, s.size());
  Counted_Item item;
  ASSERT_EQ(0, s.top(item));
  EXPECT_EQ(3, item.value);
  EXPECT_EQ(3u, s.size());
  std::vector<int> out;
  while (s.pop(item) == 0)
    out.push_back(item.value);
  EXPECT_EQ((std::vector<int>{3, 2, 1}), out);
  item.value = 7;
  EXPECT_EQ(-1, s.top(item));
  EXPECT_EQ(7, item.value);
  EXPECT_EQ(1u, alloc.outstanding()); // the dummy
}

TEST_F(Unbounded_Stack, RunningOutOfMemoryLeavesTheStackAsItWas) {
  Stack s(&alloc);
  ASSERT_EQ(0, s.push(Counted_Item(1)));
  alloc.fail_after(0);
  errno = 0;
  EXPECT_EQ(-1, s.push(Counted_Item(2)));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(1u, s.size());
  Counted_Item item;
  ASSERT_EQ(0, s.top(item));
  EXPECT_EQ(1, item.value);
  alloc.fail_after(-1);
  EXPECT_EQ(0, s.push(Counted_Item(2)));
}

TEST_F(Unbounded_Stack, AStackWithoutADummyIsEmptyUntilOneCanBeMade) {
  alloc.fail_after(0);
  errno = 0;
  Stack s(&alloc);
  EXPECT_EQ(ENOMEM, errno);
  Counted_Item item;
  EXPECT_EQ(-1, s.pop(item));
  EXPECT_EQ(-1, s.push(Counted_Item(1)));
  alloc.fail_after(-1);
  EXPECT_EQ(0, s.push(Counted_Item(1)));
  EXPECT_EQ(0, s.pop(item));
  EXPECT_EQ(1, item.value);
}

TEST_F(Unbounded_Stack, DestructionDestroysWhatItStillHolds) {
  {
    Stack s(&alloc);
    for (int v = 0; v < 4; ++v)
      ASSERT_EQ(0, s.push(Counted_Item(v)));
    EXPECT_EQ(5, Counted_Item::live); // four items and the dummy's
  }
  // The fixture checks the nodes and items are gone.
}

} // namespace
