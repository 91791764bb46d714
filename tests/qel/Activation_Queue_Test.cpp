/*
 * Exercises a queue of request objects layered on a message queue: the order requests come out in,
 * shutdown under a blocked consumer, and use of a message queue supplied from outside. Requests
 * travel by pointer, so the side that dequeues one performs it and, if it came from the heap,
 * deletes it. The blocks that carry them come from an allocator the first test counts.
 */
#include "qel/Activation_Queue.h"

#include <cerrno>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Method_Request.h"
#include "qel/OS_NS_sys_time.h"
#include "support/Counting_Allocator.h"
#include "support/Watched_Queue.h"

namespace {

// Appends its own number to a shared list when performed.
class Numbered_Request : public QEL_Method_Request {
public:
  Numbered_Request(unsigned long priority, std::vector<int> &done)
      : QEL_Method_Request(priority), done_(done) {}
  int perform() override {
    done_.push_back(static_cast<int>(priority()));
    return 0;
  }

private:
  // A reference, so the list must outlive the request.
  std::vector<int> &done_;
};

TEST(Activation_Queue, RequestsRunMostUrgentFirst) {
  qel_test::Counting_Allocator blocks;
  std::vector<int> done;
  {
    QEL_Activation_Queue queue(nullptr, &blocks);
    for (unsigned long priority : {1ul, 7ul, 3ul})
      ASSERT_NE(-1, queue.enqueue(new Numbered_Request(priority, done)));
    EXPECT_EQ(3u, queue.queue()->message_count());
    for (int i = 0; i < 3; ++i) {
      QEL_Method_Request *request = queue.dequeue();
      ASSERT_NE(nullptr, request);
      EXPECT_EQ(0, request->perform());
      delete request;
    }
    // Every carrying block went back where it came from.
    EXPECT_EQ(0u, blocks.outstanding());
    EXPECT_EQ(3u, blocks.allocations());
  }
  EXPECT_EQ((std::vector<int>{7, 3, 1}), done);
}

TEST(Activation_Queue, ADeactivatedQueueReleasesABlockedConsumer) {
  qel_test::Watched_Queue messages;
  QEL_Activation_Queue queue(&messages);
  // Starts non-null, so the null seen after the join must have come from dequeue.
  QEL_Method_Request *got = reinterpret_cast<QEL_Method_Request *>(1);
  int error = 0;
  std::thread consumer([&] {
    QEL_Time_Value limit = QEL_OS::gettimeofday();
    limit += 60;
    got = queue.dequeue(&limit);
    // errno belongs to each thread, so the consumer saves its own before it ends.
    error = errno;
  });
  // Deactivating before the consumer waits would test a refused dequeue, not the waking of a
  // blocked one.
  ASSERT_TRUE(messages.consumers_waiting.wait_for(1));
  messages.deactivate();
  consumer.join();
  EXPECT_EQ(nullptr, got);
  EXPECT_EQ(ESHUTDOWN, error);

  // Refused too: the request stays the caller's.
  std::vector<int> done;
  Numbered_Request request(1, done);
  errno = 0;
  EXPECT_EQ(-1, queue.enqueue(&request));
  EXPECT_EQ(ESHUTDOWN, errno);
}

TEST(Activation_Queue, AnotherQueueStaysItsOwners) {
  QEL_Activation_Queue::MESSAGE_QUEUE other;
  std::vector<int> done;
  Numbered_Request request(5, done);
  {
    QEL_Activation_Queue queue;
    queue.queue(&other);
    EXPECT_EQ(&other, queue.queue());
    EXPECT_EQ(1, queue.enqueue(&request));
  }
  EXPECT_EQ(1u, other.message_count());
  QEL_Activation_Queue queue(&other);
  // The request outlived the first activation queue inside `other`, and comes back as the same
  // pointer.
  EXPECT_EQ(&request, queue.dequeue());
}

} // namespace
