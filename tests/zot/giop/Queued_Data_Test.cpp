// Received-message nodes, the incoming queue and stack: a node that views
// the read buffer on the stack is copied off it before it outlives the
// upcall; the queue keeps arrival order and empties cleanly from either
// end; nodes come from, and go back to, the allocator they name.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qel/CDR_Base.h"
#include "qel/Message_Block.h"
#include "support/Counting_Allocator.h"
#include "zot/giop/Incoming_Message_Queue.h"
#include "zot/giop/GIOP_Message_State.h"
#include "zot/giop/Incoming_Message_Stack.h"
#include "zot/giop/Queued_Data.h"

namespace {

ZOT_Queued_Data *node_with(const char *text) {
  const size_t n = std::strlen(text);
  QEL_Data_Block *db =
      QEL_Data_Block::make(n + 8, QEL_Message_Block::MSG_DATA, nullptr, nullptr,
                           nullptr, 0, nullptr);
  ZOT_Queued_Data *qd = ZOT_Queued_Data::make_queued_data(nullptr, nullptr, db);
  qd->msg_block()->copy(text, n);
  return qd;
}

std::string text_of(const ZOT_Queued_Data *qd) {
  return std::string(qd->msg_block()->rd_ptr(), qd->msg_block()->length());
}

TEST(Queued_Data, DuplicateMovesAStackViewOffTheStack) {
  alignas(16) char buffer[64];
  std::memcpy(buffer, "header+body!", 12);
  QEL_Data_Block db(sizeof buffer, QEL_Message_Block::MSG_DATA, buffer, nullptr,
                    nullptr, QEL_Message_Block::DONT_DELETE, nullptr);
  QEL_Message_Block view(&db, QEL_Message_Block::DONT_DELETE);
  view.wr_ptr(12);
  ZOT_Queued_Data on_stack(&view);
  on_stack.missing_data(100);
  ZOT_Queued_Data *copy = ZOT_Queued_Data::duplicate(on_stack);
  ASSERT_NE(nullptr, copy);
  // Neither the copy nor the view points into the stack buffer any more.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ("header+body!", text_of(copy));
  EXPECT_EQ(100, copy->missing_data());
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(copy->msg_block()->rd_ptr()) % 8);
  // Room for what is missing comes with it.
  EXPECT_GE(copy->msg_block()->space(), 100u);
  EXPECT_EQ(0, view.flags() & QEL_Message_Block::DONT_DELETE);
  ZOT_Queued_Data::release(copy);
}

TEST(Queued_Data, MakeRoomKeepsTheUnreadOctets) {
  ZOT_Queued_Data *qd = node_with("0123456789");
  qd->msg_block()->rd_ptr(4);
  const size_t cases[] = {0, 5, 600, 70000};
  for (size_t more : cases) {
    SCOPED_TRACE(more);
    ASSERT_EQ(0, ZOT_Queued_Data::make_room(*qd->msg_block(), more));
    EXPECT_GE(qd->msg_block()->space(), more);
    EXPECT_EQ("456789", text_of(qd));
  }
  ZOT_Queued_Data::release(qd);
}

// A GIOP 1.2 Reply's first fragment (more to come) holding `body`, in a
// buffer of its own with `spare` octets free after it, filled with 'z'.
ZOT_Queued_Data *first_fragment(const std::string &body, size_t spare) {
  std::string message("GIOP\1\2\3\1", 8); // little-endian, more to come
  const size_t size = body.size();
  for (int i = 0; i < 4; ++i)
    message += static_cast<char>((size >> (8 * i)) & 0xff);
  message += body;
  QEL_Data_Block *const db = QEL_Data_Block::make(
      message.size() + spare + 8, QEL_Message_Block::MSG_DATA, nullptr, nullptr,
      nullptr, 0, nullptr);
  std::memset(db->base(), 'z', db->size());
  ZOT_Queued_Data *const qd =
      ZOT_Queued_Data::make_queued_data(nullptr, nullptr, db);
  qd->msg_block()->copy(message.data(), message.size());
  ZOT_GIOP_Message_State state;
  EXPECT_EQ(0, state.parse_message_header(*qd->msg_block()));
  qd->state(state);
  return qd;
}

// Joining appends the later fragments to the first one's buffer where it
// has room and is the node's alone; otherwise the whole message moves to
// a new buffer and a buffer shared with another holder stays as it was.
TEST(Queued_Data, FragmentsJoinInPlaceOnlyIntoRoomOfTheirOwn) {
  struct Case {
    const char *name;
    size_t spare;
    bool shared;
    bool in_place;
  };
  const Case cases[] = {
      {"room of its own", 64, false, true},
      {"no room", 2, false, false},
      {"room, shared", 64, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ZOT_Queued_Data *const qd = first_fragment("first part;", c.spare);
    ASSERT_TRUE(qd->more_fragments());
    const std::string head = text_of(qd);
    QEL_Data_Block *const before = qd->msg_block()->data_block();
    const size_t end_at =
        static_cast<size_t>(qd->msg_block()->wr_ptr() - before->base());
    QEL_Data_Block *const other = c.shared ? before->duplicate() : nullptr;
    QEL_Message_Block *const second = new QEL_Message_Block(8);
    second->copy("second;", 7);
    QEL_Message_Block *const third = new QEL_Message_Block(8);
    third->copy("third", 5);
    second->cont(third);
    qd->msg_block()->cont(second);
    ASSERT_EQ(0, qd->consolidate());
    EXPECT_EQ(head + "second;third", text_of(qd));
    EXPECT_FALSE(qd->more_fragments());
    EXPECT_EQ(nullptr, qd->msg_block()->cont());
    EXPECT_EQ(c.in_place, qd->msg_block()->data_block() == before);
    if (other != nullptr) {
      EXPECT_EQ('z', other->base()[end_at]);
      other->release();
    }
    ZOT_Queued_Data::release(qd);
  }
}

TEST(Queued_Data, NodesReturnToTheirAllocator) {
  qel_test::Counting_Allocator nodes, blocks;
  QEL_Data_Block *db = QEL_Data_Block::make(
      32, QEL_Message_Block::MSG_DATA, nullptr, nullptr, nullptr, 0, nullptr);
  ZOT_Queued_Data *qd = ZOT_Queued_Data::make_queued_data(&nodes, &blocks, db);
  ASSERT_NE(nullptr, qd);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(qd->msg_block()->rd_ptr()) % 8);
  ZOT_Queued_Data *copy = ZOT_Queued_Data::duplicate(*qd);
  EXPECT_EQ(2u, nodes.outstanding());
  ZOT_Queued_Data::release(copy);
  ZOT_Queued_Data::release(qd);
  EXPECT_EQ(0u, nodes.outstanding());
  EXPECT_EQ(0u, blocks.outstanding());
  EXPECT_EQ(0u, nodes.foreign_frees());
  // No memory for the node: null, ENOMEM, and the data block still the
  // caller's.
  nodes.fail_after(0);
  db = QEL_Data_Block::make(32, QEL_Message_Block::MSG_DATA, nullptr, nullptr,
                            nullptr, 0, nullptr);
  errno = 0;
  EXPECT_EQ(nullptr, ZOT_Queued_Data::make_queued_data(&nodes, &blocks, db));
  EXPECT_EQ(ENOMEM, errno);
  db->release();
}

TEST(Incoming_Message_Queue, ArrivalOrderFromEitherEnd) {
  ZOT_Incoming_Message_Queue queue;
  EXPECT_EQ(nullptr, queue.dequeue_head());
  EXPECT_EQ(nullptr, queue.dequeue_tail());
  // One node: taking the tail leaves the queue empty.
  queue.enqueue_tail(node_with("only"));
  ZOT_Queued_Data *only = queue.dequeue_tail();
  EXPECT_EQ("only", text_of(only));
  EXPECT_EQ(0u, queue.queue_length());
  EXPECT_EQ(nullptr, queue.dequeue_head());
  ZOT_Queued_Data::release(only);
  for (const char *t : {"a", "b", "c", "d"})
    EXPECT_EQ(0, queue.enqueue_tail(node_with(t)));
  EXPECT_EQ(4u, queue.queue_length());
  ZOT_Queued_Data *d = queue.dequeue_tail();
  ZOT_Queued_Data *a = queue.dequeue_head();
  EXPECT_EQ("d", text_of(d));
  EXPECT_EQ("a", text_of(a));
  ZOT_Queued_Data::release(a);
  ZOT_Queued_Data::release(d);
  queue.enqueue_tail(node_with("e"));
  std::string order;
  while (ZOT_Queued_Data *qd = queue.dequeue_head()) {
    order += text_of(qd);
    ZOT_Queued_Data::release(qd);
  }
  EXPECT_EQ("bce", order);
  // What is left at destruction is released (the sanitizer checks).
  queue.enqueue_tail(node_with("left"));
}

TEST(Incoming_Message_Stack, LastInFirstOut) {
  ZOT::Incoming_Message_Stack stack;
  ZOT_Queued_Data *qd = nullptr;
  EXPECT_EQ(-1, stack.pop(qd));
  EXPECT_EQ(-1, stack.top(qd));
  stack.push(node_with("1"));
  stack.push(node_with("2"));
  ASSERT_EQ(0, stack.top(qd));
  EXPECT_EQ("2", text_of(qd));
  ASSERT_EQ(0, stack.pop(qd));
  EXPECT_EQ("2", text_of(qd));
  EXPECT_EQ(nullptr, qd->next());
  ZOT_Queued_Data::release(qd);
  // "1" is released with the stack.
}

} // namespace
