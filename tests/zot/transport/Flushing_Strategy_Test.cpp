// The three flushing strategies over a real socket and the thread-pool
// reactor: each drains a large queue into a slow reader, and none spins
// or hangs when the connection closes under a flush.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>

#include "qel/Message_Block.h"
#include "qel/Reactor.h"
#include "qel/TP_Reactor.h"
#include "support/Reactor_Harness.h"
#include "support/Socket_Pair.h"
#include "support/Socket_Transport.h"
#include "zot/transport/Block_Flushing_Strategy.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Leader_Follower_Flushing_Strategy.h"
#include "zot/transport/Reactive_Flushing_Strategy.h"
#include "zot/types/SystemException.h"
#include "zot/transport/Synch_Queued_Message.h"
#include "zot/transport/Transport_Queueing_Strategy.h"

namespace {

using qel_test::Socket_Transport;

const ZOT_Message_Semantics ONEWAY(ZOT_Message_Semantics::SEND_ONEWAY);
const ZOT_Message_Semantics TWOWAY(ZOT_Message_Semantics::SEND_TWOWAY);

// Every oneway waits in the queue until someone flushes.
class Hold_Oneways : public ZOT::Transport_Queueing_Strategy {
public:
  bool must_queue(bool) const override { return true; }
  bool buffering_constraints_reached(ZOT_Stub *, size_t, size_t,
                                     bool &must_flush, const QEL_Time_Value &,
                                     bool &set_timer,
                                     QEL_Time_Value &) const override {
    must_flush = set_timer = false;
    return false;
  }
};

// One block holding `n` bytes numbered from `seed`.
struct Block {
  Block(size_t n, unsigned seed) : bytes(n, '\0') {
    for (size_t i = 0; i < n; ++i)
      bytes[i] = static_cast<char>('A' + (i * 13 + seed) % 26);
    mb = new QEL_Message_Block(n + 1);
    EXPECT_EQ(0, mb->copy(bytes.data(), n));
  }
  ~Block() { mb->release(); }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  std::string bytes;
  QEL_Message_Block *mb;
};

enum class Kind { BLOCK, REACTIVE, LEADER_FOLLOWER };

// A transport on one end of a socket pair with small buffers, the
// strategy of `kind` running its passes on a thread-pool reactor, and the
// leader/follower of the lane. Its oneways wait in the queue; `unscoped`:
// they have no sync scope, and the backlog bound is 256 KiB.
struct World {
  explicit World(Kind kind, bool unscoped = false)
      : reactor(new QEL_TP_Reactor, true),
        lf(nullptr, nullptr, lf_parts(&reactor)) {
    switch (kind) {
    case Kind::BLOCK:
      flushing.reset(new ZOT_Block_Flushing_Strategy);
      break;
    case Kind::REACTIVE:
      flushing.reset(new ZOT_Reactive_Flushing_Strategy);
      break;
    case Kind::LEADER_FOLLOWER:
      flushing.reset(new ZOT_Leader_Follower_Flushing_Strategy);
      break;
    }
    flushing->event_loop_pass([this](QEL_Time_Value *tv) {
      ++passes;
      return reactor.handle_events(tv);
    });
    int size = 16 * 1024;
    ::setsockopt(sockets[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(sockets[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ZOT_Transport::Parts parts;
    parts.reactor = &reactor;
    parts.leader_follower = &lf;
    parts.flushing_strategy = flushing.get();
    parts.make_wait_strategy = [](ZOT_Transport *) {
      return new qel_test::Recording_Wait_Strategy(true);
    };
    parts.queueing_strategy =
        [this, unscoped](ZOT_Stub *) -> ZOT::Transport_Queueing_Strategy * {
      return unscoped ? nullptr : &hold;
    };
    if (unscoped)
      parts.output_backlog_bound = 256 * 1024;
    transport.reset(new Socket_Transport(sockets[0], parts));
    EXPECT_EQ(0, transport->register_handler());
  }
  // The write interest a flush left behind goes with the transport.
  ~World() {
    transport->remove_handler();
    reactor.remove_handler(transport->event_handler_i(),
                           QEL_Event_Handler::ALL_EVENTS_MASK |
                               QEL_Event_Handler::DONT_CALL);
  }

  static ZOT_Leader_Follower::Parts lf_parts(QEL_Reactor *reactor) {
    ZOT_Leader_Follower::Parts p;
    p.get_reactor = [reactor] { return reactor; };
    return p;
  }

  // Queues `count` oneways of `size` bytes; what they hold, in order.
  std::string queue(size_t count, size_t size) {
    std::string all;
    for (size_t i = 0; i < count; ++i) {
      Block b(size, static_cast<unsigned>(i));
      EXPECT_EQ(0,
                transport->send_message_shared(nullptr, ONEWAY, b.mb, nullptr));
      all += b.bytes;
    }
    return all;
  }

  int peer() const { return sockets[1]; }

  // Waits until a sender's message is in the queue (the limit only
  // detects a hang).
  void until_queued() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (transport->queue_is_empty() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  }

  qel_test::Socket_Pair sockets;
  QEL_Reactor reactor;
  ZOT_Leader_Follower lf;
  Hold_Oneways hold;
  std::unique_ptr<ZOT_Flushing_Strategy> flushing;
  std::unique_ptr<Socket_Transport> transport;
  std::atomic<int> passes{0};
};

// Reads `n` bytes a little at a time, as a slow peer does.
std::string read_slowly(int h, size_t n) {
  std::string s;
  char buffer[1024];
  while (s.size() < n) {
    const ssize_t got =
        ::recv(h, buffer, std::min(sizeof buffer, n - s.size()), 0);
    if (got <= 0 && errno != EINTR)
      break;
    if (got > 0)
      s.append(buffer, static_cast<size_t>(got));
    std::this_thread::yield();
  }
  return s;
}

// Takes whatever the peer's end holds, so that a sender waiting for room
// on the socket wakes.
void empty_socket(int h) {
  char buffer[4096];
  while (::recv(h, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

struct Kind_Row {
  const char *name;
  Kind kind;
  bool flush_now; // only blocking makes the caller flush
};

const Kind_Row kinds[] = {
    {"block", Kind::BLOCK, true},
    {"reactive", Kind::REACTIVE, false},
    {"leader_follower", Kind::LEADER_FOLLOWER, false},
};

class Flushing_Drain : public ::testing::TestWithParam<Kind_Row> {};

TEST_P(Flushing_Drain, OneMebibyteReachesASlowReaderWhole) {
  World w(GetParam().kind);
  const std::string expected = w.queue(16, 64 * 1024);
  const int scheduled = w.flushing->schedule_output(w.transport.get());
  EXPECT_NE(-1, scheduled);
  EXPECT_EQ(GetParam().flush_now,
            scheduled == ZOT_Flushing_Strategy::FLUSH_NOW);
  auto reader = std::async(std::launch::async, [&] {
    return read_slowly(w.peer(), expected.size());
  });
  EXPECT_EQ(0, w.flushing->flush_transport(w.transport.get(), nullptr));
  EXPECT_TRUE(w.transport->queue_is_empty());
  ASSERT_EQ(std::future_status::ready,
            reader.wait_for(std::chrono::seconds(60)));
  EXPECT_TRUE(reader.get() == expected);
}

// A twoway whose connection closes while it waits to go out: the flush
// ends with a failure instead of looping on a message that will never be
// sent.
TEST_P(Flushing_Drain, CloseUnderAFlushEndsIt) {
  World w(GetParam().kind);
  qel_test::fill_send_buffer(w.transport->handle());
  Block request(32 * 1024, 7);
  auto sender = std::async(std::launch::async, [&] {
    return w.transport->send_message_shared(nullptr, TWOWAY, request.mb,
                                            nullptr);
  });
  w.until_queued();
  w.transport->send_connection_closed_notifications();
  // A real close ends the reactor pass that made it; room on the socket
  // wakes a sender that waits for it.
  w.reactor.notify();
  empty_socket(w.peer());
  ASSERT_EQ(std::future_status::ready,
            sender.wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(-1, sender.get());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Flushing_Drain, ::testing::ValuesIn(kinds),
                         [](const auto &info) {
                           return std::string(info.param.name);
                         });

// Blocking flush of a twoway returns once its own message is out, while
// what was queued behind it is still waiting.
TEST(Block_Flushing, TwowayReturnsWhenItsOwnMessageIsOut) {
  World w(Kind::BLOCK);
  const size_t filled = qel_test::fill_send_buffer(w.transport->handle());
  Block request(8 * 1024, 3);
  auto sender = std::async(std::launch::async, [&] {
    return w.transport->send_message_shared(nullptr, TWOWAY, request.mb,
                                            nullptr);
  });
  w.until_queued();
  w.queue(1, 256 * 1024);
  std::string got(filled + request.bytes.size(), '\0');
  ASSERT_TRUE(qel_test::read_all(w.peer(), &got[0], got.size()));
  EXPECT_EQ(request.bytes, got.substr(filled));
  ASSERT_EQ(std::future_status::ready,
            sender.wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(1, sender.get());
  EXPECT_FALSE(w.transport->queue_is_empty());
  w.transport->send_connection_closed_notifications();
}

TEST(Leader_Follower_Flushing, StalledReaderTimesTheFlushOut) {
  World w(Kind::LEADER_FOLLOWER);
  w.queue(4, 64 * 1024);
  ASSERT_NE(-1, w.flushing->schedule_output(w.transport.get()));
  QEL_Time_Value tv(0, 50000);
  errno = 0;
  EXPECT_EQ(-1, w.flushing->flush_transport(w.transport.get(), &tv));
  EXPECT_EQ(ETIME, errno);
  EXPECT_EQ(QEL_Time_Value::zero, tv);
  EXPECT_FALSE(w.transport->queue_is_empty());
  w.transport->send_connection_closed_notifications();
}

// Without a time-out the flush waits in each pass for an event, neither
// spinning on passes that return at once nor sleeping in one that nothing
// may end, and leaves errno as it found it.
TEST(Untimed_Flushing, WaitsForEventsAndKeepsErrno) {
  for (const Kind kind : {Kind::REACTIVE, Kind::LEADER_FOLLOWER}) {
    World w(kind);
    const std::string expected = w.queue(4, 64 * 1024);
    ASSERT_NE(-1, w.flushing->schedule_output(w.transport.get()));
    std::atomic<int> unbounded_or_zero{0};
    w.flushing->event_loop_pass([&](QEL_Time_Value *tv) {
      if (tv == nullptr || *tv == QEL_Time_Value::zero)
        ++unbounded_or_zero;
      errno = EAGAIN; // what a pass may leave behind
      return w.reactor.handle_events(tv);
    });
    auto reader = std::async(std::launch::async, [&] {
      return read_slowly(w.peer(), expected.size());
    });
    errno = EINPROGRESS;
    EXPECT_EQ(0, w.flushing->flush_transport(w.transport.get(), nullptr));
    EXPECT_EQ(EINPROGRESS, errno);
    EXPECT_EQ(0, unbounded_or_zero.load());
    ASSERT_EQ(std::future_status::ready,
              reader.wait_for(std::chrono::seconds(60)));
    EXPECT_TRUE(reader.get() == expected);
  }
}

// Oneways without a sync scope wait in the queue for the reactor, which
// nobody runs here, but not without bound: once the queue holds more than
// the backlog bound, the sender flushes it, and everything arrives whole.
TEST(Unscoped_Oneways, QueueStaysNearTheBacklogBound) {
  for (const Kind kind : {Kind::REACTIVE, Kind::LEADER_FOLLOWER}) {
    World w(kind, true);
    const size_t bound = w.transport->parts().output_backlog_bound;
    const size_t size = 16 * 1024;
    const int count = 64; // 1 MiB
    auto reader = std::async(std::launch::async, [&] {
      return read_slowly(w.peer(), size * count);
    });
    std::string expected;
    size_t most = 0;
    for (int i = 0; i < count; ++i) {
      Block b(size, static_cast<unsigned>(i));
      ASSERT_EQ(
          0, w.transport->send_message_shared(nullptr, ONEWAY, b.mb, nullptr));
      expected += b.bytes;
      most = std::max(most, w.transport->queued_bytes());
    }
    // The bound, and the one message that went past it.
    EXPECT_LE(most, bound + 2 * size);
    EXPECT_EQ(0, w.flushing->flush_transport(w.transport.get(), nullptr));
    ASSERT_EQ(std::future_status::ready,
              reader.wait_for(std::chrono::seconds(60)));
    EXPECT_TRUE(reader.get() == expected);
  }
}

TEST(Reactive_Flushing, MessageAlreadySentNeedsNoPass) {
  World w(Kind::REACTIVE);
  Block b(100, 2);
  ZOT_Synch_Queued_Message message(b.mb, &w.lf);
  size_t written = b.bytes.size();
  message.bytes_transferred(written);
  ASSERT_TRUE(message.all_data_sent());
  EXPECT_EQ(0, w.flushing->flush_message(w.transport.get(), &message, nullptr));
  EXPECT_EQ(0, w.passes.load());
}

// A thread of a multi-threaded client flushes its message in passes of
// the event loop; the queue empties in another thread's output upcall
// while this one waits for the reactor (here: just before its pass). Its
// pass must end at once instead of sleeping in select() until some other
// event, which may never come.
TEST(Reactive_Flushing, AQueueEmptiedElsewhereEndsThePass) {
  World w(Kind::REACTIVE);
  const std::string expected = w.queue(4, 64 * 1024);
  auto reader = std::async(std::launch::async, [&] {
    return read_slowly(w.peer(), expected.size());
  });
  int pass_result = -2;
  QEL_Time_Value pass_time;
  w.flushing->event_loop_pass([&](QEL_Time_Value *) {
    // The other thread's output upcalls, before this pass gets the
    // reactor.
    while (!w.transport->queue_is_empty())
      if (w.transport->handle_output(ZOT::Transport::Drain_Constraints(
              nullptr, true)) == ZOT::Transport::Drain_Result::DRAIN_FAILED)
        return -1;
    QEL_Time_Value limit(10); // only ends a pass that nothing wakes
    const auto start = std::chrono::steady_clock::now();
    pass_result = w.reactor.handle_events(&limit);
    pass_time = QEL_Time_Value(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
    return pass_result;
  });
  EXPECT_EQ(0, w.flushing->flush_transport(w.transport.get(), nullptr));
  EXPECT_GT(pass_result, 0) << "the pass slept until its limit";
  EXPECT_LT(pass_time.sec(), 5);
  ASSERT_EQ(std::future_status::ready,
            reader.wait_for(std::chrono::seconds(60)));
  EXPECT_TRUE(reader.get() == expected);
}

// As above, but the notification of the emptied queue woke another
// thread's pass (one of the ORB's run() threads, or another flush) before
// this one got the reactor: nothing is left to end this pass. The flush,
// of the whole queue or of a twoway's own message behind it, must still
// see that its output went and return.
TEST(Reactive_Flushing, AWakeUpTakenByAnotherPassDoesNotStrandTheFlush) {
  for (const bool whole_queue : {true, false}) {
    World w(Kind::REACTIVE);
    const std::string queued = w.queue(4, 64 * 1024);
    Block twoway(64 * 1024, 9);
    const size_t expected =
        queued.size() + (whole_queue ? 0 : twoway.bytes.size());
    auto reader = std::async(std::launch::async,
                             [&] { return read_slowly(w.peer(), expected); });
    std::atomic<bool> slept_to_the_limit{false};
    std::atomic<bool> other_pass_woken{false};
    w.flushing->event_loop_pass([&](QEL_Time_Value *tv) {
      while (!w.transport->queue_is_empty())
        if (w.transport->handle_output(ZOT::Transport::Drain_Constraints(
                nullptr, true)) == ZOT::Transport::Drain_Result::DRAIN_FAILED)
          return -1;
      // Another thread's pass takes the notification.
      std::thread([&] {
        QEL_Time_Value a_while(5);
        other_pass_woken = w.reactor.handle_events(&a_while) > 0;
      }).join();
      QEL_Time_Value limit(10); // only ends a pass that nothing wakes
      QEL_Time_Value *const wait = tv != nullptr ? tv : &limit;
      const int result = w.reactor.handle_events(wait);
      slept_to_the_limit = tv == nullptr && limit == QEL_Time_Value::zero;
      return result;
    });
    if (whole_queue)
      EXPECT_EQ(0, w.flushing->flush_transport(w.transport.get(), nullptr));
    else // queued behind the oneways, flushed through flush_message
      EXPECT_EQ(1, w.transport->send_message_shared(nullptr, TWOWAY, twoway.mb,
                                                    nullptr));
    EXPECT_TRUE(other_pass_woken.load());
    EXPECT_FALSE(slept_to_the_limit.load()) << "the pass slept until its limit";
    ASSERT_EQ(std::future_status::ready,
              reader.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ(queued + (whole_queue ? std::string() : twoway.bytes),
              reader.get());
  }
}

// A strategy whose ORB gave it no event loop fails the flush at once
// instead of waiting for output nobody writes.
TEST(Reactive_Flushing, WithoutAnEventLoopTheFlushFails) {
  for (const Kind kind : {Kind::REACTIVE, Kind::LEADER_FOLLOWER}) {
    World w(kind);
    w.flushing->event_loop_pass(ZOT_Flushing_Strategy::Event_Loop_Pass());
    w.queue(1, 128 * 1024);
    errno = 0;
    EXPECT_EQ(-1, w.flushing->flush_transport(w.transport.get(), nullptr));
    EXPECT_EQ(ENOTSUP, errno);
    w.transport->send_connection_closed_notifications();
  }
}

// An exception out of the event loop fails the flush, whichever way.
TEST(Reactive_Flushing, ExceptionInAPassFailsTheFlush) {
  for (const Kind kind : {Kind::REACTIVE, Kind::LEADER_FOLLOWER}) {
    World w(kind);
    w.flushing->event_loop_pass(
        [](QEL_Time_Value *) -> int { throw CORBA::BAD_INV_ORDER(); });
    w.queue(1, 128 * 1024);
    QEL_Time_Value tv(5);
    EXPECT_EQ(-1, w.flushing->flush_transport(w.transport.get(), &tv));
    if (kind == Kind::REACTIVE) {
      Block b(100, 1);
      ZOT_Synch_Queued_Message message(b.mb, &w.lf);
      EXPECT_EQ(-1,
                w.flushing->flush_message(w.transport.get(), &message, &tv));
    }
    w.transport->send_connection_closed_notifications();
  }
}

} // namespace
