// Multiplexing strategies: request ids per connection kind, which replies
// reach which dispatcher, and a closed connection failing every
// outstanding call exactly once.

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Lock_Adapter_T.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "support/Recording_Transport.h"
#include "support/Socket_Pair.h"
#include "support/Socket_Transport.h"
#include "zot/invocation/Bind_Dispatcher_Guard.h"
#include "zot/transport/Exclusive_TMS.h"
#include "zot/transport/Muxed_TMS.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/transport/Reply_Dispatcher.h"

namespace {

// Records what reached it.
class Recording_Dispatcher : public ZOT_Reply_Dispatcher {
public:
  int dispatch_reply(ZOT_Pluggable_Reply_Params &params) override {
    replies.push_back(params.request_id_);
    return 1;
  }
  void reply_timed_out() override { ++timeouts; }
  void connection_closed() override { ++closes; }

  std::vector<CORBA::ULong> replies;
  int timeouts = 0;
  int closes = 0;
};

using Ptr = QEL_Intrusive_Auto_Ptr<ZOT_Reply_Dispatcher>;

// A dispatcher held by the test alone (its construction reference adopted).
Ptr make_recorder(Recording_Dispatcher *&raw) {
  raw = new Recording_Dispatcher;
  Ptr p(raw);
  ZOT_Reply_Dispatcher::intrusive_remove_ref(raw);
  return p;
}

QEL_Lock *thread_lock() {
  return new QEL_Lock_Adapter<QEL_Recursive_Thread_Mutex>;
}

int reply(ZOT_Transport_Mux_Strategy &tms, CORBA::ULong id) {
  ZOT_Pluggable_Reply_Params params;
  params.request_id_ = id;
  return tms.dispatch_reply(params);
}

// A strategy whose generator starts where a row asks.
template <class TMS> class Seeded : public TMS {
public:
  template <class... A> Seeded(CORBA::ULong start, A... args) : TMS(args...) {
    this->request_id_generator_ = start;
  }
};

TEST(Transport_Mux_Strategy, RequestIdsByBidirectionalFlag) {
  struct Row {
    int flag;
    CORBA::ULong start; // the generator's value before the first id
    std::vector<CORBA::ULong> ids;
  };
  const Row rows[] = {
      {-1, 0, {1, 2, 3, 4}},
      {1, 0, {2, 4, 6, 8}},
      {0, 0, {1, 3, 5, 7}},
      // Across the wrap: an ordinary connection reaches 0 like any counter;
      // the ends of a bidirectional one keep their parity.
      {-1, 4294967293U, {4294967294U, 4294967295U, 0, 1}},
      {1, 4294967293U, {4294967294U, 0, 2, 4}},
      {0, 4294967293U, {4294967295U, 1, 3, 5}},
  };
  for (const Row &row : rows)
    for (bool muxed : {false, true}) {
      qel_test::Recording_Transport transport(nullptr);
      transport.bidirectional_flag(row.flag);
      Seeded<ZOT_Exclusive_TMS> exclusive(row.start, &transport);
      Seeded<ZOT_Muxed_TMS> mux(row.start, &transport, thread_lock(),
                                size_t{16});
      ZOT_Transport_Mux_Strategy &tms =
          muxed ? static_cast<ZOT_Transport_Mux_Strategy &>(mux) : exclusive;
      std::vector<CORBA::ULong> got;
      for (size_t i = 0; i < row.ids.size(); ++i)
        got.push_back(tms.request_id());
      EXPECT_EQ(row.ids, got) << "flag " << row.flag << " from " << row.start
                              << (muxed ? " muxed" : " exclusive");
    }
}

TEST(Exclusive_TMS, OnlyTheBoundIdReachesTheDispatcher) {
  ZOT_Exclusive_TMS tms(nullptr);
  Recording_Dispatcher *rd = nullptr;
  Ptr held = make_recorder(rd);
  ASSERT_EQ(0, tms.bind_dispatcher(7, held));
  EXPECT_EQ(0, reply(tms, 8)); // ignored
  EXPECT_TRUE(tms.has_request());
  EXPECT_EQ(-1, tms.unbind_dispatcher(8));
  EXPECT_FALSE(tms.idle_after_send()); // a reply is expected
  EXPECT_EQ(1, reply(tms, 7));
  EXPECT_EQ(std::vector<CORBA::ULong>{7}, rd->replies);
  EXPECT_FALSE(tms.has_request());
  EXPECT_EQ(-1, tms.unbind_dispatcher(7)); // the reply took it
  EXPECT_EQ(0, reply(tms, 7));
  EXPECT_TRUE(tms.idle_after_send());
  EXPECT_TRUE(tms.idle_after_reply());

  // A second bind replaces the first; a closed connection tells the bound
  // one and keeps it.
  Recording_Dispatcher *second = nullptr;
  Ptr held2 = make_recorder(second);
  ASSERT_EQ(0, tms.bind_dispatcher(9, held));
  {
    ZOT_Bind_Dispatcher_Guard guard(10, second, &tms);
    EXPECT_EQ(0, guard.status());
    tms.connection_closed();
    EXPECT_EQ(0, rd->closes);
    EXPECT_EQ(1, second->closes);
    EXPECT_TRUE(tms.has_request());
  }
  EXPECT_FALSE(tms.has_request()); // the guard unbound it
  EXPECT_EQ(0, tms.reply_timed_out(10));
}

TEST(Muxed_TMS, ClosedConnectionFailsEveryOutstandingCallOnce) {
  ZOT_Muxed_TMS tms(nullptr, thread_lock(), 2); // ids share buckets
  Recording_Dispatcher *rd[3];
  Ptr held[3] = {make_recorder(rd[0]), make_recorder(rd[1]),
                 make_recorder(rd[2])};
  for (CORBA::ULong i = 0; i < 3; ++i)
    ASSERT_EQ(0, tms.bind_dispatcher(i + 1, held[i]));
  EXPECT_EQ(1, reply(tms, 2));
  EXPECT_EQ(0, reply(tms, 2)); // already dispatched
  ASSERT_EQ(0, tms.bind_dispatcher(2, held[1]));
  tms.connection_closed();
  for (Recording_Dispatcher *d : rd)
    EXPECT_EQ(1, d->closes);
  EXPECT_FALSE(tms.has_request());
  tms.connection_closed(); // nothing left to tell
  for (Recording_Dispatcher *d : rd)
    EXPECT_EQ(1, d->closes);
  EXPECT_EQ(-1, tms.unbind_dispatcher(1));
  EXPECT_EQ(std::vector<CORBA::ULong>{2}, rd[1]->replies);
  EXPECT_TRUE(tms.idle_after_send());
  EXPECT_FALSE(tms.idle_after_reply());
}

TEST(Muxed_TMS, BindingsAndRemovals) {
  ZOT_Muxed_TMS tms(nullptr, thread_lock(), 16);
  Recording_Dispatcher *rd = nullptr;
  Ptr held = make_recorder(rd);
  {
    ZOT_Bind_Dispatcher_Guard first(5, rd, &tms);
    ZOT_Bind_Dispatcher_Guard second(5, rd, &tms);
    EXPECT_EQ(0, first.status());
    EXPECT_EQ(1, second.status()); // refused; unbinds nothing at its end
  }
  EXPECT_FALSE(tms.has_request());
  EXPECT_EQ(0, tms.bind_dispatcher(6, Ptr())); // null: not bound
  EXPECT_FALSE(tms.has_request());

  ZOT_Bind_Dispatcher_Guard guard(7, rd, &tms);
  EXPECT_EQ(0, tms.reply_timed_out(7));
  EXPECT_EQ(1, rd->timeouts);
  EXPECT_EQ(0, reply(tms, 7)); // the time-out removed it
  EXPECT_EQ(-1, guard.unbind_dispatcher());
  EXPECT_EQ(1, guard.status());
}

// A connection with one request outstanding keeps its binding beside the
// table, and more go into the table: wherever an id is bound, binding it
// again is refused, and each binding is taken once.
TEST(Muxed_TMS, AnIdIsBoundOnceWhereverItsFirstBindingSits) {
  ZOT_Muxed_TMS tms(nullptr, thread_lock(), 16);
  Recording_Dispatcher *rd = nullptr;
  Ptr held = make_recorder(rd);
  ASSERT_EQ(0, tms.bind_dispatcher(1, held)); // alone
  ASSERT_EQ(0, tms.bind_dispatcher(2, held)); // beside it
  EXPECT_EQ(-1, tms.bind_dispatcher(1, held));
  EXPECT_EQ(-1, tms.bind_dispatcher(2, held));
  EXPECT_EQ(1, reply(tms, 1));
  // 1 is gone but 2 is still outstanding: neither may be bound twice.
  EXPECT_EQ(-1, tms.bind_dispatcher(2, held));
  ASSERT_EQ(0, tms.bind_dispatcher(1, held));
  EXPECT_EQ(-1, tms.bind_dispatcher(1, held));
  EXPECT_EQ(1, reply(tms, 2));
  EXPECT_EQ(0, reply(tms, 2));
  EXPECT_TRUE(tms.has_request());
  EXPECT_EQ(0, tms.unbind_dispatcher(1));
  EXPECT_EQ(-1, tms.unbind_dispatcher(1));
  EXPECT_FALSE(tms.has_request());
  // Alone again: bound, closed, told once.
  ASSERT_EQ(0, tms.bind_dispatcher(3, held));
  tms.connection_closed();
  EXPECT_EQ(1, rd->closes);
  EXPECT_FALSE(tms.has_request());
  EXPECT_EQ((std::vector<CORBA::ULong>{1, 2}), rd->replies);
}

// Calls on one connection from many threads: every id is new and of the
// connection end's parity, and each reply reaches the one dispatcher bound
// under its id, also when more calls are outstanding than the strategy
// keeps spare table entries for.
TEST(Muxed_TMS, ConcurrentCallsGetDistinctIdsAndTheirReplies) {
  qel_test::Recording_Transport transport(nullptr);
  transport.bidirectional_flag(1);
  ZOT_Muxed_TMS tms(&transport, thread_lock(), 16);
  constexpr int threads = 4;
  constexpr int rounds = 50;
  constexpr int outstanding = 20;
  std::vector<std::vector<CORBA::ULong>> ids(threads);
  std::vector<Recording_Dispatcher *> recorders(threads);
  std::vector<Ptr> held;
  for (Recording_Dispatcher *&rd : recorders)
    held.push_back(make_recorder(rd));
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t)
    callers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        std::vector<CORBA::ULong> mine;
        for (int i = 0; i < outstanding; ++i) {
          mine.push_back(tms.request_id());
          EXPECT_EQ(0, tms.bind_dispatcher(mine.back(), held[t]));
        }
        for (CORBA::ULong id : mine)
          EXPECT_EQ(1, reply(tms, id));
        ids[t].insert(ids[t].end(), mine.begin(), mine.end());
      }
    });
  for (std::thread &caller : callers)
    caller.join();
  std::vector<CORBA::ULong> all;
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(ids[t], recorders[t]->replies) << "thread " << t;
    all.insert(all.end(), ids[t].begin(), ids[t].end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
  EXPECT_EQ(all.end(),
            std::find_if(all.begin(), all.end(),
                         [](CORBA::ULong id) { return id % 2 != 0; }));
  EXPECT_EQ(size_t{threads * rounds * outstanding}, all.size());
  EXPECT_FALSE(tms.has_request());
}

// Callers on one connection each wait for one reply at a time, so a
// request is often bound alone and often beside another; a reading
// thread delivers the replies while every other caller gives up at once
// (its time-out): each binding is taken exactly once, by the reply or by
// the caller, and every reply delivered reached its own caller.
TEST(Muxed_TMS, RepliesFromAReadingThreadRaceTheCallersTimeOuts) {
  ZOT_Muxed_TMS tms(nullptr, thread_lock(), 16);
  constexpr int callers = 3;
  constexpr int rounds = 400;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<CORBA::ULong> to_read;
  std::map<CORBA::ULong, int> taken; // times each id's binding was taken
  bool done = false;
  std::vector<Recording_Dispatcher *> recorders(callers);
  std::vector<Ptr> held;
  for (Recording_Dispatcher *&rd : recorders)
    held.push_back(make_recorder(rd));
  std::thread reader([&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return done || !to_read.empty(); });
      if (to_read.empty())
        return;
      const CORBA::ULong id = to_read.front();
      guard.unlock();
      const int result = reply(tms, id);
      guard.lock();
      EXPECT_GE(result, 0);
      taken[id] += result;
      to_read.pop_front();
      changed.notify_all();
    }
  });
  // The ids whose replies each caller got.
  std::vector<std::vector<CORBA::ULong>> answered(callers);
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        const CORBA::ULong id = tms.request_id();
        ASSERT_EQ(0, tms.bind_dispatcher(id, held[t]));
        std::unique_lock<std::mutex> guard(lock);
        to_read.push_back(id);
        changed.notify_all();
        bool gave_up = false;
        if (r % 2 == 0) {
          guard.unlock();
          gave_up = tms.unbind_dispatcher(id) == 0;
          guard.lock();
          taken[id] += gave_up ? 1 : 0;
        }
        if (!gave_up)
          answered[t].push_back(id);
        changed.wait(guard, [&] {
          return std::find(to_read.begin(), to_read.end(), id) == to_read.end();
        });
      }
    });
  for (std::thread &t : threads)
    t.join();
  {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    changed.notify_all();
  }
  reader.join();
  EXPECT_EQ(size_t{callers * rounds}, taken.size());
  for (const auto &id_times : taken)
    EXPECT_EQ(1, id_times.second) << "id " << id_times.first;
  for (int t = 0; t < callers; ++t)
    EXPECT_EQ(answered[t], recorders[t]->replies) << "thread " << t;
  EXPECT_FALSE(tms.has_request());
}

// A strategy whose lock cannot be taken refuses everything.
TEST(Muxed_TMS, WithoutItsLock) {
  ZOT_Muxed_TMS tms(nullptr, nullptr, 16);
  Recording_Dispatcher *rd = nullptr;
  Ptr held = make_recorder(rd);
  EXPECT_EQ(0u, tms.request_id());
  EXPECT_EQ(-1, tms.bind_dispatcher(1, held));
  EXPECT_EQ(-1, tms.unbind_dispatcher(1));
  EXPECT_EQ(-1, reply(tms, 1));
  EXPECT_EQ(-1, tms.reply_timed_out(1));
  EXPECT_FALSE(tms.has_request());
  tms.connection_closed();
  EXPECT_EQ(0, rd->closes);
}

// A closure callback that binds again would keep the closing loop going:
// the bind is refused, loudly, instead.
class Rebinding_Dispatcher : public Recording_Dispatcher {
public:
  explicit Rebinding_Dispatcher(ZOT_Transport_Mux_Strategy &tms) : tms_(tms) {}
  void connection_closed() override {
    Recording_Dispatcher::connection_closed();
    errno = 0;
    rebind_result = tms_.bind_dispatcher(99, Ptr(this));
    rebind_errno = errno;
  }
  int rebind_result = 0;
  int rebind_errno = 0;

private:
  ZOT_Transport_Mux_Strategy &tms_;
};

TEST(Muxed_TMS, ClosureCallbackThatBindsIsRefused) {
  ZOT_Muxed_TMS tms(nullptr, thread_lock(), 16);
  auto *rd = new Rebinding_Dispatcher(tms);
  Ptr held(rd);
  ZOT_Reply_Dispatcher::intrusive_remove_ref(rd);
  ASSERT_EQ(0, tms.bind_dispatcher(1, held));
  tms.connection_closed();
  EXPECT_EQ(1, rd->closes);
  EXPECT_EQ(-1, rd->rebind_result);
  EXPECT_EQ(EDEADLK, rd->rebind_errno);
  EXPECT_FALSE(tms.has_request());
  // Outside the closure binding works again.
  EXPECT_EQ(0, tms.bind_dispatcher(2, held));
}

} // namespace

namespace {

// The transport's closing notifications reach every waiting call through
// its own strategy, after the queue; whether the transport may be purged
// and is idle follows the outstanding calls.
TEST(Transport_Mux_Strategy, TransportClosingTellsTheWaitingCalls) {
  qel_test::Socket_Pair sockets;
  ZOT_Transport::Parts parts;
  parts.make_mux_strategy = [](ZOT_Transport *t) {
    return new ZOT_Exclusive_TMS(t);
  };
  qel_test::Socket_Transport transport(sockets[0], parts);
  Recording_Dispatcher *rd = nullptr;
  Ptr held = make_recorder(rd);
  EXPECT_TRUE(transport.can_be_purged());
  ASSERT_EQ(0, transport.tms()->bind_dispatcher(1, held));
  EXPECT_FALSE(transport.can_be_purged());
  EXPECT_FALSE(transport.idle_after_send());
  transport.send_connection_closed_notifications();
  EXPECT_EQ(1, rd->closes);
  EXPECT_EQ(1, reply(*transport.tms(), 1));
  EXPECT_TRUE(transport.idle_after_reply());
  EXPECT_TRUE(transport.can_be_purged());
}

} // namespace
