// Reply dispatchers: who owns the reply body, what the waiter's event says
// afterwards, and the race between a reply and the waiter's time-out.

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Lock_Adapter_T.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "support/Counting_Allocator.h"
#include "support/ORB_Core_Doubles.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/invocation/Asynch_Reply_Dispatcher_Base.h"
#include "zot/invocation/Bind_Dispatcher_Guard.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Muxed_TMS.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/invocation/Synch_Reply_Dispatcher.h"

namespace {

constexpr auto DONT_DELETE = QEL_Message_Block::DONT_DELETE;
const char little_42[] = {42, 0, 0, 0};

CORBA::ULong read_ulong(ZOT_InputCDR &in) {
  CORBA::ULong v = 0;
  EXPECT_TRUE(in.read_ulong(v));
  return v;
}

class Synch_Reply_Dispatcher_Test : public ::testing::Test {
protected:
  ZOT_Leader_Follower lf_{nullptr};
  IOP::ServiceContextList contexts_;
  // Destroyed by its last reference.
  ZOT_Synch_Reply_Dispatcher *rd_ =
      new ZOT_Synch_Reply_Dispatcher(nullptr, contexts_, &lf_);
  ~Synch_Reply_Dispatcher_Test() override {
    ZOT_Reply_Dispatcher::intrusive_remove_ref(rd_);
  }
};

// The transport reads into storage it reuses: the body must be copied.
TEST_F(Synch_Reply_Dispatcher_Test, BodyInReusedStorageIsCopied) {
  char storage[64] = {};
  memcpy(storage, little_42, sizeof little_42);
  QEL_Data_Block db(sizeof storage, QEL_Message_Block::MSG_DATA, storage,
                    nullptr, nullptr, DONT_DELETE, nullptr);
  ZOT_InputCDR in(&db, DONT_DELETE, size_t{0}, sizeof little_42,
                  int{QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN});
  ZOT_Pluggable_Reply_Params params;
  params.input_cdr_ = &in;
  params.reply_status_ = GIOP::USER_EXCEPTION;
  params.svc_ctx().length(1);
  params.svc_ctx()[0].context_id = 7;
  ASSERT_EQ(1, rd_->dispatch_reply(params));
  storage[0] = 0; // the transport reads its next message
  EXPECT_EQ(42u, read_ulong(rd_->reply_cdr()));
  EXPECT_EQ(GIOP::USER_EXCEPTION, rd_->reply_status());
  EXPECT_EQ(ZOT_LF_Event::LFS_SUCCESS, rd_->state());
  // The contexts moved: the parameters own nothing any more.
  ASSERT_EQ(1u, contexts_.length());
  EXPECT_EQ(7u, contexts_[0].context_id);
  EXPECT_EQ(0u, params.svc_ctx().length());
  EXPECT_EQ(nullptr, params.svc_ctx().get_buffer(true));
}

// A body in a block of its own is shared and outlives the transport's
// reference when the block's count is guarded by a lock; without one the
// reading thread and the woken caller would release it at once, so it is
// copied. A block the stream holds alone (the transport let go of it)
// changes hands whole, and the stream is left without it before the
// caller can wake.
TEST_F(Synch_Reply_Dispatcher_Test, BodyInItsOwnBlockIsSharedTakenOrCopied) {
  QEL_Lock_Adapter<QEL_Recursive_Thread_Mutex> lock;
  struct Case {
    const char *name;
    QEL_Lock *guard;
    bool transport_keeps;
    bool same_block;
  };
  const Case cases[] = {
      {"guarded, kept", &lock, true, true},
      {"unguarded, kept", nullptr, true, false},
      {"unguarded, let go", nullptr, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ZOT_Synch_Reply_Dispatcher *const rd =
        new ZOT_Synch_Reply_Dispatcher(nullptr, contexts_, &lf_);
    const CORBA::ULong v = 42;
    QEL_Data_Block *const block = QEL_Data_Block::make(
        64, QEL_Message_Block::MSG_DATA, nullptr, nullptr, c.guard, 0, nullptr);
    ASSERT_NE(block, nullptr);
    std::memcpy(block->base(), &v, sizeof v);
    QEL_Data_Block *const kept =
        c.transport_keeps ? block->duplicate() : nullptr;
    {
      ZOT_InputCDR in(block, QEL_Message_Block::Message_Flags{0}, size_t{0},
                      sizeof v);
      ZOT_Pluggable_Reply_Params params;
      params.input_cdr_ = &in;
      ASSERT_EQ(1, rd->dispatch_reply(params));
      EXPECT_EQ(c.same_block, block == rd->reply_cdr().start()->data_block());
      if (!c.transport_keeps) {
        EXPECT_EQ(1, block->reference_count());
        EXPECT_EQ(nullptr, in.start()->data_block());
        EXPECT_EQ(0u, in.length());
      }
    }
    if (kept != nullptr)
      kept->release();
    EXPECT_EQ(42u, read_ulong(rd->reply_cdr()));
    ZOT_Reply_Dispatcher::intrusive_remove_ref(rd);
  }
}

// Without a body the reply cannot be taken; the binding is already gone,
// so the event itself must fail or its waiter would never wake.
TEST_F(Synch_Reply_Dispatcher_Test, FailedDispatchFailsTheEvent) {
  ZOT_Pluggable_Reply_Params params;
  EXPECT_EQ(-1, rd_->dispatch_reply(params));
  EXPECT_EQ(ZOT_LF_Event::LFS_FAILURE, rd_->state());
  EXPECT_TRUE(rd_->error_detected());
}

TEST_F(Synch_Reply_Dispatcher_Test, ClosedConnectionEndsTheWait) {
  EXPECT_EQ(ZOT_LF_Event::LFS_ACTIVE, rd_->state());
  rd_->connection_closed();
  EXPECT_TRUE(rd_->error_detected());
  rd_->reply_timed_out(); // the waiter notices its own time-out
  EXPECT_TRUE(rd_->is_state_final());
}

TEST(Reply_Dispatcher, NullReferencesAreIgnored) {
  ZOT_Reply_Dispatcher::intrusive_add_ref(nullptr);
  ZOT_Reply_Dispatcher::intrusive_remove_ref(nullptr);
}

class Asynch_Test_Dispatcher : public ZOT_Asynch_Reply_Dispatcher_Base {
public:
  Asynch_Test_Dispatcher() : ZOT_Asynch_Reply_Dispatcher_Base(nullptr) {}
  int dispatch_reply(ZOT_Pluggable_Reply_Params &) override { return 1; }
  void reply_timed_out() override {}
  void connection_closed() override {}
  void reply_abandoned() override {}
};

// Without an ORB there is no lock to take: nobody gets through.
TEST(Asynch_Reply_Dispatcher_Base, WithoutLockNobodyDispatches) {
  Asynch_Test_Dispatcher rd;
  EXPECT_FALSE(rd.try_dispatch_reply());
}

// A reply, a time-out and a closure racing for one asynchronous reply:
// exactly one of them gets it, every round.
TEST(Asynch_Reply_Dispatcher_Base, ExactlyOneCallerDispatches) {
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
      new QEL_Service_Gestalt(16, true, true));
  gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory, true);
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("asynch", gestalt));
  class Dispatcher : public ZOT_Asynch_Reply_Dispatcher_Base {
  public:
    explicit Dispatcher(ZOT_ORB_Core *core)
        : ZOT_Asynch_Reply_Dispatcher_Base(core) {}
    int dispatch_reply(ZOT_Pluggable_Reply_Params &) override { return 1; }
    void reply_timed_out() override {}
    void connection_closed() override {}
    void reply_abandoned() override {}
  };
  constexpr int threads = 4;
  for (int round = 0; round < 200; ++round) {
    Dispatcher rd(core.get());
    std::atomic<int> winners{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> racers;
    for (int i = 0; i < threads; ++i)
      racers.emplace_back([&] {
        while (!go.load())
          std::this_thread::yield();
        winners += rd.try_dispatch_reply() ? 1 : 0;
      });
    go = true;
    for (std::thread &t : racers)
      t.join();
    ASSERT_EQ(1, winners.load()) << "round " << round;
    EXPECT_FALSE(rd.try_dispatch_reply());
  }
}

// --- the reply against the waiter's time-out ---

// A locked counting heap: the dispatchers are made and destroyed on both
// threads.
class Locked_Counting_Allocator : public qel_test::Counting_Allocator {
public:
  void *malloc(size_t n) override {
    std::lock_guard<std::mutex> g(m_);
    return Counting_Allocator::malloc(n);
  }
  void free(void *p) override {
    std::lock_guard<std::mutex> g(m_);
    Counting_Allocator::free(p);
  }

private:
  std::mutex m_;
};

// Records how its call ended: 1 reply, 2 time-out; a second end is a
// fault.
class Race_Dispatcher : public ZOT_Reply_Dispatcher {
public:
  Race_Dispatcher(QEL_Allocator *a, std::atomic<int> &destroyed)
      : ZOT_Reply_Dispatcher(a), destroyed_(destroyed) {}
  ~Race_Dispatcher() override { ++destroyed_; }
  int dispatch_reply(ZOT_Pluggable_Reply_Params &) override {
    return end(1) ? 1 : -1;
  }
  void reply_timed_out() override { end(2); }
  void connection_closed() override { end(3); }
  bool end(int how) {
    int expected = 0;
    return outcome.compare_exchange_strong(expected, how);
  }
  std::atomic<int> outcome{0};

private:
  std::atomic<int> &destroyed_;
};

TEST(Reply_Dispatcher, ReplyAgainstTimeOutEndsEachCallOnce) {
  constexpr CORBA::ULong N = 100000;
  Locked_Counting_Allocator heap;
  std::atomic<int> destroyed{0};
  ZOT_Muxed_TMS tms(nullptr, new QEL_Lock_Adapter<QEL_Recursive_Thread_Mutex>,
                    64);
  std::atomic<CORBA::ULong> bound{0};
  int dispatched = 0, dropped = 0;
  std::thread reader([&] {
    for (CORBA::ULong id = 1; id <= N; ++id) {
      while (bound.load(std::memory_order_acquire) < id)
        std::this_thread::yield();
      ZOT_Pluggable_Reply_Params params;
      params.request_id_ = id;
      const int r = tms.dispatch_reply(params);
      ++(r == 1 ? dispatched : dropped);
    }
  });
  int replies = 0, timeouts = 0;
  for (CORBA::ULong id = 1; id <= N; ++id) {
    void *memory = heap.malloc(sizeof(Race_Dispatcher));
    ASSERT_NE(nullptr, memory);
    auto *rd = new (memory) Race_Dispatcher(&heap, destroyed);
    {
      ZOT_Bind_Dispatcher_Guard guard(id, rd, &tms);
      ASSERT_EQ(0, guard.status());
      bound.store(id, std::memory_order_release);
      // The wait timed out: whoever removes the binding decides the end.
      if (guard.unbind_dispatcher() == 0) {
        EXPECT_TRUE(rd->end(2));
        ++timeouts;
      } else {
        while (rd->outcome.load() == 0) // the reply is being dispatched
          std::this_thread::yield();
        EXPECT_EQ(1, rd->outcome.load());
        ++replies;
      }
    }
    ZOT_Reply_Dispatcher::intrusive_remove_ref(rd);
  }
  reader.join();
  EXPECT_EQ(N, static_cast<CORBA::ULong>(replies + timeouts));
  EXPECT_EQ(replies, dispatched);
  EXPECT_EQ(timeouts, dropped);
  EXPECT_EQ(static_cast<int>(N), destroyed.load());
  EXPECT_EQ(0u, heap.outstanding());
  EXPECT_EQ(0u, heap.foreign_frees());
  EXPECT_FALSE(tms.has_request());
}

} // namespace

namespace {

// A call's dispatcher is the one its thread's last call used, started as
// new, when nothing else held it at that call's end; one a reading thread
// still held then, or one in use by an outer call, is not given out.
TEST_F(Synch_Reply_Dispatcher_Test, NextCallReusesTheDispatcherNobodyHolds) {
  using Call = ZOT_Synch_Reply_Dispatcher::Call;
  std::thread([this] {
    ZOT_Synch_Reply_Dispatcher *first = nullptr;
    {
      Call call(nullptr, contexts_, &lf_);
      first = call.get();
      ASSERT_NE(nullptr, first);
      // The reply arrives in a block of its own, on another thread.
      QEL_Data_Block *const db =
          QEL_Data_Block::make(64, QEL_Message_Block::MSG_DATA, nullptr,
                               nullptr, nullptr, 0, nullptr);
      ASSERT_NE(nullptr, db);
      std::memcpy(db->base(), little_42, sizeof little_42);
      ZOT_InputCDR in(db, QEL_Message_Block::Message_Flags{0}, size_t{0},
                      sizeof little_42, int{QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN});
      ZOT_Pluggable_Reply_Params params;
      params.input_cdr_ = &in;
      params.reply_status_ = GIOP::USER_EXCEPTION;
      ZOT_Reply_Dispatcher::intrusive_add_ref(first);
      std::thread([&] {
        EXPECT_EQ(1, first->dispatch_reply(params));
        ZOT_Reply_Dispatcher::intrusive_remove_ref(first);
      }).join();
      EXPECT_EQ(42u, read_ulong(first->reply_cdr()));
    }
    {
      Call call(nullptr, contexts_, &lf_);
      EXPECT_EQ(first, call.get());
      EXPECT_EQ(ZOT_LF_Event::LFS_ACTIVE, call.get()->state());
      EXPECT_EQ(0u, call.get()->reply_cdr().length());
      EXPECT_EQ(GIOP::NO_EXCEPTION, call.get()->reply_status());
      Call nested(nullptr, contexts_, &lf_);
      EXPECT_NE(first, nested.get());
      // Still held elsewhere when its call ends.
      ZOT_Reply_Dispatcher::intrusive_add_ref(first);
    }
    {
      Call call(nullptr, contexts_, &lf_);
      EXPECT_NE(first, call.get());
      EXPECT_EQ(ZOT_LF_Event::LFS_ACTIVE, call.get()->state());
    }
    ZOT_Reply_Dispatcher::intrusive_remove_ref(first);
  }).join();
}

} // namespace
