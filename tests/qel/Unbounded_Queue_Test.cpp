#include "qel/Unbounded_Queue.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Counted_Item.h"
#include "support/Counting_Allocator.h"

namespace {

using qel_test::Counted_Item;
using qel_test::values_of;

typedef QEL_Unbounded_Queue<Counted_Item> Queue;

// Every queue is made on a counting allocator; after it is gone nothing it
// took may be outstanding and nothing it made may be alive.
class Unbounded_Queue : public qel_test::Counted_Item_Test {};

TEST_F(Unbounded_Queue, TailAndHeadEnqueuesDequeueInOrder) {
  Queue q(&alloc);
  EXPECT_TRUE(q.is_empty());
  for (int v : {1, 2, 3})
    ASSERT_EQ(0, q.enqueue_tail(Counted_Item(v)));
  ASSERT_EQ(0, q.enqueue_head(Counted_Item(4)));
  EXPECT_EQ(4u, q.size());
  EXPECT_EQ((std::vector<int>{4, 1, 2, 3}), values_of(q));

  std::vector<int> out;
  Counted_Item item;
  while (q.dequeue_head(item) == 0)
    out.push_back(item.value);
  EXPECT_EQ((std::vector<int>{4, 1, 2, 3}), out);
  EXPECT_TRUE(q.is_empty());
  // Only the dummy is left.
  EXPECT_EQ(1u, alloc.outstanding());
}

TEST_F(Unbounded_Queue, DequeueOfAnEmptyQueueFails) {
  Queue q(&alloc);
  Counted_Item item(7);
  EXPECT_EQ(-1, q.dequeue_head(item));
  EXPECT_EQ(7, item.value);
  // Emptied again after use.
  ASSERT_EQ(0, q.enqueue_head(Counted_Item(1)));
  ASSERT_EQ(0, q.dequeue_head(item));
  EXPECT_EQ(-1, q.dequeue_head(item));
}

TEST_F(Unbounded_Queue, GetReachesEverySlotAndRefusesThePastTheEnd) {
  Queue q(&alloc);
  for (int v : {10, 20, 30})
    ASSERT_EQ(0, q.enqueue_tail(Counted_Item(v)));
  for (size_t slot = 0; slot < 3; ++slot) {
    Counted_Item *item = nullptr;
    ASSERT_EQ(0, q.get(item, slot));
    EXPECT_EQ(10 * static_cast<int>(slot + 1), item->value);
  }
  Counted_Item *item = nullptr;
  errno = 0;
  EXPECT_EQ(-1, q.get(item, 3));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(Unbounded_Queue, RunningOutOfMemoryLeavesTheQueueAsItWas) {
  Queue q(&alloc);
  for (int v : {1, 2})
    ASSERT_EQ(0, q.enqueue_tail(Counted_Item(v)));
  const int live = Counted_Item::live;
  alloc.fail_after(0);
  errno = 0;
  EXPECT_EQ(-1, q.enqueue_tail(Counted_Item(3)));
  EXPECT_EQ(ENOMEM, errno);
  errno = 0;
  EXPECT_EQ(-1, q.enqueue_head(Counted_Item(0)));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(2u, q.size());
  EXPECT_EQ((std::vector<int>{1, 2}), values_of(q));
  // No copy of the refused items stays behind.
  EXPECT_EQ(live, Counted_Item::live);

  alloc.fail_after(-1);
  ASSERT_EQ(0, q.enqueue_tail(Counted_Item(3)));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), values_of(q));
}

TEST_F(Unbounded_Queue, AQueueWithoutADummyIsEmptyUntilOneCanBeMade) {
  alloc.fail_after(0);
  errno = 0;
  Queue q(&alloc);
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_TRUE(q.is_empty());
  EXPECT_TRUE(q.begin() == q.end());
  Counted_Item item;
  EXPECT_EQ(-1, q.dequeue_head(item));
  q.reset();
  errno = 0;
  EXPECT_EQ(-1, q.enqueue_tail(Counted_Item(1)));
  EXPECT_EQ(ENOMEM, errno);
  // Failing one allocation later: the dummy is made, the new one is not.
  alloc.fail_after(1);
  EXPECT_EQ(-1, q.enqueue_tail(Counted_Item(1)));
  EXPECT_TRUE(q.is_empty());
  alloc.fail_after(-1);
  ASSERT_EQ(0, q.enqueue_head(Counted_Item(2)));
  ASSERT_EQ(0, q.enqueue_tail(Counted_Item(3)));
  EXPECT_EQ((std::vector<int>{2, 3}), values_of(q));
}

TEST_F(Unbounded_Queue, ResetAndDestructionGiveEveryNodeBack) {
  {
    Queue q(&alloc);
    for (int v = 0; v < 5; ++v)
      ASSERT_EQ(0, q.enqueue_tail(Counted_Item(v)));
    ASSERT_EQ(0, q.enqueue_head(Counted_Item(-1)));
    EXPECT_EQ(7u, alloc.outstanding());
    q.reset();
    EXPECT_TRUE(q.is_empty());
    EXPECT_EQ(1u, alloc.outstanding());
    EXPECT_EQ(1, Counted_Item::live); // the dummy's item
    // Usable after a reset.
    ASSERT_EQ(0, q.enqueue_tail(Counted_Item(9)));
    EXPECT_EQ((std::vector<int>{9}), values_of(q));
  }
  // The fixture checks that the destructor freed the rest.
}

TEST_F(Unbounded_Queue, IteratorsWalkFirstToLastAndSeeAppendedItems) {
  Queue q(&alloc);
  for (int v : {1, 2})
    ASSERT_EQ(0, q.enqueue_tail(Counted_Item(v)));

  QEL_Unbounded_Queue_Iterator<Counted_Item> it(q);
  Counted_Item *item = nullptr;
  std::vector<int> seen;
  for (; it.next(item); it.advance()) {
    seen.push_back(item->value);
    item->value *= 10; // items can be changed in place
    // The dummy moves when an item is appended: the walk still ends there.
    if (seen.size() == 1) {
      ASSERT_EQ(0, q.enqueue_tail(Counted_Item(3)));
    }
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3}), seen);
  EXPECT_EQ(1, it.done());
  EXPECT_EQ(nullptr, item);
  EXPECT_EQ(0, it.advance());

  EXPECT_EQ(1, it.first());
  EXPECT_EQ(10, (*it).value);
  const Queue &cq = q;
  QEL_Unbounded_Queue_Const_Iterator<Counted_Item> cit(cq);
  const Counted_Item *citem = nullptr;
  ASSERT_EQ(1, cit.next(citem));
  EXPECT_EQ(10, citem->value);
  EXPECT_EQ((std::vector<int>{10, 20, 30}), values_of(q));
}

// A null allocator means the process's default, whatever it is when the
// queue is made; changing the default is process-wide, so in a child.
TEST(Unbounded_Queue_Default, NullAllocatorTakesNodesFromTheDefault) {
  pid_t pid = qel_test::spawn([] {
    qel_test::Counting_Allocator mine;
    QEL_Allocator::instance(&mine);
    {
      QEL_Unbounded_Queue<std::string> q;
      if (mine.outstanding() != 1)
        return 1;
      if (q.enqueue_tail("a") != 0 || q.enqueue_head("b") != 0)
        return 2;
      if (mine.outstanding() != 3)
        return 3;
    }
    if (mine.outstanding() != 0 || mine.foreign_frees() != 0)
      return 4;
    return 0;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

} // namespace
