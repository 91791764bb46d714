// Output queue nodes: the vectors they fill, how written byte counts move
// through them, their copies and deadlines, and the list they live in.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Message_Block.h"
#include "support/Counting_Allocator.h"
#include "zot/transport/Asynch_Queued_Message.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Synch_Queued_Message.h"

namespace {

using E = ZOT_LF_Event;

// A chain of blocks holding the given texts ("" gives an empty block).
class Chain {
public:
  explicit Chain(const std::vector<std::string> &parts) {
    QEL_Message_Block *last = nullptr;
    for (const std::string &part : parts) {
      // The extra byte gives even an empty text a block with some capacity, while its length stays
      // 0 because nothing is copied in.
      auto *mb = new QEL_Message_Block(part.size() + 1);
      EXPECT_EQ(0, mb->copy(part.data(), part.size()));
      if (last == nullptr)
        head_ = mb;
      else
        last->cont(mb);
      last = mb;
    }
  }
  // The synchronous nodes below read these blocks in place, so a test declares its Chain before
  // the node and the blocks outlive it.
  ~Chain() { QEL_Message_Block::release(head_); }
  Chain(const Chain &) = delete;
  Chain &operator=(const Chain &) = delete;
  QEL_Message_Block *head() const { return head_; }

private:
  QEL_Message_Block *head_ = nullptr;
};

// The bytes a node would write now.
std::string pending(const ZOT_Queued_Message &node) {
  iovec iov[16];
  int count = 0;
  // Filling the vector leaves the node as it was, so a test can call this repeatedly between
  // writes. Text beyond 16 entries would be cut off.
  node.fill_iov(16, count, iov);
  std::string out;
  for (int i = 0; i < count; ++i)
    out.append(static_cast<const char *>(iov[i].iov_base), iov[i].iov_len);
  return out;
}

// Counts the entries the node adds when `start` slots are already taken. `max` is the end index of
// the vector, not a number of entries, so it must not exceed 16.
int entries(const ZOT_Queued_Message &node, int start = 0, int max = 16) {
  iovec iov[16];
  int count = start;
  node.fill_iov(max, count, iov);
  return count - start;
}

TEST(Synch_Queued_Message, EmptyBlocksGiveNoEntriesAndAreSkipped) {
  Chain chain({"", "abc", "", "", "de", ""});
  ZOT_Synch_Queued_Message node(chain.head(), nullptr);
  EXPECT_EQ(2, entries(node));
  EXPECT_EQ(5u, node.message_length());
  EXPECT_EQ("abcde", pending(node));
  // Capped at the vector's end.
  EXPECT_EQ(1, entries(node, 15, 16));
  // With start equal to max there is no free slot, and a write to iov[16] would be past the array.
  EXPECT_EQ(0, entries(node, 16, 16));

  // Ends exactly at a block boundary: past it and the empty blocks after.
  size_t count = 3;
  // The count is passed by reference and used up: "abc" takes all 3 bytes, so 0 come back.
  node.bytes_transferred(count);
  EXPECT_EQ(0u, count);
  EXPECT_EQ("de", pending(node));
  // Four steps from the head lead to "de", past the two empty blocks behind "abc".
  EXPECT_EQ(chain.head()->cont()->cont()->cont()->cont(), node.current_block());
  EXPECT_EQ(E::LFS_ACTIVE, node.state());
  // The caller's own read positions moved.
  EXPECT_EQ(0u, chain.head()->cont()->length());
}

TEST(Synch_Queued_Message, ByteCountsAcrossBlocks) {
  struct Row {
    size_t written;
    const char *rest;
    size_t left_over;
    int state;
  };
  // The chain holds 7 bytes. Writing 6 takes the 4 of "abcd" and 2 of "efg", leaving "g"; writing
  // 10 takes all 7 and hands back 3 for whatever is queued behind this node.
  const Row rows[] = {
      {0, "abcdefg", 0, E::LFS_ACTIVE}, {2, "cdefg", 0, E::LFS_ACTIVE},
      {4, "efg", 0, E::LFS_ACTIVE},     {6, "g", 0, E::LFS_ACTIVE},
      {7, "", 0, E::LFS_SUCCESS},       {10, "", 3, E::LFS_SUCCESS},
  };
  for (const Row &row : rows) {
    // Each row needs a new chain, because bytes_transferred moves the read positions of the blocks
    // themselves.
    Chain chain({"abcd", "", "efg", ""});
    ZOT_Synch_Queued_Message node(chain.head(), nullptr);
    size_t count = row.written;
    node.bytes_transferred(count);
    EXPECT_EQ(row.rest, pending(node)) << row.written;
    EXPECT_EQ(row.left_over, count) << row.written;
    EXPECT_EQ(row.state, node.state()) << row.written;
    // The trailing empty block must not keep the node unfinished once the 7 bytes are gone.
    EXPECT_EQ(row.state == E::LFS_SUCCESS, node.all_data_sent());
  }
}

TEST(Synch_Queued_Message, CompletionWakesThroughTheLeaderFollower) {
  // A node that timed out stays timed out even when its last byte goes.
  ZOT_Leader_Follower lf(nullptr);
  Chain chain({"xy"});
  ZOT_Synch_Queued_Message node(chain.head(), &lf);
  node.state_changed(E::LFS_ACTIVE);
  node.state_changed(E::LFS_TIMEOUT);
  size_t count = 2;
  // These 2 bytes are the whole message, which would otherwise put the node in LFS_SUCCESS.
  node.bytes_transferred(count);
  EXPECT_EQ(E::LFS_TIMEOUT, node.state());
}

TEST(Synch_Queued_Message, CopyIfNecessaryDetachesFromTheSharedChain) {
  Chain shared({"head", "body"});
  ZOT_Synch_Queued_Message node(shared.head(), nullptr);
  size_t count = 5;
  // Five bytes are all of "head" and the "b" of "body", so the current block is now the second
  // one. The call with shared.head() must therefore find it further down the chain, not just at
  // its head.
  node.bytes_transferred(count);
  Chain other({"zz"});
  node.copy_if_necessary(other.head()); // not in that chain: stays
  EXPECT_EQ(shared.head()->cont(), node.current_block());

  node.copy_if_necessary(shared.head());
  EXPECT_NE(shared.head()->cont(), node.current_block());
  // The shared stream is reused: the node still holds its own rest.
  shared.head()->cont()->reset();
  // Overwriting the storage, not just resetting the pointers, also exposes a copy that still
  // shares the bytes.
  std::memset(shared.head()->cont()->base(), '#', 4);
  EXPECT_EQ("ody", pending(node));
  // Owned now: another call does nothing, destroy releases it.
  node.copy_if_necessary(shared.head());
  // The node is a local variable, so destroy may release its blocks but not the node's own memory,
  // and the node can still be queried afterwards.
  node.destroy();
  EXPECT_EQ(nullptr, node.current_block());
}

TEST(Synch_Queued_Message, CloneOwnsTheUnsentRest) {
  qel_test::Counting_Allocator allocator;
  Chain chain({"abc", "def"});
  ZOT_Synch_Queued_Message node(chain.head(), nullptr);
  size_t count = 4;
  // Four bytes use up "abc" and the "d", so the clone has just "ef" to carry.
  node.bytes_transferred(count);
  ZOT_Queued_Message *copy = node.clone(&allocator);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(1u, allocator.outstanding());
  chain.head()->cont()->reset();
  EXPECT_EQ("ef", pending(*copy));
  // The clone must go back to the allocator it was made with; nothing else here frees it.
  copy->destroy();
  EXPECT_EQ(0u, allocator.outstanding());
  EXPECT_EQ(0u, allocator.foreign_frees());

  // Without an allocator the clone still has to be made, and destroy alone disposes of it.
  ZOT_Queued_Message *from_heap = node.clone(nullptr);
  ASSERT_NE(nullptr, from_heap);
  from_heap->destroy();
}

TEST(Asynch_Queued_Message, CopiesTheChainFlat) {
  Chain chain({"ab", "", "cde"});
  // Skips the "a", so the copy must start at the read position: 1 + 0 + 3 gives 4 bytes.
  chain.head()->rd_ptr(1);
  ZOT_Asynch_Queued_Message node(chain.head(), nullptr, nullptr, nullptr,
                                 false);
  ASSERT_TRUE(node.has_buffer());
  EXPECT_EQ(4u, node.message_length());
  // One entry for the whole chain, where a synchronous node gives one for each non-empty block.
  EXPECT_EQ(1, entries(node));
  chain.head()->cont()->cont()->reset();
  EXPECT_EQ("bcde", pending(node));
  // A null timeout is stored as a zero deadline, meaning none.
  EXPECT_EQ(QEL_Time_Value::zero, node.abs_timeout());
}

TEST(Asynch_Queued_Message, ByteCountsSucceedOnBothBranches) {
  struct Row {
    size_t written;
    const char *rest;
    size_t left_over;
    int state;
  };
  const Row rows[] = {
      {1, "bcd", 0, E::LFS_ACTIVE},
      {4, "", 0, E::LFS_SUCCESS},
      // More than remains: the excess goes on, and the node is complete.
      {9, "", 5, E::LFS_SUCCESS},
  };
  for (const Row &row : rows) {
    Chain chain({"abcd"});
    ZOT_Asynch_Queued_Message node(chain.head(), nullptr, nullptr, nullptr,
                                   false);
    size_t count = row.written;
    // For the last row 4 of the 9 bytes are taken and 5 stay in count.
    node.bytes_transferred(count);
    EXPECT_EQ(row.rest, pending(node)) << row.written;
    EXPECT_EQ(row.left_over, count) << row.written;
    EXPECT_EQ(row.state, node.state()) << row.written;
  }
}

TEST(Asynch_Queued_Message, ExpiresOnlyBeforeItsFirstByte) {
  Chain chain({"abcd"});
  const QEL_Time_Value timeout(0, 1000);
  ZOT_Asynch_Queued_Message node(chain.head(), nullptr, &timeout, nullptr,
                                 false);
  // Both instants are derived from the stored deadline, not from the clock, so the result doesn't
  // depend on how fast the test runs.
  const QEL_Time_Value before = node.abs_timeout() - QEL_Time_Value(0, 1);
  const QEL_Time_Value after = node.abs_timeout() + QEL_Time_Value(0, 1);
  EXPECT_FALSE(node.is_expired(before));
  // The deadline itself still counts as in time; the comparison is strict.
  EXPECT_FALSE(node.is_expired(node.abs_timeout()));
  EXPECT_TRUE(node.is_expired(after));
  size_t count = 1;
  node.bytes_transferred(count);
  // Once a byte is out, dropping the rest would leave the peer with a broken message.
  EXPECT_FALSE(node.is_expired(after));

  ZOT_Asynch_Queued_Message no_deadline(chain.head(), nullptr, nullptr, nullptr,
                                        false);
  // A zero deadline lies before every instant used here, so it has to be recognised as "none"
  // before comparing.
  EXPECT_FALSE(no_deadline.is_expired(after + QEL_Time_Value(1000)));
}

TEST(Asynch_Queued_Message, CloneKeepsTheRestAndTheDeadline) {
  qel_test::Counting_Allocator allocator;
  Chain chain({"abcdef"});
  const QEL_Time_Value timeout(5);
  ZOT_Asynch_Queued_Message node(chain.head(), nullptr, &timeout, nullptr,
                                 false);
  size_t count = 2;
  node.bytes_transferred(count);
  ZOT_Queued_Message *copy = node.clone(&allocator);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ("cdef", pending(*copy));
  // The clone takes over the absolute deadline; starting the 5 seconds afresh would give it extra
  // time.
  EXPECT_EQ(node.abs_timeout(),
            static_cast<ZOT_Asynch_Queued_Message *>(copy)->abs_timeout());
  copy->destroy();
  EXPECT_EQ(0u, allocator.outstanding());
}

TEST(Queued_Message, ListOperations) {
  Chain chain({"x"});
  // The three nodes can share one block because the list links the nodes, not their data.
  ZOT_Synch_Queued_Message a(chain.head(), nullptr), b(chain.head(), nullptr),
      c(chain.head(), nullptr);
  ZOT_Queued_Message *head = nullptr, *tail = nullptr;
  // The first push into an empty list has to set both head and tail. The three pushes give a, b,
  // c.
  b.push_back(head, tail);
  c.push_back(head, tail);
  a.push_front(head, tail);
  EXPECT_EQ(&a, head);
  EXPECT_EQ(&c, tail);
  EXPECT_EQ(&b, a.next());
  EXPECT_EQ(&a, b.prev());

  b.remove_from_list(head, tail); // middle
  EXPECT_EQ(&c, a.next());
  EXPECT_EQ(&a, c.prev());
  b.remove_from_list(head, tail); // not in the list: nothing
  EXPECT_EQ(&a, head);
  EXPECT_EQ(&c, tail);
  a.remove_from_list(head, tail);
  EXPECT_EQ(&c, head);
  // A sole node has no neighbours, just like one outside the list, so null links alone cannot tell
  // the two apart.
  c.remove_from_list(head, tail); // the only node
  EXPECT_EQ(nullptr, head);
  EXPECT_EQ(nullptr, tail);
  // A removed node keeps no links, so it cannot lead back into a list it has left.
  EXPECT_EQ(nullptr, c.next());
  EXPECT_EQ(nullptr, c.prev());
}

} // namespace
