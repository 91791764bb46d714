// Message and data blocks: construction over every kind of memory, reference
// counting with and without a lock, shallow and deep copies of chains (also
// when an allocation fails half-way), release of chains, the aligned copy
// and the contents operations. Every block comes from counting allocators,
// so each test also shows that nothing is leaked or freed twice.

#include "qel/Message_Block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "qel/Allocator.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Thread_Mutex.h"
#include "support/Counting_Allocator.h"
#include "support/Log_Capture.h"

namespace {

using qel_test::Counting_Allocator;
typedef QEL_Message_Block MB;

// A single-threaded lock that counts acquisitions, can be told to fail,
// and notices a second acquisition by its holder (which would deadlock a
// real mutex).
class Test_Lock : public QEL_Lock {
public:
  int remove() override { return 0; }
  // A refused acquisition leaves held and the counters as they were. A second acquisition by the
  // holder is counted but still succeeds, so the test can report it where a real mutex would hang.
  int acquire() override {
    if (fail) {
      errno = EBUSY;
      return -1;
    }
    if (held)
      ++relocks;
    held = true;
    ++acquisitions;
    return 0;
  }
  // The try, read and write forms go through acquire, so the counters catch the lock whichever of
  // them the code under test picks.
  int tryacquire() override { return acquire(); }
  // held is cleared before the hook runs, so the hook observes the state just after unlocking.
  int release() override {
    held = false;
    if (on_release)
      on_release();
    return 0;
  }
  int acquire_read() override { return acquire(); }
  int acquire_write() override { return acquire(); }
  int tryacquire_read() override { return acquire(); }
  int tryacquire_write() override { return acquire(); }
  int tryacquire_write_upgrade() override { return 0; }

  bool fail = false;
  bool held = false;
  int acquisitions = 0;
  int relocks = 0;
  std::function<void()> on_release;
};

// Three allocators, one per kind of memory a block uses: buffers, data
// block objects and message block objects. At the end of every test each
// must have got back exactly what it gave.
class Message_Block_Test : public ::testing::Test {
protected:
  // Objects local to the test body are already destroyed when this runs, so their data blocks and
  // buffers are included in the balance.
  void TearDown() override {
    for (Counting_Allocator *a : {&data, &dbs, &mbs}) {
      EXPECT_EQ(0u, a->outstanding());
      EXPECT_EQ(0u, a->foreign_frees());
    }
  }

  // A block of `size` bytes whose buffer, data block and message block all
  // come from the counting allocators.
  MB *make(size_t size, QEL_Lock *lock = nullptr, MB *cont = nullptr,
           unsigned long priority = 0) {
    // The memory comes from mbs and &mbs is also passed to the constructor, so release can return
    // the object to where it came from. mbs must not be set to fail here, since the result is used
    // without a check.
    void *memory = mbs.malloc(sizeof(MB));
    return new (memory)
        MB(size, MB::MSG_DATA, cont, nullptr, &data, lock, priority,
           QEL_Time_Value::zero, QEL_Time_Value::max_time, &dbs, &mbs);
  }

  // A data block made the way message blocks make theirs.
  QEL_Data_Block *make_db(size_t size, QEL_Lock *lock = nullptr,
                          MB::Message_Flags flags = 0,
                          const char *buffer = nullptr) {
    // A null buffer makes the data block take its own from data; a given one is wrapped. Passing
    // &dbs lets the last release return the object itself to the right allocator.
    void *memory = dbs.malloc(sizeof(QEL_Data_Block));
    return new (memory)
        QEL_Data_Block(size, MB::MSG_DATA, buffer, &data, lock, flags, &dbs);
  }

  // Three blocks of 16, 32 and 48 bytes with some contents, priorities 1,
  // 2, 3 and distinct positions.
  MB *chain3(QEL_Lock *lock = nullptr) {
    // Built from the tail forwards, because each constructor takes its continuation as an
    // argument.
    MB *third = make(48, lock, nullptr, 3);
    MB *second = make(32, lock, third, 2);
    MB *first = make(16, lock, second, 1);
    int n = 0;
    for (MB *mb = first; mb != nullptr; mb = mb->cont()) {
      const std::string text = "block" + std::to_string(n++);
      // copy takes the terminator too, so each text fills 7 bytes. The read positions then advance
      // by 1, 2 and 3, leaving lengths of 6, 5 and 4; a copy that mixed up two blocks would show.
      EXPECT_EQ(0, mb->copy(text.c_str()));
      mb->rd_ptr(static_cast<size_t>(n));
    }
    return first;
  }

  Counting_Allocator data, dbs, mbs;
};

// A snapshot in chain order, for comparing two chains by index. Take it before the chain is
// released, because it follows the cont pointers.
std::vector<MB *> blocks_of(MB *chain) {
  std::vector<MB *> v;
  for (MB *mb = chain; mb != nullptr; mb = mb->cont())
    v.push_back(mb);
  return v;
}

// ---------------------------------------------------------------------------
// Construction

TEST_F(Message_Block_Test, SizedBlockTakesEachPieceFromItsAllocator) {
  MB *mb = make(100, nullptr, nullptr, 7);
  EXPECT_EQ(1u, data.outstanding());
  EXPECT_EQ(1u, dbs.outstanding());
  EXPECT_EQ(100u, mb->size());
  EXPECT_EQ(100u, mb->capacity());
  EXPECT_EQ(100u, mb->space());
  EXPECT_EQ(0u, mb->length());
  EXPECT_EQ(mb->base(), mb->rd_ptr());
  EXPECT_EQ(mb->base(), mb->wr_ptr());
  EXPECT_EQ(7u, mb->priority());
  EXPECT_EQ(MB::MSG_DATA, mb->type());
  EXPECT_EQ(0u, mb->flags());
  EXPECT_EQ(0u, mb->data_block()->flags());
  EXPECT_EQ(1, mb->data_block()->reference_count());
  EXPECT_EQ(&dbs, mb->data_block_allocator());
  EXPECT_EQ(nullptr, mb->next());
  EXPECT_EQ(nullptr, mb->prev());
  EXPECT_EQ(QEL_Time_Value::zero, mb->msg_execution_time());
  EXPECT_EQ(QEL_Time_Value::max_time, mb->msg_deadline_time());
  QEL_Allocator *a = nullptr, *d = nullptr, *m = nullptr;
  mb->access_allocators(a, d, m);
  EXPECT_EQ(&data, a);
  EXPECT_EQ(&dbs, d);
  EXPECT_EQ(&mbs, m);
  EXPECT_EQ(0, mb->release());
}

TEST_F(Message_Block_Test, WrappedMemoryIsNeverFreedByTheBlock) {
  char buffer[64] = "caller's";
  {
    MB on_stack(buffer, sizeof buffer, 5);
    EXPECT_EQ(buffer, on_stack.base());
    EXPECT_EQ(64u, on_stack.size());
    EXPECT_EQ(5u, on_stack.priority());
    EXPECT_EQ(MB::DONT_DELETE, on_stack.data_block()->flags());
  }
  // Caller data given to the full constructor: the same.
  MB *mb = make(0);
  // No flag is passed here: the non-null data pointer alone marks the buffer as DONT_DELETE. The
  // data block that make(0) created is released on the way.
  ASSERT_EQ(0, mb->init(sizeof buffer, MB::MSG_CONTROL, nullptr, buffer, &data,
                        nullptr, 0, QEL_Time_Value::zero,
                        QEL_Time_Value::max_time, &dbs, &mbs));
  EXPECT_EQ(buffer, mb->base());
  EXPECT_EQ(MB::MSG_CONTROL, mb->type());
  EXPECT_EQ(MB::DONT_DELETE, mb->data_block()->flags());
  EXPECT_EQ(0u, data.outstanding());
  mb->release();
  EXPECT_STREQ("caller's", buffer);
}

TEST_F(Message_Block_Test, EmptyBlockRecordsItsOwnAllocator) {
  MB *mb = new (mbs.malloc(sizeof(MB))) MB(&mbs);
  EXPECT_EQ(0u, mb->size());
  EXPECT_EQ(0u, mb->space());
  // An empty block still has a data block, of size 0, so copy fails for lack of space. This
  // differs from a failed construction, after which data_block returns null.
  EXPECT_EQ(MB::DONT_DELETE, mb->data_block()->flags());
  EXPECT_EQ(&mbs, mb->message_block_allocator());
  EXPECT_EQ(-1, mb->copy("x", 1));
  EXPECT_EQ(ENOSPC, errno);
  mb->release();
}

TEST_F(Message_Block_Test, GivenDataBlockIsAdoptedAndTheRestIgnored) {
  Test_Lock lock;
  QEL_Data_Block *db = make_db(10);
  // Constructor 4: size, type, data, allocator, lock and flags all ignored.
  MB *four = new (mbs.malloc(sizeof(MB)))
      MB(99, MB::MSG_FLUSH, nullptr, "ignored", &data, &lock, MB::DONT_DELETE,
         4, QEL_Time_Value::zero, QEL_Time_Value::max_time, db, nullptr, &mbs);
  EXPECT_EQ(db, four->data_block());
  // Adopting takes over the caller's reference without adding one, so the count stays at 1. A
  // caller who wants to keep a reference has to duplicate first, as is done for the next block.
  EXPECT_EQ(1, db->reference_count());
  EXPECT_EQ(10u, four->size());
  EXPECT_EQ(MB::MSG_DATA, four->type());
  EXPECT_EQ(nullptr, four->locking_strategy());
  EXPECT_EQ(4u, four->priority());
  EXPECT_EQ(0u, four->flags());
  // Constructor 5: the message block's own flags as given.
  MB five(db->duplicate(), MB::DONT_DELETE | 0x40);
  EXPECT_EQ(MB::DONT_DELETE | 0x40, five.flags());
  EXPECT_EQ(&dbs, five.data_block_allocator());
  EXPECT_EQ(2, db->reference_count());
  five.clr_flags(MB::DONT_DELETE); // so that it gives its reference back
  four->release();
  // One reference is left, held by the block on the stack; its destructor drops it before the
  // fixture checks the balance.
  EXPECT_EQ(1u, dbs.outstanding());
}

TEST_F(Message_Block_Test,
       SelfAllocatedBufferBelongsToTheBlockWhateverTheFlags) {
  // A buffer the data block allocated itself cannot be anyone else's:
  // DONT_DELETE on it would only leak it.
  QEL_Data_Block *db = make_db(32, nullptr, MB::DONT_DELETE | 0x10);
  EXPECT_EQ(32u, db->size());
  // Only DONT_DELETE is removed; the unrelated bit 0x10 passes through.
  EXPECT_EQ(0x10u, db->flags());
  EXPECT_EQ(1u, data.outstanding());
  // release returns null once the last reference is gone, and the data block itself while it lives
  // on.
  EXPECT_EQ(nullptr, db->release());
}

// Each allocation of a sized block failing in turn: no block, ENOMEM, one
// log line, nothing kept, and a block that stays safe to use and release.
TEST_F(Message_Block_Test, FailedConstructionLogsAndKeepsNothing) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  for (Counting_Allocator *failing : {&dbs, &data}) {
    SCOPED_TRACE(failing == &dbs ? "data block" : "buffer");
    capture.texts.clear();
    // 0 makes the next allocation fail and -1 switches the failure off again. mbs keeps working,
    // so the message block object exists and can be examined after its construction failed.
    failing->fail_after(0);
    errno = 0;
    MB *mb = make(100);
    EXPECT_EQ(ENOMEM, errno);
    failing->fail_after(-1);
    ASSERT_EQ(1u, capture.texts.size());
    EXPECT_THAT(capture.texts[0], ::testing::HasSubstr("QEL_Message_Block"));
    EXPECT_EQ(static_cast<unsigned long>(LM_ERROR), capture.types[0]);
    EXPECT_EQ(nullptr, mb->data_block());
    EXPECT_EQ(nullptr, mb->base());
    EXPECT_EQ(0u, mb->size());
    EXPECT_EQ(0u, mb->space());
    EXPECT_EQ(-1, mb->copy("x", 1));
    EXPECT_EQ(-1, mb->size(10));
    EXPECT_EQ(0u, data.outstanding());
    // In the buffer case the data block had already been allocated when its buffer failed, so it
    // has to be handed back for this to be 0.
    EXPECT_EQ(0u, dbs.outstanding());
    // A block without a data block can still be duplicated; the result lacks one as well.
    MB *dup = mb->duplicate();
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(nullptr, dup->data_block());
    dup->release();
    mb->release();
  }
}

TEST_F(Message_Block_Test, SizeBeyondThirtyTwoBitsIsRefused) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  // The size is 4294967296, which would become 0 if cut to 32 bits. It has to be refused before
  // any narrowing, and the allocation count of 0 below shows that no buffer was requested.
  MB *mb = make(size_t(UINT32_MAX) + 1);
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(1u, capture.texts.size());
  EXPECT_EQ(0u, mb->size());
  EXPECT_EQ(0u, data.allocations());
  mb->release();
}

// ---------------------------------------------------------------------------
// init

TEST_F(Message_Block_Test, InitReleasesTheHeldDataBlockAndStartsAfresh) {
  MB *mb = make(8, nullptr, nullptr, 9);
  mb->set_flags(0x20);
  mb->wr_ptr(size_t(3));
  // The extra reference keeps the old data block alive after init, so its count can be read: 2
  // before, 1 once the message block has dropped its own.
  QEL_Data_Block *old = mb->data_block()->duplicate();
  ASSERT_EQ(0, mb->init(24, MB::MSG_CONTROL, nullptr, nullptr, &data, nullptr,
                        2, QEL_Time_Value::zero, QEL_Time_Value::max_time, &dbs,
                        &mbs));
  EXPECT_EQ(1, old->reference_count());
  EXPECT_NE(old, mb->data_block());
  EXPECT_EQ(24u, mb->size());
  EXPECT_EQ(0u, mb->length());
  EXPECT_EQ(0u, mb->flags());
  EXPECT_EQ(2u, mb->priority());
  old->release();
  mb->release();
}

TEST_F(Message_Block_Test, InitOfAViewLeavesTheOwnersReference) {
  QEL_Data_Block *owned = make_db(16);
  // DONT_DELETE on the message block marks it as a view. The data block is passed without a
  // duplicate, so its single reference still belongs to the test.
  MB *view = new (mbs.malloc(sizeof(MB))) MB(owned, MB::DONT_DELETE, &mbs);
  // The view holds no reference of its own: re-initialising it must not
  // drop the owner's one.
  ASSERT_EQ(0, view->init(32, MB::MSG_DATA, nullptr, nullptr, &data, nullptr, 0,
                          QEL_Time_Value::zero, QEL_Time_Value::max_time, &dbs,
                          &mbs));
  EXPECT_EQ(1, owned->reference_count());
  // The new data block is the block's own, so it goes with it.
  EXPECT_EQ(0u, view->flags());
  view->release();
  // The data block that init made has gone with the view; the one left is the owner's.
  EXPECT_EQ(1u, dbs.outstanding());
  EXPECT_EQ(nullptr, owned->release());
}

TEST_F(Message_Block_Test, InitOverCallerMemoryKeepsWhereTheBlockCameFrom) {
  char buffer[10];
  MB *mb = make(4);
  ASSERT_EQ(0, mb->init(buffer, sizeof buffer));
  EXPECT_EQ(buffer, mb->base());
  EXPECT_EQ(10u, mb->size());
  // The short init names no allocators. Forgetting this one would make release return the object
  // somewhere other than mbs.
  EXPECT_EQ(&mbs, mb->message_block_allocator());
  mb->release(); // back to mbs: the fixture sees it
}

// ---------------------------------------------------------------------------
// duplicate, clone and release of chains

TEST_F(Message_Block_Test, DuplicateSharesEveryDataBlockOfTheChain) {
  MB *source = chain3();
  source->set_flags(0x40);
  MB *copy = source->duplicate();
  ASSERT_NE(nullptr, copy);
  const std::vector<MB *> s = blocks_of(source), c = blocks_of(copy);
  ASSERT_EQ(3u, c.size());
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(s[i], c[i]);
    EXPECT_EQ(s[i]->data_block(), c[i]->data_block());
    EXPECT_EQ(2, c[i]->data_block()->reference_count());
    EXPECT_EQ(s[i]->rd_ptr(), c[i]->rd_ptr());
    EXPECT_EQ(s[i]->wr_ptr(), c[i]->wr_ptr());
    EXPECT_EQ(s[i]->priority(), c[i]->priority());
    // The 0x40 set on the source belongs to that message block alone and is not carried into the
    // duplicate.
    EXPECT_EQ(0u, c[i]->flags());
    EXPECT_EQ(&mbs, c[i]->message_block_allocator());
  }
  // Duplicating allocates message blocks only: six of them now share the three original data
  // blocks.
  EXPECT_EQ(6u, mbs.outstanding());
  EXPECT_EQ(3u, dbs.outstanding());
  // Releasing the copy gives back one reference per data block, and the source stays usable.
  MB::release(copy);
  for (MB *mb : s)
    EXPECT_EQ(1, mb->data_block()->reference_count());
  MB::release(source);
}

TEST_F(Message_Block_Test, CloneCopiesEveryDataBlockOfTheChain) {
  MB *source = chain3();
  // The caller's memory in the middle, with a user flag on its data block.
  char wrapped[32] = "wrapped bytes";
  QEL_Data_Block *view_db =
      make_db(sizeof wrapped, nullptr, MB::DONT_DELETE | 0x300, wrapped);
  source->cont()->data_block(view_db);
  // Installing the data block reset both positions to its start, so this marks 14 bytes as
  // written: the 13 characters and their terminator.
  source->cont()->wr_ptr(size_t(14));
  // A size below the capacity is copied as it is.
  source->size(12);
  // The argument is a mask of data block flags to clear in the copy. For the middle block, 0x300
  // without 0x100 leaves 0x200.
  MB *copy = source->clone(0x100);
  ASSERT_NE(nullptr, copy);
  const std::vector<MB *> s = blocks_of(source), c = blocks_of(copy);
  ASSERT_EQ(3u, c.size());
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    QEL_Data_Block *sdb = s[i]->data_block(), *cdb = c[i]->data_block();
    EXPECT_NE(sdb, cdb);
    EXPECT_NE(s[i]->base(), c[i]->base());
    EXPECT_EQ(1, sdb->reference_count());
    // The first block's size was reduced to 12 while its capacity stayed 16, so copying the
    // capacity as the size would show here.
    EXPECT_EQ(sdb->size(), cdb->size());
    EXPECT_EQ(0, std::memcmp(sdb->base(), cdb->base(), sdb->size()));
    EXPECT_EQ(s[i]->length(), c[i]->length());
    // The buffers differ, so the positions have to be carried over as offsets from the base;
    // copied pointers would lead into the source.
    EXPECT_EQ(s[i]->rd_ptr() - s[i]->base(), c[i]->rd_ptr() - c[i]->base());
    EXPECT_EQ(s[i]->priority(), c[i]->priority());
    EXPECT_EQ(&data, cdb->allocator_strategy());
    EXPECT_EQ(&dbs, cdb->data_block_allocator());
  }
  // The copy of the wrapped memory owns its buffer; the masked user bit is
  // gone, the other one kept.
  EXPECT_EQ(0x200u, c[1]->data_block()->flags());
  // A write through the copy must not reach the caller's array, which shows that the bytes were
  // copied and not wrapped again.
  c[1]->base()[0] = 'W';
  EXPECT_EQ('w', wrapped[0]);
  MB::release(copy);
  MB::release(source);
}

// duplicate and clone with each allocation they make failing in turn, over
// a chain of three blocks: null with ENOMEM, the source untouched and not
// one block kept.
struct Failure_Case {
  const char *copy;    // "duplicate" or "clone"
  const char *failing; // which allocator fails
  long after;          // allocations of that allocator that still succeed
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Failure_Case.
void PrintTo(const Failure_Case &fc, std::ostream *os) {
  *os << fc.copy << " with allocation " << fc.after << " of " << fc.failing
      << " failing";
}

// Deriving from the ordinary fixture keeps its TearDown, so the allocator balance is checked after
// each failing case too.
class Message_Block_Failure_Test
    : public Message_Block_Test,
      public ::testing::WithParamInterface<Failure_Case> {};

TEST_P(Message_Block_Failure_Test, CopyOfAChainUndoesItsPartialWork) {
  const Failure_Case &fc = GetParam();
  MB *source = chain3();
  // The finished chain is the baseline, three objects in each allocator. Comparing with it, and
  // not with zero, shows exactly what a failed copy left behind.
  const size_t before[] = {data.outstanding(), dbs.outstanding(),
                           mbs.outstanding()};
  const std::string failing = fc.failing;
  Counting_Allocator &a = failing == "data"  ? data
                          : failing == "dbs" ? dbs
                                             : mbs;
  // With clone, data and 1, the first block's buffer succeeds and the second's fails. By then the
  // first block has been copied and the second has a data block without a buffer, and all of that
  // has to be undone.
  a.fail_after(fc.after);
  errno = 0;
  MB *copy =
      std::string(fc.copy) == "clone" ? source->clone() : source->duplicate();
  a.fail_after(-1);
  EXPECT_EQ(nullptr, copy);
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(before[0], data.outstanding());
  EXPECT_EQ(before[1], dbs.outstanding());
  EXPECT_EQ(before[2], mbs.outstanding());
  for (MB *mb : blocks_of(source))
    EXPECT_EQ(1, mb->data_block()->reference_count());
  MB::release(source);
}

// duplicate allocates one message block per link, which gives three cases. clone also needs a data
// block and a buffer per link, which gives nine. The index stops at 2 because a chain of three
// takes no fourth allocation from one allocator.
INSTANTIATE_TEST_SUITE_P(
    EachAllocation, Message_Block_Failure_Test,
    ::testing::Values(
        Failure_Case{"duplicate", "mbs", 0},
        Failure_Case{"duplicate", "mbs", 1},
        Failure_Case{"duplicate", "mbs", 2}, Failure_Case{"clone", "dbs", 0},
        Failure_Case{"clone", "data", 0}, Failure_Case{"clone", "mbs", 0},
        Failure_Case{"clone", "dbs", 1}, Failure_Case{"clone", "data", 1},
        Failure_Case{"clone", "mbs", 1}, Failure_Case{"clone", "dbs", 2},
        Failure_Case{"clone", "data", 2}, Failure_Case{"clone", "mbs", 2}),
    [](const ::testing::TestParamInfo<Failure_Case> &info) {
      // Test names may hold only letters, digits and underscores and have to be unique, so the
      // three fields are joined with underscores.
      return std::string(info.param.copy) + "_" + info.param.failing + "_" +
             std::to_string(info.param.after);
    });

TEST_F(Message_Block_Test, CopiesOfACopyLeaveNothingBehind) {
  Test_Lock lock;
  MB *source = chain3(&lock);
  MB *dup = MB::duplicate(source);
  MB *deep = dup->clone();
  MB *dup2 = MB::duplicate(deep);
  ASSERT_NE(nullptr, dup2);
  // Four chains of three make 12 message blocks. The source and its duplicate share three data
  // blocks, and the deep copy and its duplicate share another three.
  EXPECT_EQ(12u, mbs.outstanding());
  EXPECT_EQ(6u, dbs.outstanding());
  EXPECT_EQ(&lock, deep->locking_strategy());
  // The order is mixed on purpose: each chain goes while others still share its data blocks, and
  // the deep copy must not depend on the source that was released before it.
  for (MB *mb : {source, dup2, deep, dup})
    MB::release(mb);
  // The blocks of a chain share this lock here, so taking it again for a continuation while it is
  // held for the head would be counted.
  EXPECT_EQ(0, lock.relocks);
  EXPECT_EQ(nullptr, MB::duplicate(nullptr));
  EXPECT_EQ(0, MB::release(nullptr));
}

TEST_F(Message_Block_Test, ChainOverOneLockedDataBlockIsReleasedUnderOneLock) {
  Test_Lock lock;
  QEL_Data_Block *db = make_db(64, &lock);
  ASSERT_EQ(db, db->duplicate());
  ASSERT_EQ(db, db->duplicate());
  ASSERT_EQ(db, db->duplicate());
  // Three references are handed to the message blocks below and the fourth stays with the test, so
  // the data block can be inspected after the chain is gone.
  ASSERT_EQ(4, db->reference_count());
  MB *third = new (mbs.malloc(sizeof(MB))) MB(db, 0, &mbs);
  MB *second = new (mbs.malloc(sizeof(MB))) MB(db, 0, &mbs);
  MB *first = new (mbs.malloc(sizeof(MB))) MB(db, 0, &mbs);
  first->cont(second);
  second->cont(third);
  // The duplicates above each took the lock, so counting starts again just before the call under
  // test.
  lock.acquisitions = 0;
  EXPECT_EQ(0, first->release());
  // Three references are dropped under a single acquisition. A continuation that shares the held
  // lock has to be recognised, or release would deadlock on a real mutex.
  EXPECT_EQ(1, lock.acquisitions);
  EXPECT_EQ(0, lock.relocks);
  EXPECT_EQ(1, db->reference_count());
  EXPECT_EQ(0u, mbs.outstanding());
  EXPECT_EQ(nullptr, db->release());
}

TEST_F(Message_Block_Test, LastReferenceIsDestroyedOnceAndAfterUnlocking) {
  Test_Lock lock;
  QEL_Data_Block *db = make_db(64, &lock);
  // Together with the initial reference this makes three, one for each message block; the test
  // keeps none, so the chain's release drops the last.
  db->duplicate();
  db->duplicate();
  MB *first = new (mbs.malloc(sizeof(MB))) MB(db, 0, &mbs);
  first->cont(new (mbs.malloc(sizeof(MB))) MB(db, 0, &mbs));
  first->cont()->cont(new (mbs.malloc(sizeof(MB))) MB(db, 0, &mbs));
  std::vector<size_t> alive_at_unlock;
  // The hook records how many data blocks exist at the moment of unlocking. One must still be
  // alive then, since destroying it while the lock is held would run its cleanup inside the locked
  // section.
  lock.on_release = [&] { alive_at_unlock.push_back(dbs.outstanding()); };
  first->release();
  ASSERT_EQ(1u, alive_at_unlock.size());
  EXPECT_EQ(1u, alive_at_unlock[0]);
  EXPECT_EQ(1u, dbs.frees());
  EXPECT_EQ(1u, data.frees());
}

TEST_F(Message_Block_Test, ContinuationWithItsOwnLockIsLockedForItsDecrement) {
  Test_Lock head_lock, other_lock;
  MB *first = make(8, &head_lock, make(8, &other_lock));
  first->release();
  // The head's lock does not guard the second block's count, so each lock has to be taken once for
  // its own data block.
  EXPECT_EQ(1, head_lock.acquisitions);
  EXPECT_EQ(1, other_lock.acquisitions);
}

TEST_F(Message_Block_Test, ViewIsReleasedWithoutTouchingItsDataBlock) {
  QEL_Data_Block *db = make_db(16);
  MB *view = new (mbs.malloc(sizeof(MB))) MB(db, MB::DONT_DELETE, &mbs);
  // The view gives up nothing of its own, but release still walks on to this ordinary continuation
  // and frees it.
  view->cont(make(4));
  view->release();
  EXPECT_EQ(1, db->reference_count());
  EXPECT_EQ(1u, dbs.outstanding());
  db->release();
}

TEST_F(Message_Block_Test, LockThatCannotBeTakenMakesReleaseANoOp) {
  Test_Lock lock;
  MB *mb = make(16, &lock, make(4));
  QEL_Data_Block *db = mb->data_block();
  lock.fail = true;
  // The return value is 0 even though nothing was released; the outstanding counts below show that
  // the whole chain is still there, including the continuation that has no lock.
  EXPECT_EQ(0, mb->release());
  EXPECT_EQ(2u, mbs.outstanding());
  EXPECT_EQ(2u, dbs.outstanding());
  EXPECT_EQ(nullptr, mb->duplicate());
  EXPECT_EQ(EBUSY, errno);
  EXPECT_EQ(nullptr, db->duplicate());
  // A count of 0 here means that it could not be read, not that the data block is gone.
  EXPECT_EQ(0, db->reference_count());
  // Both release forms return the block itself when the lock fails, the same answer as for a block
  // that lives on.
  EXPECT_EQ(db, db->release_no_delete());
  EXPECT_EQ(db, db->release());
  lock.fail = false;
  // Still 1, so none of the failed duplicates and releases above changed the count.
  EXPECT_EQ(1, db->reference_count());
  mb->release();
}

TEST_F(Message_Block_Test, HolderOfTheLockIsNotMadeToTakeItAgain) {
  Test_Lock lock;
  QEL_Data_Block *db = make_db(8, &lock);
  db->duplicate();
  ASSERT_EQ(0, lock.acquire());
  // The test's own acquisition is not to be counted.
  lock.acquisitions = 0;
  // Passing the held lock tells the data block not to take it. The count goes from 2 to 1 and the
  // block is returned; the next call takes it to 0 and returns null, but leaves the destruction to
  // the caller.
  EXPECT_EQ(db, db->release_no_delete(&lock));
  EXPECT_EQ(nullptr, db->release_no_delete(&lock)); // never destroys
  EXPECT_EQ(0, lock.acquisitions);
  EXPECT_EQ(0, lock.relocks);
  // Unlock first, then destroy, the same order that release keeps for itself.
  lock.release();
  QEL_Data_Block::destroy(db);
}

TEST_F(Message_Block_Test, DestructorReleasesOnlyItsOwnDataBlock) {
  MB *tail = make(8);
  {
    MB head(16, MB::MSG_DATA, tail, nullptr, &data, nullptr, 0,
            QEL_Time_Value::zero, QEL_Time_Value::max_time, &dbs, nullptr);
    EXPECT_EQ(2u, dbs.outstanding());
  }
  // The destructor does not follow cont: the tail survives the head and needs a release of its
  // own.
  EXPECT_EQ(1u, dbs.outstanding());
  tail->release();
}

// Three message blocks over one locked data block, each released (after
// some sharing of its own) by its own thread: the data block goes exactly
// once, whichever thread drops the last reference.
TEST_F(Message_Block_Test, ThreeThreadsReleasingSharedBlocksDestroyItOnce) {
  // Test_Lock keeps plain counters and blocks nobody, so real threads need a real mutex here.
  QEL_Lock_Adapter<QEL_Thread_Mutex> lock;
  for (int round = 0; round < 50; ++round) {
    // Made with plain new and without a message block allocator, so the threads' duplicates do not
    // go through mbs; only the shared data block and its buffer are counted.
    MB *first =
        new MB(256, MB::MSG_DATA, nullptr, nullptr, &data, &lock, 0,
               QEL_Time_Value::zero, QEL_Time_Value::max_time, &dbs, nullptr);
    MB *blocks[3] = {first, first->duplicate(), first->duplicate()};
    ASSERT_EQ(3, first->data_block()->reference_count());
    std::atomic<int> ready(0);
    std::vector<std::thread> threads;
    for (MB *mine : blocks) {
      threads.emplace_back([mine, &ready] {
        // Each thread waits until all three have arrived, which makes their reference counting
        // overlap and not run one after another.
        ++ready;
        while (ready.load() < 3)
          std::this_thread::yield();
        // Each thread holds its own reference throughout the loop, so the count cannot reach zero
        // before the final release.
        for (int i = 0; i < 100; ++i)
          MB::release(mine->duplicate());
        mine->release();
      });
    }
    for (std::thread &t : threads)
      t.join();
    ASSERT_EQ(0u, dbs.outstanding());
    ASSERT_EQ(0u, data.outstanding());
    // Frees accumulate over the rounds: 1 after the first round and 50 after the last, so a double
    // or missing destruction shows in the round where it happens.
    ASSERT_EQ(size_t(round + 1), dbs.frees());
    ASSERT_EQ(0u, dbs.foreign_frees());
  }
}

// ---------------------------------------------------------------------------
// The aligned copy

TEST_F(Message_Block_Test, AlignedCopySharesAnOwnedDataBlock) {
  MB *source = make(100);
  source->wr_ptr(size_t(50));
  for (size_t align : {1u, 8u, 64u}) {
    SCOPED_TRACE(align);
    MB copy(*source, align);
    EXPECT_EQ(source->data_block(), copy.data_block());
    EXPECT_EQ(2, source->data_block()->reference_count());
    const size_t offset = copy.rd_ptr() - copy.base();
    // The aligned start is the first suitable address in the buffer, so at most align - 1 bytes
    // are skipped: a base 16 bytes past a 64-byte boundary gives an offset of 48.
    EXPECT_LT(offset, align);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(copy.rd_ptr()) % align);
    // The copy starts out empty at the aligned position although the source has 50 bytes written;
    // the write position is not carried over.
    EXPECT_EQ(copy.rd_ptr(), copy.wr_ptr());
    EXPECT_EQ(0u, copy.flags());
  }
  source->release();
}

// A view over misaligned caller memory: the copy gets its own buffer, room
// for the source's capacity from its aligned start, and the bytes from the
// source's aligned start up to its write position, whatever that is.
TEST_F(Message_Block_Test, AlignedCopyOfAViewCopiesIntoAnOwnedBuffer) {
  alignas(64) char storage[64 + 200];
  char *const misaligned = storage + 1;
  for (size_t i = 0; i < 200; ++i)
    misaligned[i] = static_cast<char>(i);
  const size_t align = 64;
  // The array is aligned to 64 and the view starts at its second byte, so the first aligned
  // address within the view is 63 bytes in.
  const char *const aligned_source = storage + 64;
  // Positions 0 and 10 end before the aligned start and 63 ends exactly on it, so nothing is
  // copied. 100 leaves 37 bytes and 200 leaves 137.
  for (size_t write :
       {size_t(0), size_t(10), size_t(63), size_t(100), size_t(200)}) {
    SCOPED_TRACE(write);
    QEL_Data_Block *db = make_db(200, nullptr, MB::DONT_DELETE, misaligned);
    MB view(db, MB::DONT_DELETE);
    view.wr_ptr(write);
    {
      MB copy(view, align);
      ASSERT_NE(nullptr, copy.data_block());
      EXPECT_NE(db, copy.data_block());
      EXPECT_EQ(0u, copy.data_block()->flags() & MB::DONT_DELETE);
      // The copy's own buffer may start anywhere, so up to 63 bytes can be lost to alignment. 200
      // + 63 still leaves room for the full 200 after the aligned start.
      EXPECT_GE(copy.capacity(), 200 + align - 1);
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(copy.wr_ptr()) % align);
      EXPECT_EQ(copy.rd_ptr(), copy.wr_ptr()); // the caller sets it
      const char *end = misaligned + write;
      // The comparison comes before the subtraction, since a negative difference would turn into a
      // huge unsigned length.
      const size_t copied = end > aligned_source ? end - aligned_source : 0;
      EXPECT_LE(copy.wr_ptr() + copied, copy.base() + copy.capacity());
      EXPECT_EQ(0, std::memcmp(copy.wr_ptr(), aligned_source, copied));
      EXPECT_EQ(1, db->reference_count());
    }
    // The view is destroyed after this release, but with DONT_DELETE set it holds no reference and
    // leaves the data block alone.
    db->release();
  }
}

// A block over caller memory (the data block does not own its buffer, the
// message block's flags are 0): the copy must not share that buffer, or it
// would outlive the memory it points into.
TEST_F(Message_Block_Test, AlignedCopyOfCallerMemoryCopiesIntoAnOwnedBuffer) {
  const size_t align = 64;
  std::unique_ptr<char[]> caller(new char[200 + align]);
  for (size_t i = 0; i < 200 + align; ++i)
    caller[i] = static_cast<char>(i);
  MB over(caller.get(), 200);
  ASSERT_EQ(0u, over.flags());
  ASSERT_NE(0u, over.data_block()->flags() & MB::DONT_DELETE);
  over.wr_ptr(size_t(200));
  // Rounds up to the next multiple of 64: an address ending at 16 gives 16 + 63 = 79, and masking
  // the low six bits leaves 64. An aligned address stays where it is.
  const char *const aligned_source = reinterpret_cast<const char *>(
      (reinterpret_cast<uintptr_t>(caller.get()) + align - 1) & ~(align - 1));
  // Between 0 and 63 bytes are skipped, so 137 to 200 remain, depending on where the heap placed
  // the buffer.
  const size_t copied = caller.get() + 200 - aligned_source;

  MB copy(over, align);
  ASSERT_NE(nullptr, copy.data_block());
  EXPECT_NE(over.data_block(), copy.data_block());
  EXPECT_EQ(1, over.data_block()->reference_count());
  EXPECT_EQ(0u, copy.data_block()->flags() & MB::DONT_DELETE);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(copy.wr_ptr()) % align);
  // The expected bytes are saved before the caller's buffer is freed, because they cannot be read
  // from it afterwards.
  std::vector<char> expected(aligned_source, aligned_source + copied);

  // The caller's memory goes; the copy's bytes stay readable and intact.
  caller.reset();
  EXPECT_EQ(0, std::memcmp(copy.wr_ptr(), expected.data(), copied));
}

TEST_F(Message_Block_Test, AlignedCopyRefusesABadAlignment) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  MB *source = make(16);
  // An alignment has to be a power of two, since rounding by mask works for nothing else. 24 shows
  // that being a multiple of 8 is not enough, and 0 has to be caught before 1 is subtracted from
  // it.
  for (size_t align : {0u, 3u, 24u}) {
    SCOPED_TRACE(align);
    capture.texts.clear();
    errno = 0;
    MB copy(*source, align);
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(nullptr, copy.data_block());
    ASSERT_EQ(1u, capture.texts.size());
    EXPECT_THAT(capture.texts[0], ::testing::HasSubstr("QEL_Message_Block"));
  }
  EXPECT_EQ(1, source->data_block()->reference_count());
  source->release();
}

// ---------------------------------------------------------------------------
// Contents

TEST_F(Message_Block_Test, CopyFillsUpToTheSizeAndNotOneByteMore) {
  MB *mb = make(10);
  const char bytes[11] = "0123456789";
  ASSERT_EQ(0, mb->copy(bytes, 4));
  EXPECT_EQ(6u, mb->space());
  errno = 0;
  // Six bytes are free and seven are offered. The copy is refused as a whole, so the length stays
  // at 4 with no partial write.
  EXPECT_EQ(-1, mb->copy(bytes, 7));
  EXPECT_EQ(ENOSPC, errno);
  EXPECT_EQ(4u, mb->length());
  EXPECT_EQ(0, mb->copy(bytes + 4, 6));
  EXPECT_EQ(0u, mb->space());
  EXPECT_EQ(0, std::memcmp(bytes, mb->rd_ptr(), 10));
  // The block is full, yet zero bytes still fit, so this is not an error.
  EXPECT_EQ(0, mb->copy(bytes, 0));
  mb->release();
}

TEST_F(Message_Block_Test, CopyOfAStringTakesItsTerminator) {
  MB *mb = make(6);
  // Six characters and the terminator need 7 bytes and the block has 6; the five-character string
  // below fills it exactly.
  EXPECT_EQ(-1, mb->copy("sixsix"));
  EXPECT_EQ(0u, mb->length());
  EXPECT_EQ(0, mb->copy("five!"));
  EXPECT_EQ(6u, mb->length());
  EXPECT_STREQ("five!", mb->rd_ptr());
  EXPECT_EQ(-1, mb->copy(static_cast<const char *>(nullptr)));
  EXPECT_EQ(EINVAL, errno);
  mb->release();
}

TEST_F(Message_Block_Test, PositionsMoveByPointerOrByCount) {
  MB *mb = make(32);
  mb->copy("abcdefgh", 8);
  // An argument of type size_t moves the position forward by that count, while a pointer sets it
  // outright. The cast picks the first form.
  mb->rd_ptr(size_t(2));
  EXPECT_EQ('c', *mb->rd_ptr());
  EXPECT_EQ(mb->rd_ptr(), mb->read_ptr());
  mb->read_ptr(mb->base() + 5);
  EXPECT_EQ(5u, static_cast<size_t>(mb->rd_ptr() - mb->base()));
  EXPECT_EQ(3u, mb->length());
  mb->write_ptr(mb->base() + 20);
  EXPECT_EQ(mb->wr_ptr(), mb->write_ptr());
  // The write position is 20 of 32, which leaves 12; moving it by 4 to 24 leaves 8.
  EXPECT_EQ(12u, mb->space());
  mb->wr_ptr(size_t(4));
  EXPECT_EQ(8u, mb->space());
  // Out-of-order positions never report a wrapped-around count.
  mb->rd_ptr(mb->base() + 30);
  // Read position 30 lies past write position 24, where a plain unsigned subtraction would give an
  // enormous length.
  EXPECT_EQ(0u, mb->length());
  mb->wr_ptr(mb->base() + 40);
  EXPECT_EQ(0u, mb->space());
  mb->reset();
  EXPECT_EQ(mb->base(), mb->rd_ptr());
  EXPECT_EQ(mb->base(), mb->wr_ptr());
  mb->release();
}

TEST_F(Message_Block_Test, CrunchMovesTheUnreadBytesToTheStart) {
  MB *mb = make(16);
  mb->copy("0123456789", 10);
  // Nothing read: nothing to move.
  EXPECT_EQ(0, mb->crunch());
  EXPECT_EQ(10u, mb->length());
  mb->rd_ptr(size_t(6));
  // Bytes 6 to 9 move to the front, so the read position returns to the base and the write
  // position drops from 10 to 4.
  EXPECT_EQ(0, mb->crunch());
  EXPECT_EQ(mb->base(), mb->rd_ptr());
  EXPECT_EQ(4u, mb->length());
  EXPECT_EQ(0, std::memcmp("6789", mb->base(), 4));
  mb->rd_ptr(size_t(5));
  // The read position is 5 and the write position 4. That order has no valid unread length to
  // move, so crunch refuses.
  EXPECT_EQ(-1, mb->crunch());
  mb->release();
}

TEST_F(Message_Block_Test, DataBlockSizeGrowsOnlyBeyondItsCapacity) {
  MB *mb = make(16);
  mb->copy("abcdefgh", 8);
  char *const before = mb->base();
  ASSERT_EQ(0, mb->size(4));
  EXPECT_EQ(4u, mb->size());
  EXPECT_EQ(16u, mb->capacity());
  EXPECT_EQ(before, mb->base());
  ASSERT_EQ(0, mb->size(16));
  // Going down to 4 and back up to 16 stays within the capacity, so the first buffer is still the
  // only one ever allocated.
  EXPECT_EQ(1u, data.allocations());
  ASSERT_EQ(0, mb->size(40));
  EXPECT_EQ(40u, mb->capacity());
  // 40 exceeds the capacity of 16 and brings a new buffer. The contents move over and the read
  // position has to follow them, because the old buffer has been freed.
  EXPECT_EQ(0, std::memcmp("abcdefgh", mb->rd_ptr(), 8));
  EXPECT_EQ(1u, data.outstanding());
  data.fail_after(0);
  EXPECT_EQ(-1, mb->size(100));
  EXPECT_EQ(ENOMEM, errno);
  data.fail_after(-1);
  // A failed growth leaves the existing buffer and size in force.
  EXPECT_EQ(40u, mb->size());
  EXPECT_EQ(-1, mb->size(size_t(UINT32_MAX) + 1));
  EXPECT_EQ(EINVAL, errno);
  mb->release();
}

TEST_F(Message_Block_Test, GrowingWrappedMemoryLeavesTheOldBufferAlone) {
  char buffer[8] = "wrapped";
  QEL_Data_Block *db = make_db(sizeof buffer, nullptr, MB::DONT_DELETE, buffer);
  ASSERT_EQ(0, db->size(64));
  EXPECT_NE(buffer, db->base());
  EXPECT_STREQ("wrapped", db->base());
  EXPECT_EQ(0u, db->flags()); // the new buffer is the block's own
  // Growing replaces the caller's array, and since data never allocated it, handing it to that
  // allocator would count as a foreign free.
  EXPECT_EQ(0u, data.foreign_frees());
  db->release();
}

TEST_F(Message_Block_Test, CloneNocopyIsAFreshBlockOfTheSameKind) {
  Test_Lock lock;
  QEL_Data_Block *db = make_db(32, &lock, 0x30);
  // The mask clears 0x10 from 0x30 and leaves 0x20. Lock, allocators and size come from the
  // original, but the contents do not.
  QEL_Data_Block *same = db->clone_nocopy(0x10);
  ASSERT_NE(nullptr, same);
  EXPECT_EQ(32u, same->capacity());
  EXPECT_EQ(32u, same->size());
  EXPECT_EQ(0x20u, same->flags());
  EXPECT_EQ(&lock, same->locking_strategy());
  EXPECT_EQ(&data, same->allocator_strategy());
  EXPECT_EQ(&dbs, same->data_block_allocator());
  // A mask of 0 clears nothing, and the second argument replaces the original's size of 32.
  QEL_Data_Block *bigger = db->clone_nocopy(0, 100);
  ASSERT_NE(nullptr, bigger);
  EXPECT_EQ(100u, bigger->size());
  for (Counting_Allocator *failing : {&dbs, &data}) {
    failing->fail_after(0);
    errno = 0;
    EXPECT_EQ(nullptr, db->clone_nocopy());
    EXPECT_EQ(ENOMEM, errno);
    failing->fail_after(-1);
  }
  // The two failed attempts kept nothing, not even the data block object whose buffer could not be
  // allocated.
  EXPECT_EQ(3u, dbs.outstanding());
  for (QEL_Data_Block *b : {db, same, bigger})
    EXPECT_EQ(nullptr, b->release());
}

TEST_F(Message_Block_Test, NewBufferReplacesTheOldOneUnlessBorrowed) {
  QEL_Data_Block *db = make_db(8);
  char borrowed[4];
  // The flag argument describes the new buffer. Whether the old one is freed depends on the flags
  // in force before the call.
  db->base(borrowed, sizeof borrowed, MB::DONT_DELETE);
  EXPECT_EQ(0u, data.outstanding()); // the owned one was freed
  EXPECT_EQ(borrowed, db->base());
  EXPECT_EQ(4u, db->size());
  EXPECT_EQ(4u, db->capacity());
  // With flags 0 the block will free this buffer through its own allocator, so it has to come from
  // data.
  char *owned = static_cast<char *>(data.malloc(12));
  db->base(owned, 12, 0);
  EXPECT_EQ(0u, data.foreign_frees()); // the borrowed one was left alone
  db->release();
}

TEST_F(Message_Block_Test, ReplacingTheDataBlockReleasesTheOldOne) {
  MB *mb = make(8);
  mb->wr_ptr(size_t(5));
  // The second reference keeps the old data block readable after it has been replaced.
  QEL_Data_Block *old = mb->data_block()->duplicate();
  mb->data_block(make_db(16));
  EXPECT_EQ(1, old->reference_count());
  EXPECT_EQ(0u, mb->length());
  EXPECT_EQ(16u, mb->space());
  // A view drops nothing.
  mb->set_flags(MB::DONT_DELETE);
  QEL_Data_Block *current = mb->data_block();
  // With DONT_DELETE set, the replaced data block keeps its count of 1 and that reference falls to
  // the test. The message block in turn takes over the test's reference to the old one.
  mb->data_block(old);
  EXPECT_EQ(1, current->reference_count());
  // Without this the release below would treat the block as a view and leak the data block it now
  // holds.
  mb->clr_flags(MB::DONT_DELETE);
  mb->release();
  current->release();
}

TEST_F(Message_Block_Test, TotalsRunOverTheChain) {
  MB *first = chain3();
  EXPECT_EQ(96u, first->total_size());
  EXPECT_EQ(96u, first->total_capacity());
  first->cont()->size(20);
  // The middle block shrinks from 32 to 20, so 96 becomes 84; the total capacity does not change
  // because no buffer was replaced.
  EXPECT_EQ(84u, first->total_size());
  EXPECT_EQ(96u, first->total_capacity());
  size_t length = 0;
  for (MB *mb : blocks_of(first))
    length += mb->length();
  EXPECT_EQ(length, first->total_length());
  // The starting values are not zero, to show that the call adds to them: 1000 + 84 gives 1084.
  // Callers who want plain totals have to clear both first.
  size_t s = 1000, l = 2000;
  first->total_size_and_length(s, l);
  EXPECT_EQ(1084u, s);
  EXPECT_EQ(2000u + length, l);
  first->release();
}

TEST_F(Message_Block_Test, AssignmentDoesNothing) {
  MB *a = make(8), *b = make(16);
  b->wr_ptr(size_t(3));
  // A memberwise assignment would leave both message blocks on b's data block with a count of 1,
  // and the two releases below would drop it twice. Staying on its own data block avoids that.
  QEL_Data_Block *before = a->data_block();
  *a = *b;
  EXPECT_EQ(before, a->data_block());
  EXPECT_EQ(0u, a->length());
  a->release();
  b->release();
}

} // namespace
