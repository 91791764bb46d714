/*
 * Checks a message queue through its public calls. The typed tests run the same single-threaded
 * body on the multithreaded and the null-synch queue and judge order, counters and error codes.
 * The threaded tests start workers, mostly wait until a watched queue reports them blocked, act on
 * the queue, and join them before reading what they stored. A message belongs to the queue from a
 * successful enqueue until it is dequeued; otherwise the test releases it. The last test drives
 * the dynamic priority strategies directly, without a queue.
 */
#include "qel/Message_Queue_T.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Dynamic_Message_Strategy.h"
#include "qel/OS_NS_sys_time.h"
#include "support/Arrivals.h"
#include "support/Counting_Allocator.h"
#include "support/Watched_Queue.h"

namespace {

using qel_test::Arrivals;
using qel_test::Watched_Queue;
typedef QEL_Message_Queue<QEL_MT_SYNCH> MT_Queue;
typedef QEL_Message_Queue<QEL_NULL_SYNCH> Null_Queue;

// `size` is capacity, not data: the write pointer starts at the beginning, so a new block adds to
// the queue's byte count but nothing to its message length until that pointer is moved. The caller
// owns the result.
QEL_Message_Block *block(size_t size, unsigned long priority = 0,
                         QEL_Allocator *allocator = nullptr) {
  return new QEL_Message_Block(size, QEL_Message_Block::MSG_DATA, nullptr,
                               nullptr, allocator, nullptr, priority);
}

// An absolute deadline `seconds` from now (negative: already passed).
QEL_Time_Value from_now(int seconds) {
  QEL_Time_Value deadline = QEL_OS::gettimeofday();
  deadline += seconds;
  return deadline;
}

// What a call made on another thread returned.
struct Outcome {
  // Written by the worker without a lock; the test may read these fields only after joining it.
  int result = 0;
  // errno is per thread, so the worker has to copy it here itself, right after the failing call.
  int error = 0;
  QEL_Message_Block *mb = nullptr;
};

// Bodies in this suite must not rely on blocking: where the null-synch queue returns at once with
// EAGAIN, the multithreaded one would wait forever in a single-threaded test.
template <class QUEUE> class Both_Queues : public ::testing::Test {};
typedef ::testing::Types<MT_Queue, Null_Queue> Queue_Types;
TYPED_TEST_SUITE(Both_Queues, Queue_Types);

TYPED_TEST(Both_Queues, HighestPriorityFirstAndFifoAmongEquals) {
  TypeParam queue;
  QEL_Message_Block *five_a = block(1, 5), *one = block(1, 1),
                    *five_b = block(1, 5), *nine = block(1, 9);
  // Each enqueue returns the number of messages then in the queue. From the head the order becomes
  // nine, five_a, five_b, one.
  EXPECT_EQ(1, queue.enqueue_prio(five_a));
  EXPECT_EQ(2, queue.enqueue_prio(one));
  EXPECT_EQ(3, queue.enqueue_prio(five_b));
  EXPECT_EQ(4, queue.enqueue_prio(nine));

  QEL_Message_Block *mb = nullptr;
  // Peeking leaves the message in place, so the count is still 4 and `nine` comes out again below.
  EXPECT_EQ(4, queue.peek_dequeue_head(mb));
  EXPECT_EQ(nine, mb);
  // The least urgent from the other end, the most urgent from the head.
  EXPECT_EQ(3, queue.dequeue_prio(mb));
  EXPECT_EQ(one, mb);
  const QEL_Message_Block *expected[] = {nine, five_a, five_b};
  for (const QEL_Message_Block *want : expected) {
    ASSERT_NE(-1, queue.dequeue_head(mb));
    EXPECT_EQ(want, mb);
    // The links must be cleared on the way out: enqueueing follows next(), so a stale link would
    // make a later enqueue take this block for the start of a run.
    EXPECT_EQ(nullptr, mb->next());
    EXPECT_EQ(nullptr, mb->prev());
    mb->release();
  }
  one->release();
  EXPECT_TRUE(queue.is_empty());
  EXPECT_EQ(-1, queue.enqueue_prio(nullptr));
}

TYPED_TEST(Both_Queues, RunsGoInWholeAndCountEveryMessage) {
  TypeParam queue;
  QEL_Message_Block *a = block(10), *b = block(20), *c = block(30);
  // Linking with next() makes a and b separate messages in one run, unlike cont(), which extends a
  // single message.
  a->next(b);
  EXPECT_EQ(2, queue.enqueue_tail(a));
  // The queue is now c, a, b, holding 30 + 10 + 20 = 60 bytes.
  EXPECT_EQ(3, queue.enqueue_head(c));
  EXPECT_EQ(60u, queue.message_bytes());

  QEL_Message_Block *mb = nullptr;
  // b leaves on its own although it entered as part of a run. Dequeues return the number of
  // messages left, so 0 is a success and only -1 a failure.
  EXPECT_EQ(2, queue.dequeue_tail(mb));
  EXPECT_EQ(b, mb);
  mb->release();
  EXPECT_EQ(1, queue.dequeue_head(mb));
  EXPECT_EQ(c, mb);
  mb->release();
  EXPECT_EQ(0, queue.dequeue_head(mb));
  EXPECT_EQ(a, mb);
  mb->release();
}

TYPED_TEST(Both_Queues, ContinuationChainsCountAsOneMessage) {
  TypeParam queue;
  QEL_Message_Block *head = block(100);
  head->cont(block(50));
  head->write_ptr(size_t{10});
  EXPECT_EQ(1, queue.enqueue_tail(head));
  EXPECT_EQ(1u, queue.message_count());
  // Both blocks of the chain count towards the bytes: 100 + 50.
  EXPECT_EQ(150u, queue.message_bytes());
  EXPECT_EQ(10u, queue.message_length());
}

// Single blocks and continuation chains, mixed: the counters follow every
// message in and out, back to zero.
TYPED_TEST(Both_Queues, BytesAndLengthsComeOutAsTheyWentIn) {
  TypeParam queue;
  QEL_Message_Block *single = block(100);
  single->wr_ptr(40);
  QEL_Message_Block *chain = block(64);
  chain->wr_ptr(64);
  chain->cont(block(32));
  chain->cont()->wr_ptr(8);
  QEL_Message_Block *empty = block(16);
  struct Step {
    QEL_Message_Block *mb;
    // Running totals after each enqueue. The chain adds 64 + 32 = 96 bytes and 64 + 8 = 72 of
    // length; the empty block adds 16 bytes and no length.
    size_t bytes, length;
  } steps[] = {{single, 100, 40}, {chain, 196, 112}, {empty, 212, 112}};
  for (const Step &step : steps) {
    ASSERT_NE(-1, queue.enqueue_tail(step.mb));
    EXPECT_EQ(step.bytes, queue.message_bytes());
    EXPECT_EQ(step.length, queue.message_length());
  }
  // Bytes and length left after each dequeue: 212 - 100 = 112 and 112 - 40 = 72 once `single` is
  // out, then the chain takes 96 and 72 with it.
  const size_t left[][2] = {{112, 72}, {16, 0}, {0, 0}};
  for (const size_t *want : left) {
    QEL_Message_Block *mb = nullptr;
    ASSERT_NE(-1, queue.dequeue_head(mb));
    EXPECT_EQ(want[0], queue.message_bytes());
    EXPECT_EQ(want[1], queue.message_length());
    mb->release();
  }
  EXPECT_EQ(0u, queue.message_count());
}

TYPED_TEST(Both_Queues, CloseReleasesEveryMessageAndDeactivates) {
  // Declared outside the inner scope so that it outlives the queue and can be checked after the
  // queue's destructor has run.
  qel_test::Counting_Allocator allocator;
  {
    TypeParam queue;
    for (int i = 0; i < 3; ++i)
      queue.enqueue_tail(block(8, 0, &allocator));
    // close() returns how many messages it released.
    EXPECT_EQ(3, queue.close());
    EXPECT_TRUE(queue.deactivated());
    EXPECT_TRUE(queue.is_empty());
    EXPECT_EQ(0u, allocator.outstanding());

    QEL_Message_Block *mb = block(8, 0, &allocator);
    // A successful call does not reset errno, so it is cleared first; otherwise an old value could
    // satisfy the check.
    errno = 0;
    EXPECT_EQ(-1, queue.enqueue_tail(mb));
    EXPECT_EQ(ESHUTDOWN, errno);
    // activate() returns the state before the call. The refused block stayed with the test, so the
    // same one can go in now.
    EXPECT_EQ(QEL_Message_Queue_Base::DEACTIVATED, queue.activate());
    EXPECT_EQ(1, queue.enqueue_tail(mb));
    // A queue destroyed with messages releases them.
  }
  EXPECT_EQ(0u, allocator.outstanding());
}

TYPED_TEST(Both_Queues, APassedDeadlineGivesEAGAIN) {
  TypeParam queue;
  // With a deadline already past, the multithreaded queue gives up instead of blocking, which lets
  // one body serve both queue types.
  QEL_Time_Value passed = from_now(-1);
  QEL_Message_Block *mb = nullptr;
  errno = 0;
  EXPECT_EQ(-1, queue.dequeue_head(mb, &passed));
  EXPECT_EQ(EAGAIN, errno);

  // One block as large as the high-water mark fills the queue. Capacity is what counts here, as no
  // data was written to it.
  queue.enqueue_tail(block(QEL_Message_Queue_Base::DEFAULT_HWM));
  EXPECT_TRUE(queue.is_full());
  QEL_Message_Block *more = block(1);
  errno = 0;
  EXPECT_EQ(-1, queue.enqueue_tail(more, &passed));
  EXPECT_EQ(EAGAIN, errno);
  more->release();
}

// No deadline is passed here; the multithreaded queue would block on both failing calls, so this
// test is not part of the typed suite.
TEST(Message_Queue, TheSingleThreadedQueueNeverWaits) {
  Null_Queue queue;
  QEL_Message_Block *mb = nullptr;
  errno = 0;
  EXPECT_EQ(-1, queue.dequeue_head(mb));
  EXPECT_EQ(EAGAIN, errno);
  queue.enqueue_tail(block(QEL_Message_Queue_Base::DEFAULT_HWM));
  QEL_Message_Block *more = block(1);
  errno = 0;
  EXPECT_EQ(-1, queue.enqueue_tail(more));
  EXPECT_EQ(EAGAIN, errno);
  more->release();
}

TEST(Message_Queue, ABlockedProducerGoesOnOnceTheBytesFallToTheLowWaterMark) {
  // High-water mark 300, low-water mark 100: three blocks of 100 bytes fill the queue and the
  // fourth has to wait.
  Watched_Queue queue(300, 100);
  for (int i = 0; i < 3; ++i)
    queue.enqueue_tail(block(100));
  Outcome producer;
  std::thread thread([&] {
    // The limit bounds the wait, so a lost wake-up shows up as a failed check instead of a hanging
    // test.
    QEL_Time_Value limit = from_now(60);
    producer.result = queue.enqueue_tail(block(100), &limit);
  });
  // Without this wait the dequeues below could run first, and the producer would find room and
  // never block.
  ASSERT_TRUE(queue.producers_waiting.wait_for(1));

  QEL_Message_Block *mb = nullptr;
  // 200 bytes left: above the low-water mark, nobody is woken yet.
  EXPECT_EQ(2, queue.dequeue_head(mb));
  mb->release();
  // This brings the bytes from 200 to 100, the low-water mark, and wakes the producer. Had it been
  // let in at 200, this call could return 2.
  EXPECT_EQ(1, queue.dequeue_head(mb));
  mb->release();
  thread.join();
  // One old block plus the producer's own.
  EXPECT_EQ(2, producer.result);
}

struct Wake_Case {
  const char *name;
  // Selects the call that wakes the waiter: pulse() when true, deactivate() when false.
  bool pulse;
};

class Waking_Test : public ::testing::TestWithParam<Wake_Case> {};

TEST_P(Waking_Test, WaitersLeaveWithESHUTDOWN) {
  Watched_Queue queue;
  Outcome consumer;
  std::thread thread([&] {
    QEL_Time_Value limit = from_now(60);
    consumer.result = queue.dequeue_head(consumer.mb, &limit);
    consumer.error = errno;
  });
  ASSERT_TRUE(queue.consumers_waiting.wait_for(1));
  // Both calls return the previous state, so the same check serves either case.
  const int previous = GetParam().pulse ? queue.pulse() : queue.deactivate();
  thread.join();
  EXPECT_EQ(QEL_Message_Queue_Base::ACTIVATED, previous);
  EXPECT_EQ(-1, consumer.result);
  EXPECT_EQ(ESHUTDOWN, consumer.error);

  // A pulsed queue still works for whoever need not wait; a deactivated one
  // refuses everything.
  QEL_Message_Block *mb = block(1);
  errno = 0;
  const int put = queue.enqueue_tail(mb);
  if (GetParam().pulse) {
    EXPECT_EQ(1, put);
    // Takes the same block back out, so that the release at the end is right on both paths.
    EXPECT_EQ(0, queue.dequeue_head(mb));
    // Traffic does not end the pulsed state.
    EXPECT_EQ(QEL_Message_Queue_Base::PULSED, queue.state());
  } else {
    EXPECT_EQ(-1, put);
    EXPECT_EQ(ESHUTDOWN, errno);
    // A pulse changes nothing on a deactivated queue.
    EXPECT_EQ(QEL_Message_Queue_Base::DEACTIVATED, queue.pulse());
    EXPECT_TRUE(queue.deactivated());
  }
  mb->release();
}

INSTANTIATE_TEST_SUITE_P(Message_Queue, Waking_Test,
                         ::testing::Values(Wake_Case{"Pulse", true},
                                           Wake_Case{"Deactivate", false}),
                         [](const ::testing::TestParamInfo<Wake_Case> &info) {
                           // Becomes the suffix of the test name, so it may hold only characters
                           // valid in an identifier.
                           return std::string(info.param.name);
                         });

// Two messages arrive in one enqueue call. If that call woke a single consumer, the other would
// sit until its limit and come back with -1.
TEST(Message_Queue, ARunOfMessagesWakesAConsumerForEach) {
  Watched_Queue queue;
  Outcome consumers[2];
  std::vector<std::thread> threads;
  for (Outcome &consumer : consumers)
    threads.emplace_back([&] {
      QEL_Time_Value limit = from_now(60);
      consumer.result = queue.dequeue_head(consumer.mb, &limit);
    });
  ASSERT_TRUE(queue.consumers_waiting.wait_for(2));
  QEL_Message_Block *first = block(1);
  first->next(block(1));
  EXPECT_EQ(2, queue.enqueue_tail(first));
  for (std::thread &thread : threads)
    thread.join();
  for (Outcome &consumer : consumers) {
    // Which consumer gets which message is left open, so only success is checked, not the
    // remaining count.
    EXPECT_NE(-1, consumer.result);
    ASSERT_NE(nullptr, consumer.mb);
    consumer.mb->release();
  }
}

// Counts messages through the queue it notifies for: a strategy called
// with the queue's lock held would deadlock here.
class Counting_Strategy : public QEL_Notification_Strategy {
public:
  Counting_Strategy() : QEL_Notification_Strategy(nullptr, 0) {}
  int notify() override {
    seen.push_back(queue->message_count());
    return 0;
  }
  // Both overloads record the same way, so it does not matter which of them the queue calls.
  int notify(QEL_Event_Handler *, unsigned long) override { return notify(); }
  // Set after construction, because the queue's constructor already needs the strategy.
  MT_Queue *queue = nullptr;
  std::vector<size_t> seen;
};

TEST(Message_Queue, TheNotificationStrategyMayCallBackIntoTheQueue) {
  // Declared before the queue, and so destroyed after it: the queue keeps a pointer to the
  // strategy.
  Counting_Strategy strategy;
  MT_Queue queue(MT_Queue::DEFAULT_HWM, MT_Queue::DEFAULT_LWM, &strategy);
  strategy.queue = &queue;
  queue.enqueue_tail(block(1));
  queue.enqueue_prio(block(1));
  QEL_Message_Block *mb = nullptr;
  queue.dequeue_head(mb);
  mb->release();
  // Each enqueue notified once, with its message already counted; the dequeue added no entry.
  EXPECT_EQ((std::vector<size_t>{1, 2}), strategy.seen);
  EXPECT_EQ(0, queue.notify());
}

TEST(Message_Queue, FourProducersAndFourConsumersDeliverEachMessageOnce) {
  constexpr int producers = 4, consumers = 4, per_producer = 5000;
  struct Record {
    int producer;
    int sequence;
  };
  // Small marks keep producers waiting for room now and then.
  MT_Queue queue(64 * sizeof(Record), 32 * sizeof(Record));
  std::vector<std::vector<Record>> received(consumers);
  std::vector<std::thread> threads;
  for (int c = 0; c < consumers; ++c)
    threads.emplace_back([&, c] {
      for (;;) {
        QEL_Message_Block *mb = nullptr;
        // Waits without a deadline, so a consumer normally ends by taking an end mark.
        if (queue.dequeue_head(mb) == -1)
          return;
        Record record;
        // The record is copied out first, since releasing the block may free its data.
        std::memcpy(&record, mb->rd_ptr(), sizeof record);
        mb->release();
        if (record.producer < 0)
          return;
        // Needs no lock: each consumer appends only to its own vector, and the outer one is sized
        // before the threads start.
        received[c].push_back(record);
      }
    });
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      for (int s = 0; s < per_producer; ++s) {
        Record record{p, s};
        QEL_Message_Block *mb = block(sizeof record);
        mb->copy(reinterpret_cast<const char *>(&record), sizeof record);
        // A refused block still belongs to the producer.
        if (queue.enqueue_tail(mb) == -1)
          mb->release();
      }
    });
  // The consumers hold the first slots of `threads`, the producers those after. Producers must be
  // joined before the end marks go in, or a consumer could leave with messages still to come.
  for (int p = 0; p < producers; ++p)
    threads[consumers + p].join();
  // Behind every message: one end mark per consumer.
  for (int c = 0; c < consumers; ++c) {
    Record end{-1, -1};
    QEL_Message_Block *mb = block(sizeof end);
    mb->copy(reinterpret_cast<const char *>(&end), sizeof end);
    queue.enqueue_tail(mb);
  }
  for (int c = 0; c < consumers; ++c)
    threads[c].join();

  // Counts deliveries per message: 0 would mean lost, 2 delivered twice.
  std::vector<std::vector<int>> seen(producers,
                                     std::vector<int>(per_producer, 0));
  for (const std::vector<Record> &records : received) {
    // One consumer sees each producer's messages in order.
    std::vector<int> last(producers, -1);
    for (const Record &record : records) {
      // Gaps are fine, as other consumers take the messages between; only going backwards is an
      // error. Starting at -1 lets sequence 0 pass.
      EXPECT_LT(last[record.producer], record.sequence);
      last[record.producer] = record.sequence;
      ++seen[record.producer][record.sequence];
    }
  }
  for (int p = 0; p < producers; ++p)
    for (int s = 0; s < per_producer; ++s)
      ASSERT_EQ(1, seen[p][s]) << "producer " << p << " message " << s;
  EXPECT_TRUE(queue.is_empty());
}

// A strategy whose clock the test sets: the message is `offset` from its
// deadline (negative while pending).
class Fixed_Strategy : public QEL_Dynamic_Message_Strategy {
public:
  using QEL_Dynamic_Message_Strategy::QEL_Dynamic_Message_Strategy;
  QEL_Time_Value offset;

protected:
  void convert_priority(QEL_Time_Value &priority,
                        const QEL_Message_Block &) override {
    // Overwrites whatever was computed from the clock and the message, so the outcome depends on
    // `offset` alone.
    priority = offset;
  }
};

TEST(Dynamic_Message_Strategy, ThePriorityFollowsTheTimeToTheDeadline) {
  QEL_Message_Block mb(size_t{1});
  // Blocks never have a deadline of their own: always pending.
  QEL_Deadline_Message_Strategy deadline(0xFF, 8, 1000, 500);
  mb.priority(0x1234);
  EXPECT_EQ(QEL_Dynamic_Message_Strategy::STATUS_PENDING,
            deadline.priority_status(mb, QEL_OS::gettimeofday()));
  // priority_status() rewrites the block's priority. The low 8 bits of 0x1234 survive as 0x34, the
  // 0x12 above them is dropped, and the time part, 500, takes its place.
  EXPECT_EQ(0x34ul | (500ul << 8), mb.priority());
  QEL_Laxity_Message_Strategy laxity(0xFF, 8, 1000, 500);
  mb.priority(0x12);
  EXPECT_EQ(QEL_Dynamic_Message_Strategy::STATUS_PENDING,
            laxity.priority_status(mb, QEL_OS::gettimeofday()));
  EXPECT_EQ(0x12ul | (500ul << 8), mb.priority());

  struct Case {
    int32_t usec;
    QEL_Dynamic_Message_Strategy::Priority_Status status;
    unsigned long priority;
  };
  const Case cases[] = {
      // Pending: shifted up by the maximum, at least the offset.
      {-200, QEL_Dynamic_Message_Strategy::STATUS_PENDING, 0x7 | (800 << 8)},
      {-900, QEL_Dynamic_Message_Strategy::STATUS_PENDING, 0x7 | (500 << 8)},
      // Late up to just below the offset.
      {0, QEL_Dynamic_Message_Strategy::STATUS_LATE, 0x7},
      {499, QEL_Dynamic_Message_Strategy::STATUS_LATE, 0x7 | (499 << 8)},
      {500, QEL_Dynamic_Message_Strategy::STATUS_BEYOND_LATE, 0},
  };
  Fixed_Strategy fixed(0xFF, 8, 1000, 500);
  for (const Case &c : cases) {
    fixed.offset = QEL_Time_Value(0, c.usec);
    // Set again for each case, because the previous call replaced it.
    mb.priority(0x7);
    EXPECT_EQ(c.status, fixed.priority_status(mb, QEL_Time_Value::zero))
        << c.usec;
    EXPECT_EQ(c.priority, mb.priority()) << c.usec;
  }
}

} // namespace
