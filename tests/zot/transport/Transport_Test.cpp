// The transport's output path over a real socket pair: messages written at
// once, queued, drained in gather writes and resumed where a write
// stopped; the time-outs; threads that interleave every kind of send; the
// object's registration, opening and closing.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Broker_CDR.h"
#include "support/Log_Capture.h"
#include "support/Reactor_Harness.h"
#include "support/Socket_Pair.h"
#include "support/Recording_Transport.h"
#include "support/Socket_Connection_Handler.h"
#include "support/Socket_Transport.h"

#include "qel/Message_Block.h"
#include "qel/Reactor.h"
#include "qel/TP_Reactor.h"
#include "zot/transport/Asynch_Queued_Message.h"
#include "zot/types/Debug.h"
#include "zot/giop/GIOP_Message_Version.h"
#include "zot/cdr/InputCDR.h"
#include "zot/standard/ObjectKey.h"
#include "zot/requests/Operation_Details.h"
#include "zot/requests/Target_Specification.h"
#include "zot/transport/Wait_On_Leader_Follower.h"
#include "zot/transport/Wait_On_Read.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/transport/Transport_Queueing_Strategy.h"

namespace {

using qel_test::Block_Flushing_Double;
using qel_test::Reactive_Flushing_Double;
using qel_test::Recording_Wait_Strategy;
using qel_test::Socket_Transport;
using Result = ZOT::Transport::Drain_Result;
using Constraints = ZOT::Transport::Drain_Constraints;

const ZOT_Message_Semantics ONEWAY_CALL(ZOT_Message_Semantics::SEND_ONEWAY);
const ZOT_Message_Semantics TWOWAY_CALL(ZOT_Message_Semantics::SEND_TWOWAY);
const ZOT_Message_Semantics REPLY(ZOT_Message_Semantics::SEND_REPLY);

// A message as a chain of `pieces` blocks (with an empty block between
// every two), holding `bytes`.
class Message {
public:
  Message(const std::string &bytes, size_t pieces) : bytes_(bytes) {
    QEL_Message_Block *last = nullptr;
    const size_t step = std::max<size_t>(1, bytes.size() / pieces);
    for (size_t at = 0; at < bytes.size() || last == nullptr; at += step) {
      const size_t n = std::min(step, bytes.size() - at);
      add(last, bytes.data() + at, n);
      if (at + n < bytes.size())
        add(last, nullptr, 0);
    }
  }
  ~Message() { QEL_Message_Block::release(head_); }
  Message(const Message &) = delete;
  Message &operator=(const Message &) = delete;

  const QEL_Message_Block *head() const { return head_; }
  const std::string &bytes() const { return bytes_; }

private:
  void add(QEL_Message_Block *&last, const char *data, size_t n) {
    auto *mb = new QEL_Message_Block(n + 1);
    if (n > 0) {
      EXPECT_EQ(0, mb->copy(data, n));
    }
    if (last == nullptr)
      head_ = mb;
    else
      last->cont(mb);
    last = mb;
  }
  std::string bytes_;
  QEL_Message_Block *head_ = nullptr;
};

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return s;
}

// Reads exactly n bytes from h (blocking, generous time-out).
std::string take(int h, size_t n) {
  std::string s(n, '\0');
  EXPECT_TRUE(qel_test::read_all(h, &s[0], n));
  return s;
}

class Queue_Everything : public ZOT::Transport_Queueing_Strategy {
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

class Failing_Flushing : public ZOT_Flushing_Strategy {
public:
  int schedule_output(ZOT_Transport *) override { return -1; }
};

// Counts the registrations the transport asks of it.
struct Counting_Wait : Recording_Wait_Strategy {
  int register_handler() override { return ++registrations, 0; }
  int registrations = 0;
};

// One transport over fd[0] of a socket pair with a small send buffer; the
// peer is fd[1].
struct Pair {
  explicit Pair(ZOT_Flushing_Strategy *flushing, bool upcalls = true,
                ZOT::Transport_Queueing_Strategy *queueing = nullptr,
                QEL_Reactor *reactor = nullptr)
      : lf(nullptr) {
    int size = 16 * 1024;
    ::setsockopt(sockets[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(sockets[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ZOT_Transport::Parts parts;
    parts.leader_follower = &lf;
    parts.flushing_strategy = flushing;
    parts.reactor = reactor;
    parts.make_wait_strategy = [upcalls](ZOT_Transport *) {
      return new Recording_Wait_Strategy(upcalls);
    };
    if (queueing != nullptr)
      parts.queueing_strategy = [queueing](ZOT_Stub *) { return queueing; };
    transport.reset(new Socket_Transport(sockets[0], parts));
  }
  int peer() const { return sockets[1]; }

  qel_test::Socket_Pair sockets;
  ZOT_Leader_Follower lf;
  std::unique_ptr<Socket_Transport> transport;
};

TEST(Transport_Output, OnewayOnAnIdleTransportIsWrittenAtOnce) {
  Block_Flushing_Double flushing;
  Pair p(&flushing);
  Message m(pattern(300, 1), 3);
  EXPECT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL, m.head(),
                                                nullptr));
  EXPECT_EQ(m.bytes(), take(p.peer(), m.bytes().size()));
  EXPECT_TRUE(p.transport->queue_is_empty());
  ASSERT_EQ(1u, p.transport->writes().size());
  EXPECT_EQ(3, p.transport->writes()[0].entries); // no entry for empty blocks
  EXPECT_EQ(1, p.transport->stats()->messages_sent());
}

TEST(Transport_Output, ResultsBySemantics) {
  struct Row {
    ZOT_Message_Semantics semantics;
    int result;
  };
  const Row rows[] = {{ONEWAY_CALL, 0}, {TWOWAY_CALL, 1}, {REPLY, 1}};
  Block_Flushing_Double flushing;
  Pair p(&flushing);
  for (const Row &row : rows) {
    Message m(pattern(100, 2), 2);
    EXPECT_EQ(row.result, p.transport->send_message_shared(
                              nullptr, row.semantics, m.head(), nullptr));
    EXPECT_EQ(m.bytes(), take(p.peer(), m.bytes().size()));
  }
  EXPECT_EQ(0, flushing.calls.load());
  EXPECT_EQ(0, p.transport->closed.load());
}

// Replies that come while the socket is full wait behind the first one
// that found it full, without a write of the queue each (a walk of up to
// a vector's worth of queued messages, and a system call, for nothing):
// the output event writes them, in order.
TEST(Transport_Output, RepliesBehindAFullSocketWaitForTheOutputEvent) {
  struct Later_Flushing : qel_test::Counting_Flushing {
    int schedule_output(ZOT_Transport *) override { return ++calls, 0; }
    int cancel_output(ZOT_Transport *) override { return 0; }
  } flushing;
  Pair p(&flushing);
  std::string expected;
  for (unsigned i = 0; i < 2000; ++i) {
    Message m(pattern(100, i), 2);
    ASSERT_EQ(
        1, p.transport->send_message_shared(nullptr, REPLY, m.head(), nullptr));
    expected += m.bytes();
  }
  ASSERT_FALSE(p.transport->queue_is_empty()) << "the socket should fill";
  // The reply that found the socket full tried it at once and once more
  // from the queue; none after it tried.
  EXPECT_LE(p.transport->full_writes.load(), 2)
      << "replies after the first that found the socket full were written";

  std::string received;
  std::thread reader([&] { received = take(p.peer(), expected.size()); });
  while (!p.transport->queue_is_empty()) {
    pollfd writable{p.sockets[0], POLLOUT, 0};
    ASSERT_EQ(1, ::poll(&writable, 1, 20000));
    ASSERT_NE(Result::DRAIN_FAILED,
              p.transport->handle_output(Constraints()).value());
  }
  reader.join();
  EXPECT_EQ(expected, received);
}

// A partial write leaves the rest of a message in the queue; the next
// drain starts at the first byte not written, and 1500 buffers take more
// than one gather write.
TEST(Transport_Output, FullVectorsResumeAtTheFirstUnsentByte) {
  Block_Flushing_Double flushing;
  Queue_Everything queueing;
  Pair p(&flushing, true, &queueing);
  std::string expected;
  for (unsigned i = 0; i < 1500; ++i) {
    Message m(pattern(97, i), 1);
    ASSERT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL,
                                                  m.head(), nullptr));
    expected += m.bytes();
  }
  EXPECT_TRUE(p.transport->writes().empty()); // all queued

  // The socket takes only part of the first vector.
  EXPECT_EQ(Result::DRAIN_BLOCKED,
            p.transport->handle_output(Constraints()).value());
  std::vector<Socket_Transport::Write> first = p.transport->writes();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(1024, first[0].entries);
  EXPECT_LT(first.back().written, first.back().offered);

  std::string received;
  std::thread reader([&] { received = take(p.peer(), expected.size()); });
  EXPECT_EQ(0, flushing.flush_transport(p.transport.get(), nullptr));
  reader.join();
  EXPECT_GE(p.transport->writes().size(), 2u);
  EXPECT_TRUE(received == expected) << "bytes lost, repeated or reordered";
  EXPECT_TRUE(p.transport->queue_is_empty());
}

TEST(Transport_Output, EmptyDrainCancelsOutput) {
  struct Cancel_Counter : Block_Flushing_Double {
    int cancel_output(ZOT_Transport *) override { return ++cancels, 0; }
    int cancels = 0;
  } flushing;
  Pair p(&flushing);
  EXPECT_EQ(Result::DRAIN_PROGRESS,
            p.transport->handle_output(Constraints()).value());
  EXPECT_EQ(1, flushing.cancels);
  EXPECT_EQ(-1, p.transport->flush_timer_id());
}

TEST(Transport_Output, FlushTimerExpiry) {
  Block_Flushing_Double flushing;
  Pair p(&flushing);
  int foreign = 0;
  EXPECT_EQ(-1, p.transport->handle_timeout(QEL_Time_Value::zero, &foreign));
  // No timer pending: nothing happens.
  EXPECT_EQ(0, p.transport->handle_timeout(QEL_Time_Value::zero,
                                           &p.transport->current_deadline()));
  EXPECT_EQ(0, flushing.calls.load());
}

// A reply that cannot be left queued fails the send, so that the
// connection closes and the client learns of it, instead of waiting for a
// reply that nobody will send.
TEST(Transport_Output, ReplyThatCannotBeScheduledFailsTheSend) {
  Failing_Flushing flushing;
  Pair p(&flushing);
  qel_test::fill_send_buffer(p.transport->handle());
  Message m(pattern(5000, 3), 4);
  EXPECT_EQ(
      -1, p.transport->send_message_shared(nullptr, REPLY, m.head(), nullptr));
  EXPECT_EQ(1, p.transport->closed.load());
  EXPECT_TRUE(p.transport->queue_is_empty()); // nothing dangling
}

// A reply the socket does not take whole outlives its call: the queue
// takes over its stream's blocks and copies only what the stream did not
// own (the reused first block, the caller's array, data shared with
// someone else), so that nothing freed or reused after the call changes
// what reaches the peer.
TEST(Transport_Output, WaitingReplyTakesItsStreamsBlocksAndCopiesTheRest) {
  // Leaves the queue for the test to drain once the call has returned.
  struct Later_Flushing : Block_Flushing_Double {
    int schedule_output(ZOT_Transport *) override { return 0; }
  };
  for (const bool fill : {true, false}) {
    SCOPED_TRACE(fill ? "socket full" : "partly written at once");
    Later_Flushing flushing;
    Pair p(&flushing);
    const size_t filled =
        fill ? qel_test::fill_send_buffer(p.transport->handle()) : 0;

    alignas(8) char first[256];
    QEL_Data_Block first_db(sizeof first, QEL_Message_Block::MSG_DATA, first,
                            nullptr, nullptr, QEL_Message_Block::DONT_DELETE,
                            nullptr);
    ZOT_OutputCDR out(&first_db, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, 256,
                      nullptr);
    const std::string head = pattern(96, 1), callers = pattern(200000, 2),
                      own = pattern(150000, 3), shared = pattern(300000, 4),
                      tail = pattern(40, 5);
    std::string callers_memory = callers;
    QEL_Message_Block *const other = new QEL_Message_Block(shared.size());
    ASSERT_EQ(0, other->copy(shared.data(), shared.size()));
    const auto octets = [](const std::string &s) {
      return reinterpret_cast<const CORBA::Octet *>(s.data());
    };
    ASSERT_TRUE(out.write_octet_array(octets(head), head.size()));
    out.refer_to_caller_arrays(true);
    ASSERT_TRUE(out.write_array_by_reference(callers_memory.data(), 1, 1,
                                             callers_memory.size()));
    out.refer_to_caller_arrays(false);
    ASSERT_TRUE(out.write_octet_array(octets(own), own.size()));
    ASSERT_TRUE(out.write_octet_array_mb(other));
    ASSERT_TRUE(out.write_octet_array(octets(tail), tail.size()));
    const std::string expected = head + callers + own + shared + tail;
    ASSERT_EQ(expected.size(), out.total_length());

    ASSERT_EQ(1, p.transport->send_message_shared(nullptr, REPLY, out.begin(),
                                                  nullptr, &out));
    EXPECT_FALSE(p.transport->queue_is_empty());
    EXPECT_EQ(nullptr, out.begin()->cont()); // handed over, not cloned
    EXPECT_EQ(0u, out.total_length());
    // Everything the stream did not own is reused or freed.
    std::memset(first, 'X', sizeof first);
    std::fill(callers_memory.begin(), callers_memory.end(), 'X');
    std::memset(other->rd_ptr(), 'X', other->length());
    other->release();
    ASSERT_TRUE(out.write_octet_array(octets(tail), tail.size()));

    std::string received;
    std::thread reader(
        [&] { received = take(p.peer(), filled + expected.size()); });
    EXPECT_EQ(0, flushing.flush_transport(p.transport.get(), nullptr));
    reader.join();
    EXPECT_TRUE(received.substr(filled) == expected);
    EXPECT_EQ(0, p.transport->closed.load());
  }
}

// A flush that leaves by an exception: the caller's node on its stack is
// out of the queue, and the handler lock free, by the time it arrives.
TEST(Transport_Output, ExceptionFromAFlushUnlinksTheCallersNode) {
  struct Throwing_Flushing : ZOT_Flushing_Strategy {
    int schedule_output(ZOT_Transport *) override { return 0; }
    int flush_message(ZOT_Transport *, ZOT_Queued_Message *,
                      QEL_Time_Value *) override {
      throw CORBA::COMM_FAILURE();
    }
  } flushing;
  Pair p(&flushing);
  const size_t filled = qel_test::fill_send_buffer(p.transport->handle());
  Message m(pattern(3000, 13), 3);
  EXPECT_THROW(
      p.transport->send_message_shared(nullptr, TWOWAY_CALL, m.head(), nullptr),
      CORBA::COMM_FAILURE);
  EXPECT_TRUE(p.transport->queue_is_empty());
  take(p.peer(), filled);
  Message next(pattern(64, 14), 1);
  EXPECT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL,
                                                next.head(), nullptr));
}

TEST(Transport_Output, WriteFailureClosesTheConnection) {
  Block_Flushing_Double flushing;
  Pair p(&flushing);
  for (ZOT_Message_Semantics semantics : {ONEWAY_CALL, TWOWAY_CALL, REPLY}) {
    p.transport->fail_with = EPIPE;
    Message m(pattern(10, 4), 1);
    const int before = p.transport->closed;
    EXPECT_EQ(-1, p.transport->send_message_shared(nullptr, semantics, m.head(),
                                                   nullptr));
    EXPECT_EQ(before + 1, p.transport->closed.load());
    EXPECT_TRUE(p.transport->queue_is_empty());
  }
}

// The time-outs, one row each: what is raised or returned, whether the
// connection closes, and what the peer finally receives.
TEST(Transport_Timeouts, NothingSentRaisesAndTheConnectionStaysUsable) {
  for (ZOT_Message_Semantics semantics : {ONEWAY_CALL, TWOWAY_CALL}) {
    SCOPED_TRACE(semantics.type_);
    Block_Flushing_Double flushing;
    // A waiting thread that cannot take upcalls writes with a time-out.
    Pair p(&flushing, false);
    const size_t filled = qel_test::fill_send_buffer(p.transport->handle());
    Message m(pattern(200, 5), 2);
    QEL_Time_Value timeout(0, 20000);
    try {
      p.transport->send_message_shared(nullptr, semantics, m.head(), &timeout);
      ADD_FAILURE() << "no time-out";
    } catch (const CORBA::TIMEOUT &ex) {
      EXPECT_EQ(0x5A4F053Eu, ex.minor());
      EXPECT_EQ(CORBA::COMPLETED_NO, ex.completed());
    }
    EXPECT_EQ(QEL_Time_Value::zero, timeout); // the time was used up
    EXPECT_EQ(0, p.transport->closed.load());
    EXPECT_TRUE(p.transport->queue_is_empty()); // not queued
    // The lock was released as the exception left: the next send works.
    std::thread reader([&] { take(p.peer(), filled); });
    reader.join();
    Message next(pattern(64, 6), 1);
    EXPECT_EQ(1, p.transport->send_message_shared(nullptr, TWOWAY_CALL,
                                                  next.head(), nullptr));
    EXPECT_EQ(next.bytes(), take(p.peer(), next.bytes().size()));
  }
}

TEST(Transport_Timeouts, OnewayAfterAPartialSendQueuesTheRestFirstAndFails) {
  Block_Flushing_Double flushing;
  Pair p(&flushing, false);
  const size_t filled = qel_test::fill_send_buffer(p.transport->handle());
  // More buffers than one vector holds: the first write takes what the
  // socket frees, the second times out.
  Message m(pattern(1100 * 8, 7), 1100);
  take(p.peer(), 4096);
  QEL_Time_Value timeout(0, 20000);
  errno = 0;
  EXPECT_EQ(-1, p.transport->send_message_shared(nullptr, ONEWAY_CALL, m.head(),
                                                 &timeout));
  EXPECT_EQ(ETIME, errno); // still, after the connection was closed
  EXPECT_EQ(1, p.transport->closed.load());
  ASSERT_FALSE(p.transport->queue_is_empty());

  // The rest went to the front without a deadline: nothing is lost.
  std::string received;
  std::thread reader([&] {
    take(p.peer(), filled - 4096);
    received = take(p.peer(), m.bytes().size());
  });
  EXPECT_EQ(0, flushing.flush_transport(p.transport.get(), nullptr));
  reader.join();
  EXPECT_TRUE(received == m.bytes());
}

TEST(Transport_Timeouts, TwowayAfterAPartialSendFailsAndCloses) {
  Block_Flushing_Double flushing;
  Pair p(&flushing, false);
  qel_test::fill_send_buffer(p.transport->handle());
  Message m(pattern(1100 * 8, 21), 1100);
  take(p.peer(), 4096);
  QEL_Time_Value timeout(0, 20000);
  errno = 0;
  EXPECT_EQ(-1, p.transport->send_message_shared(nullptr, TWOWAY_CALL, m.head(),
                                                 &timeout));
  EXPECT_EQ(ETIME, errno);
  EXPECT_EQ(1, p.transport->closed.load());
  EXPECT_TRUE(p.transport->queue_is_empty()); // the caller's node is out
}

// A flush that times out before it wrote anything raises, as a send
// would; the message stays queued.
TEST(Transport_Timeouts, FlushAfterAOnewayTimesOutBeforeAnyByte) {
  struct Queue_And_Flush : Queue_Everything {
    bool buffering_constraints_reached(ZOT_Stub *, size_t, size_t,
                                       bool &must_flush, const QEL_Time_Value &,
                                       bool &set_timer,
                                       QEL_Time_Value &) const override {
      set_timer = false;
      must_flush = true;
      return true;
    }
  } queueing;
  Block_Flushing_Double flushing;
  Pair p(&flushing, true, &queueing);
  qel_test::fill_send_buffer(p.transport->handle());
  Message m(pattern(500, 22), 1);
  QEL_Time_Value timeout(0, 20000);
  try {
    p.transport->send_message_shared(nullptr, ONEWAY_CALL, m.head(), &timeout);
    ADD_FAILURE() << "no time-out";
  } catch (const CORBA::TIMEOUT &ex) {
    EXPECT_EQ(0x5A4F053Eu, ex.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, ex.completed());
  }
  EXPECT_EQ(0, p.transport->closed.load());
  EXPECT_FALSE(p.transport->queue_is_empty());
}

// Spins on the clock (no sleep) until `deadline` has passed.
void pass(const QEL_Time_Value &deadline) {
  while (!(deadline < ZOT_Asynch_Queued_Message::clock_now()))
    sched_yield();
}

TEST(Transport_Timeouts, QueuedOnewayExpiresOnlyBeforeItsFirstByte) {
  Block_Flushing_Double flushing;
  Queue_Everything queueing;
  Pair p(&flushing, true, &queueing);
  const size_t filled = qel_test::fill_send_buffer(p.transport->handle());
  Message started(pattern(8000, 8), 1);
  Message expiring(pattern(500, 9), 1);
  Message kept(pattern(300, 10), 1);
  // Long enough to be partly sent before it passes, even on a slow run.
  QEL_Time_Value short_time(1);
  const QEL_Time_Value start = ZOT_Asynch_Queued_Message::clock_now();
  ASSERT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL,
                                                started.head(), &short_time));
  // Its first bytes go out: from now on it never expires.
  take(p.peer(), 4096);
  EXPECT_EQ(Result::DRAIN_PROGRESS,
            p.transport->handle_output(Constraints()).value());
  ASSERT_FALSE(p.transport->writes().empty());
  QEL_Time_Value short_again(0, 1);
  ASSERT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL,
                                                expiring.head(), &short_again));
  ASSERT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL,
                                                kept.head(), nullptr));
  pass(start + QEL_Time_Value(1, 10000));

  std::string received;
  std::thread reader([&] { received = take(p.peer(), filled - 4096 + 8300); });
  EXPECT_EQ(0, flushing.flush_transport(p.transport.get(), nullptr));
  reader.join();
  // The started message whole, the expired one dropped, the next whole.
  EXPECT_TRUE(received.substr(received.size() - 8300) ==
              started.bytes() + kept.bytes());
  EXPECT_TRUE(p.transport->queue_is_empty());
}

// Four threads interleave oneways, twoways and replies of 1 B to 256 KiB
// on one connection that a slow reader drains: every message arrives once,
// contiguous, each thread's in its order.
struct Header {
  uint32_t length; // of the whole message
  uint32_t thread;
  uint32_t seq;
};

std::string make_message(uint32_t thread, uint32_t seq, size_t length) {
  length = std::max(length, sizeof(Header));
  std::string s = pattern(length, thread * 1000 + seq);
  const Header h{static_cast<uint32_t>(length), thread, seq};
  std::memcpy(&s[0], &h, sizeof h);
  return s;
}

void run_threads(ZOT_Flushing_Strategy &flushing, Pair &p) {
  constexpr uint32_t THREADS = 4, PER_THREAD = 40;
  const size_t sizes[] = {1, 100, 1500, 9000, 64 * 1024, 256 * 1024, 13, 40000};
  std::map<std::pair<uint32_t, uint32_t>, std::string> sent;
  for (uint32_t t = 0; t < THREADS; ++t)
    for (uint32_t i = 0; i < PER_THREAD; ++i)
      sent[{t, i}] = make_message(t, i, sizes[(t + i) % 8]);

  std::vector<std::string> problems;
  std::map<uint32_t, int64_t> last_seq;
  size_t received = 0;
  std::thread reader([&] {
    while (received < sent.size()) {
      Header h;
      std::string head = take(p.peer(), sizeof h);
      if (head.size() != sizeof h)
        break;
      std::memcpy(&h, head.data(), sizeof h);
      auto it = sent.find({h.thread, h.seq});
      if (it == sent.end() || h.length != it->second.size()) {
        problems.push_back("unknown or cut message");
        break;
      }
      std::string body;
      // A slow reader: small pieces, yielding in between.
      while (body.size() < h.length - sizeof h) {
        const size_t n =
            std::min<size_t>(997, h.length - sizeof h - body.size());
        body += take(p.peer(), n);
        sched_yield();
      }
      if (head + body != it->second)
        problems.push_back("interleaved bytes");
      auto last = last_seq.find(h.thread);
      if (last != last_seq.end() && last->second >= h.seq)
        problems.push_back("out of order or repeated");
      last_seq[h.thread] = h.seq;
      ++received;
    }
  });

  std::vector<std::thread> senders;
  std::atomic<int> failures{0};
  for (uint32_t t = 0; t < THREADS; ++t)
    senders.emplace_back([&, t] {
      for (uint32_t i = 0; i < PER_THREAD; ++i) {
        Message m(sent[{t, i}], 1 + i % 5);
        const ZOT_Message_Semantics kind[] = {ONEWAY_CALL, TWOWAY_CALL, REPLY};
        if (p.transport->send_message_shared(nullptr, kind[(t + i) % 3],
                                             m.head(), nullptr) == -1)
          ++failures;
      }
    });
  for (std::thread &s : senders)
    s.join();
  EXPECT_EQ(0, flushing.flush_transport(p.transport.get(), nullptr));
  reader.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(sent.size(), received);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(0, p.transport->closed.load());
  EXPECT_TRUE(p.transport->queue_is_empty());
}

TEST(Transport_Threads, BlockFlushingKeepsEveryMessageWhole) {
  Block_Flushing_Double flushing;
  Pair p(&flushing);
  run_threads(flushing, p);
}

TEST(Transport_Threads, ReactiveFlushingKeepsEveryMessageWhole) {
  // The thread-pool reactor releases its token during upcalls, so that a
  // sender holding the handler lock can ask for write events meanwhile.
  QEL_Reactor reactor(new QEL_TP_Reactor, true);
  ZOT_Leader_Follower lf(nullptr);
  Reactive_Flushing_Double flushing(lf);
  Pair p(&flushing, true, nullptr, &reactor);
  // The nodes wake their waiters through the leader/follower the double
  // waits on.
  ZOT_Transport::Parts parts = p.transport->parts();
  parts.leader_follower = &lf;
  p.transport.reset(new Socket_Transport(p.sockets[0], parts));
  flushing.watch(*p.transport);
  ASSERT_EQ(0, p.transport->register_handler());
  {
    qel_test::Loop_Threads<QEL_Reactor> loop(reactor, 1);
    run_threads(flushing, p);
    EXPECT_EQ(0, p.transport->remove_handler());
  }
}

TEST(Transport_Object, RegistersOnceUnlessBlockingWithCleanup) {
  // Whether a second registration with the same reactor registers again
  // (seen as the wait strategy's flag being set anew).
  struct Row {
    bool blocking, cleanup, again;
  };
  struct Blocking_Wait : Recording_Wait_Strategy {
    bool non_blocking() const override { return false; }
  };
  const Row rows[] = {{false, false, false},
                      {false, true, false},
                      {true, false, false},
                      {true, true, true}};
  for (const Row &row : rows) {
    QEL_Reactor reactor;
    qel_test::Socket_Pair sockets;
    ZOT_Transport::Parts parts;
    parts.reactor = &reactor;
    parts.use_cleanup_options = row.cleanup;
    const bool blocking = row.blocking;
    parts.make_wait_strategy = [blocking](ZOT_Transport *) {
      return blocking ? new Blocking_Wait : new Recording_Wait_Strategy;
    };
    Socket_Transport t(sockets[0], parts);
    EXPECT_EQ(0, t.register_handler());
    EXPECT_EQ(&reactor, t.handler().reactor());
    EXPECT_TRUE(t.wait_strategy()->is_registered());
    t.wait_strategy()->is_registered(false);
    EXPECT_EQ(0, t.register_handler());
    EXPECT_EQ(row.again, t.wait_strategy()->is_registered());
    EXPECT_EQ(0, t.remove_handler());
    EXPECT_FALSE(t.wait_strategy()->is_registered());
    EXPECT_EQ(nullptr, t.handler().reactor());
  }
}

// A registration the reactor refuses leaves the wait strategy's flag
// clear: a later one is tried again instead of trusting it.
TEST(Transport_Object, ARefusedRegistrationIsNotTakenForOne) {
  QEL_Reactor reactor;
  ZOT_Transport::Parts parts;
  parts.reactor = &reactor;
  parts.make_wait_strategy = [](ZOT_Transport *) {
    return new Recording_Wait_Strategy;
  };
  Socket_Transport t(-1, parts); // no handle: the reactor refuses it
  EXPECT_EQ(-1, t.register_handler());
  EXPECT_FALSE(t.wait_strategy()->is_registered());
  EXPECT_EQ(-1, t.register_handler());
  EXPECT_FALSE(t.wait_strategy()->is_registered());
}

TEST(Transport_Object, PostOpenAndPreClose) {
  Counting_Wait *wait = nullptr;
  qel_test::Socket_Pair sockets;
  ZOT_Transport::Parts parts;
  parts.make_wait_strategy = [&wait](ZOT_Transport *) {
    return wait = new Counting_Wait;
  };
  Socket_Transport t(sockets[0], parts);
  EXPECT_FALSE(t.is_connected());
  EXPECT_EQ(static_cast<size_t>(reinterpret_cast<uintptr_t>(&t)), t.id());
  const int address_id = static_cast<int>(t.id());
  qel_test::Log_Capture capture;
  {
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    qel_test::Debug_Level level(10);
    // Nothing queued: the reactor registration is not touched.
    EXPECT_TRUE(t.post_open(42));
  }
  const std::string changed = "Transport::post_open, tport id changed from " +
                              std::to_string(address_id) + " to 42";
  EXPECT_TRUE(std::any_of(capture.texts.begin(), capture.texts.end(),
                          [&](const std::string &t) {
                            return t.find(changed) != std::string::npos;
                          }))
      << capture.last();
  EXPECT_EQ(0, wait->registrations);
  EXPECT_EQ(42u, t.id());
  EXPECT_TRUE(t.is_connected());
  t.pre_close();
  EXPECT_FALSE(t.is_connected());
}

TEST(Transport_Object, PostOpenRegistersWhenMessagesWait) {
  Counting_Wait *wait = nullptr;
  Block_Flushing_Double flushing;
  qel_test::Socket_Pair sockets;
  ZOT_Transport::Parts parts;
  parts.flushing_strategy = &flushing;
  parts.make_wait_strategy = [&wait](ZOT_Transport *) {
    return wait = new Counting_Wait;
  };
  Message m(pattern(50, 11), 1);
  // A oneway queued while the connection is being made.
  Queue_Everything queueing;
  ZOT_Transport::Parts queued_parts = parts;
  queued_parts.queueing_strategy = [&queueing](ZOT_Stub *) {
    return &queueing;
  };
  Socket_Transport q(sockets[0], queued_parts);
  ASSERT_EQ(0, q.send_message_shared(nullptr, ONEWAY_CALL, m.head(), nullptr));
  EXPECT_TRUE(q.post_open(7));
  EXPECT_EQ(1, wait->registrations);
  // Destroyed while a copy is still queued: the copy goes with it.
}

// Closing fails what is queued: a waiter on a queued node learns of it.
TEST(Transport_Object, ClosingFailsTheQueuedMessages) {
  Block_Flushing_Double flushing;
  Queue_Everything queueing;
  Pair p(&flushing, true, &queueing);
  for (int i = 0; i < 3; ++i) {
    Message m(pattern(40, 12), 1);
    ASSERT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL,
                                                  m.head(), nullptr));
  }
  EXPECT_FALSE(p.transport->queue_is_empty());
  p.transport->pre_close();
  EXPECT_TRUE(p.transport->queue_is_empty());
  EXPECT_TRUE(p.transport->writes().empty());
}

// A queueing strategy that asks for a flush timer an hour from now.
class Timer_Queueing : public Queue_Everything {
public:
  bool
  buffering_constraints_reached(ZOT_Stub *, size_t, size_t, bool &must_flush,
                                const QEL_Time_Value &, bool &set_timer,
                                QEL_Time_Value &new_deadline) const override {
    must_flush = false;
    set_timer = true;
    new_deadline = deadline;
    return false;
  }
  QEL_Time_Value deadline = QEL_OS::gettimeofday() + QEL_Time_Value(3600);
};

TEST(Transport_Object, FlushTimerFromTheQueueingStrategy) {
  QEL_Reactor reactor;
  Block_Flushing_Double flushing;
  Timer_Queueing queueing;
  Pair p(&flushing, true, &queueing, &reactor);
  ASSERT_EQ(0, p.transport->register_handler());
  ASSERT_TRUE(p.transport->post_open(p.transport->handle()));

  // Queued with a timer; a drain that empties the queue cancels it.
  Message first(pattern(100, 15), 1);
  ASSERT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL,
                                                first.head(), nullptr));
  EXPECT_NE(-1, p.transport->flush_timer_id());
  EXPECT_EQ(queueing.deadline, p.transport->current_deadline());
  EXPECT_EQ(0, flushing.flush_transport(p.transport.get(), nullptr));
  EXPECT_EQ(-1, p.transport->flush_timer_id());
  EXPECT_EQ(QEL_Time_Value::zero, p.transport->current_deadline());
  EXPECT_EQ(first.bytes(), take(p.peer(), 100));

  // The timer's expiry flushes; only the transport's own act counts.
  Message second(pattern(80, 16), 1);
  ASSERT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL,
                                                second.head(), nullptr));
  const long timer = p.transport->flush_timer_id();
  ASSERT_NE(-1, timer);
  int foreign = 0;
  EXPECT_EQ(-1, p.transport->handle_timeout(QEL_Time_Value::zero, &foreign));
  EXPECT_EQ(timer, p.transport->flush_timer_id());
  EXPECT_EQ(0, p.transport->handle_timeout(QEL_Time_Value::zero,
                                           &p.transport->current_deadline()));
  EXPECT_EQ(-1, p.transport->flush_timer_id());
  EXPECT_TRUE(p.transport->queue_is_empty());
  EXPECT_EQ(second.bytes(), take(p.peer(), 80));
  // This test played the reactor's part: its timer goes too.
  reactor.cancel_timer(timer);
  EXPECT_EQ(0, p.transport->remove_handler());
}

TEST(Transport_Object, LogRecordsByDebugLevel) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  state.logger()->priority_mask(QEL_Log_Msg::ALL_PRIORITIES,
                                QEL_Log_Msg::PER_PROCESS);
  Block_Flushing_Double flushing;
  Queue_Everything queueing;
  Pair p(&flushing, true, &queueing);
  auto contains = [&](const char *text) {
    for (const std::string &t : capture.texts)
      if (t.find(text) != std::string::npos)
        return true;
    return false;
  };
  {
    // Dumps of what is written appear above level 9 only.
    qel_test::Debug_Level level(9);
    Message m(pattern(20, 17), 1);
    ASSERT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL,
                                                  m.head(), nullptr));
    EXPECT_EQ(Result::DRAIN_PROGRESS,
              p.transport->handle_output(Constraints()).value());
    EXPECT_FALSE(contains("sending"));
  }
  take(p.peer(), 20);
  {
    qel_test::Debug_Level level(10);
    Message m(pattern(20, 18), 1);
    ASSERT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL,
                                                  m.head(), nullptr));
    capture.texts.clear();
    p.transport->handle_output(Constraints());
    EXPECT_TRUE(contains("::drain_queue_helper, sending 1 buffers"));
    EXPECT_TRUE(contains("::drain_queue_helper, buffer 0/1 has 20 bytes"));
    EXPECT_TRUE(contains("::drain_queue_helper (0/20)"));
    EXPECT_TRUE(contains("::drain_queue_helper, end of data"));
  }
  take(p.peer(), 20);
  // Closing reports what it discarded, above level 4.
  for (int i = 0; i < 3; ++i) {
    Message m(pattern(40, 19), 1);
    ASSERT_EQ(0, p.transport->send_message_shared(nullptr, ONEWAY_CALL,
                                                  m.head(), nullptr));
  }
  capture.texts.clear();
  {
    qel_test::Debug_Level level(5);
    p.transport->pre_close();
  }
  EXPECT_TRUE(contains("::cleanup_queue_i, discarded 3 messages, 120 bytes."))
      << capture.last();
}

// A 1.2 GIOP header with flags and size left for the formatting, then
// `body`.
bool unformatted_message(ZOT_OutputCDR &stream, const std::string &body) {
  const char header[12] = {'G', 'I', 'O', 'P', 1, 2, 0, 0, 0, 0, 0, 0};
  return stream.write_octet_array(
             reinterpret_cast<const CORBA::Octet *>(header), 12) &&
         stream.write_octet_array(
             reinterpret_cast<const CORBA::Octet *>(body.data()), body.size());
}

// A oneway on a connection still being made is formatted and queued; the
// connection's opening registers the transport and, when the queue had
// reached the strategy's constraints, schedules its output.
TEST(Transport_Object, QueuedBeforeConnectGoesOutAfterOpening) {
  struct Reached : Queue_Everything {
    bool buffering_constraints_reached(ZOT_Stub *, size_t, size_t,
                                       bool &must_flush, const QEL_Time_Value &,
                                       bool &set_timer,
                                       QEL_Time_Value &) const override {
      must_flush = set_timer = false;
      return true;
    }
  } queueing;
  Counting_Wait *wait = nullptr;
  Block_Flushing_Double flushing;
  qel_test::Socket_Pair sockets;
  ZOT_Transport::Parts parts;
  parts.flushing_strategy = &flushing;
  parts.make_wait_strategy = [&wait](ZOT_Transport *) {
    return wait = new Counting_Wait;
  };
  parts.queueing_strategy = [&queueing](ZOT_Stub *) { return &queueing; };
  Socket_Transport t(sockets[0], parts);

  ZOT_OutputCDR stream;
  const std::string body = pattern(30, 20);
  ASSERT_TRUE(unformatted_message(stream, body));
  ASSERT_EQ(0, t.format_queue_message(stream, nullptr, nullptr));
  EXPECT_FALSE(t.queue_is_empty());
  EXPECT_TRUE(t.writes().empty());

  const int calls_before = flushing.calls;
  ASSERT_TRUE(t.post_open(t.handle()));
  EXPECT_EQ(1, wait->registrations);
  EXPECT_EQ(calls_before + 1, flushing.calls.load()); // output scheduled
  EXPECT_EQ(0, flushing.flush_transport(&t, nullptr));
  const std::string sent = take(sockets[1], 12 + body.size());
  EXPECT_EQ(body, sent.substr(12));
  EXPECT_EQ(30, sent[8] + 0); // the size the formatting wrote
}

// A oneway formatted for the queue of a connection that opened meanwhile
// (post_open has looked at the queue already) goes out at once instead of
// waiting for a flush nobody schedules.
TEST(Transport_Object, QueuedAfterOpeningGoesOutAtOnce) {
  qel_test::Socket_Pair sockets;
  Socket_Transport t(sockets[0], ZOT_Transport::Parts());
  ASSERT_TRUE(t.post_open(t.handle()));
  ZOT_OutputCDR stream;
  const std::string body = pattern(30, 21);
  ASSERT_TRUE(unformatted_message(stream, body));
  ASSERT_EQ(0, t.format_queue_message(stream, nullptr, nullptr));
  EXPECT_TRUE(t.queue_is_empty());
  const std::string sent = take(sockets[1], 12 + body.size());
  EXPECT_EQ(body, sent.substr(12));
}

TEST(Transport_Object, SmallPieces) {
  qel_test::Socket_Pair sockets;
  Socket_Transport t(sockets[0], ZOT_Transport::Parts());
  ZOT_InputCDR listen_points(static_cast<size_t>(16));
  errno = 0;
  EXPECT_EQ(-1, t.tear_listen_point_list(listen_points));
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(-1, t.bidirectional_flag());
  EXPECT_EQ(ZOT_UNSPECIFIED_ROLE, t.opened_as());
  EXPECT_TRUE(t.first_request());

  EXPECT_EQ(nullptr, ZOT::Transport_Selection_Guard::current());
  {
    ZOT::Transport_Selection_Guard outer(&t);
    EXPECT_EQ(&t, ZOT::Transport_Selection_Guard::current()->get());
    {
      ZOT::Transport_Selection_Guard inner(nullptr);
      EXPECT_EQ(&inner, ZOT::Transport_Selection_Guard::current());
    }
    EXPECT_EQ(&outer, ZOT::Transport_Selection_Guard::current());
  }
  EXPECT_EQ(nullptr, ZOT::Transport_Selection_Guard::current());
}

TEST(Transport_Object, StatsRecordMinimumAndMaximum) {
  ZOT::Transport::Stats stats;
  for (size_t n : {50u, 20u, 90u, 20u})
    stats.messages_sent(n);
  EXPECT_EQ(4, stats.messages_sent());
  EXPECT_EQ(4u, stats.bytes_sent().samples_count());
  EXPECT_EQ(20u, stats.bytes_sent().min());
  EXPECT_EQ(2u, stats.bytes_sent().min_at());
  EXPECT_EQ(90u, stats.bytes_sent().max());
  EXPECT_EQ(3u, stats.bytes_sent().max_at());
  EXPECT_EQ(180u, stats.bytes_sent().sum());
  EXPECT_EQ(0, stats.messages_received());
}

// The connection's translators go to whichever streams are given; a
// stream keeps its own where the connection has none; clearing takes both.
TEST(Transport_Object, TranslatorsGoToTheGivenStreams) {
  // Only passed on, never called: addresses of storage stand in for them.
  alignas(16) static char storage[4];
  auto *const mine_c =
      reinterpret_cast<QEL_Char_Codeset_Translator *>(&storage[0]);
  auto *const mine_w =
      reinterpret_cast<QEL_WChar_Codeset_Translator *>(&storage[1]);
  auto *const own_c =
      reinterpret_cast<QEL_Char_Codeset_Translator *>(&storage[2]);
  auto *const own_w =
      reinterpret_cast<QEL_WChar_Codeset_Translator *>(&storage[3]);
  struct Row {
    bool char_set, wchar_set, give_input, give_output;
  };
  const Row rows[] = {{true, true, true, true},
                      {true, false, true, false},
                      {false, true, false, true},
                      {false, false, true, true}};
  for (const Row &row : rows) {
    qel_test::Recording_Transport transport(nullptr);
    transport.char_translator(row.char_set ? mine_c : nullptr);
    transport.wchar_translator(row.wchar_set ? mine_w : nullptr);
    ZOT_OutputCDR out;
    ZOT_InputCDR in(out);
    in.char_translator(own_c);
    in.wchar_translator(own_w);
    out.char_translator(own_c);
    out.wchar_translator(own_w);
    transport.assign_translators(row.give_input ? &in : nullptr,
                                 row.give_output ? &out : nullptr);
    const bool ci = row.char_set && row.give_input;
    const bool wi = row.wchar_set && row.give_input;
    const bool co = row.char_set && row.give_output;
    const bool wo = row.wchar_set && row.give_output;
    EXPECT_EQ(ci ? mine_c : own_c, in.char_translator());
    EXPECT_EQ(wi ? mine_w : own_w, in.wchar_translator());
    EXPECT_EQ(co ? mine_c : own_c, out.char_translator());
    EXPECT_EQ(wo ? mine_w : own_w, out.wchar_translator());

    transport.clear_translators(&in, row.give_output ? &out : nullptr);
    EXPECT_EQ(nullptr, in.char_translator());
    EXPECT_EQ(nullptr, in.wchar_translator());
    EXPECT_EQ(row.give_output ? nullptr : own_c, out.char_translator());
  }
}

// The request headers follow the version the connection was given; one
// the version cannot express fails, logged.
TEST(Transport_Object, RequestHeadersInTheConnectionsVersion) {
  qel_test::Recording_Transport transport(nullptr);
  transport.messaging_init(ZOT_GIOP_Message_Version(1, 0));
  ZOT::ObjectKey key;
  key.length(3);
  ZOT_Target_Specification spec;
  spec.target_specifier(key);
  ZOT_Operation_Details details("op", 2, nullptr, 0);
  details.request_id(5);
  ZOT_OutputCDR &out = *transport.out_stream();
  ASSERT_EQ(0, transport.generate_request_header(details, spec, out));
  EXPECT_EQ(std::string("GIOP\x01\x00", 6),
            std::string(out.begin()->rd_ptr(), 6));
  EXPECT_EQ(0, out.begin()->rd_ptr()[7]); // Request
  ASSERT_EQ(0, transport.generate_locate_request(spec, details, out));
  EXPECT_EQ(3, out.begin()->rd_ptr()[7]); // LocateRequest

  // GIOP 1.0 addresses a target by its object key only.
  IOP::TaggedProfile profile;
  ZOT_Target_Specification by_profile;
  by_profile.target_specifier(profile);
  qel_test::Log_Capture capture;
  {
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    qel_test::Debug_Level level(1);
    EXPECT_EQ(-1, transport.generate_request_header(details, by_profile, out));
  }
  EXPECT_NE(std::string::npos,
            capture.last().find("error while marshalling the Request header"));
}

// Collecting connection handlers to close them: each with a transport
// reference, once; the blockable kind refuses accepted connections and
// waits that do not block.
TEST(Transport_Object, ProvidesItsHandlerWithAReference) {
  struct Row {
    bool blocking_wait;
    ZOT_Connection_Role role;
    bool provided;
  };
  const Row rows[] = {{true, ZOT_CLIENT_ROLE, true},
                      {false, ZOT_CLIENT_ROLE, false},
                      {true, ZOT_SERVER_ROLE, false}};
  for (const Row &row : rows) {
    qel_test::Socket_Pair sp;
    ZOT_Transport::Parts parts;
    parts.make_wait_strategy = [&row](ZOT_Transport *t) -> ZOT_Wait_Strategy * {
      if (row.blocking_wait)
        return new ZOT_Wait_On_Read(t);
      return new ZOT_Wait_On_Leader_Follower(t);
    };
    auto *handler =
        new qel_test::Socket_Connection_Handler(sp[0], nullptr, parts);
    QEL_Event_Handler_var held(handler);
    ZOT_Transport &transport = *handler->transport();
    transport.opened_as(row.role);
    const long before = transport.add_reference() - 1;
    transport.remove_reference(); // the count as it was
    ZOT_Connection_Handler_Set set;
    EXPECT_EQ(row.provided, transport.provide_blockable_handler(set));
    EXPECT_EQ(row.provided ? 1u : 0u, set.size());
    transport.provide_handler(set); // present already, or added now
    EXPECT_EQ(1u, set.size());
    EXPECT_EQ(before + 2, transport.add_reference());
    transport.remove_reference();
    EXPECT_EQ(1, (*set.begin())->close_connection());
    EXPECT_EQ(1, handler->closings.load());
    transport.remove_reference();
  }
  // A transport without a connection handler has nothing to give.
  qel_test::Recording_Transport bare(nullptr);
  ZOT_Connection_Handler_Set set;
  bare.provide_handler(set);
  EXPECT_TRUE(set.is_empty());
}

} // namespace
