/*
 * Passes message blocks from one task to the next, and checks which queues outlive their tasks. In
 * the first test the main thread calls pass_on on the sender, the receiver's put places the block
 * on its queue, and the receiver's own thread takes it off in svc. An empty block ends that
 * thread, so it has to be sent last.
 */
#include "qel/Task_T.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Thread_Manager.h"

namespace {

typedef QEL_Task<QEL_MT_SYNCH> MT_Task;

// Takes messages off its queue until an empty one, keeping their bytes.
class Collecting_Task : public MT_Task {
public:
  using MT_Task::MT_Task;
  int svc() override {
    for (;;) {
      QEL_Message_Block *mb = nullptr;
      if (get_from_queue(mb) == -1)
        return -1;
      // Read before release, since the block may be gone afterwards.
      const size_t length = mb->length();
      collected.append(mb->rd_ptr(), length);
      mb->release();
      if (length == 0)
        return 0;
    }
  }
  int put(QEL_Message_Block *mb, QEL_Time_Value *timeout) override {
    return put_on_queue(mb, timeout);
  }
  std::string collected;
};

QEL_Message_Block *text(const char *s) {
  QEL_Message_Block *mb = new QEL_Message_Block(std::strlen(s));
  mb->copy(s, std::strlen(s));
  return mb;
}

TEST(Task_T, MessagesPassedOnReachTheNextTasksThread) {
  QEL_Thread_Manager manager;
  Collecting_Task receiver(&manager);
  MT_Task sender(&manager);
  ASSERT_NE(nullptr, receiver.msg_queue());
  QEL_Message_Block *kept = text("kept");
  // With no next task set pass_on fails and the block stays the caller's, which is why it is
  // released here.
  EXPECT_EQ(-1, sender.pass_on(kept));
  kept->release();
  sender.next(&receiver);
  ASSERT_EQ(0, receiver.activate());

  EXPECT_NE(-1, sender.pass_on(text("one ")));
  EXPECT_NE(-1, sender.pass_on(text("two")));
  EXPECT_NE(-1, sender.pass_on(new QEL_Message_Block(size_t{0})));
  EXPECT_EQ(0, receiver.wait());
  // Safe to read without a lock only because wait has seen the collecting thread end.
  EXPECT_EQ("one two", receiver.collected);
}

TEST(Task_T, AGivenQueueStaysTheCallersAndAnOwnOneGoesWithTheTask) {
  QEL_Message_Queue<QEL_MT_SYNCH> queue;
  {
    MT_Task task(nullptr, &queue);
    EXPECT_EQ(&queue, task.msg_queue());
    EXPECT_EQ(1, task.put_on_queue(text("kept")));
    MT_Task owner;
    // Replacing the task's own queue deletes it (and what it holds).
    owner.put_on_queue(text("dropped"));
    owner.msg_queue(&queue);
    // The count after queuing is 2: "kept" from the first task plus this one, while "dropped" went
    // with the replaced queue.
    EXPECT_EQ(2, owner.put_on_queue(text("kept too")));
  }
  EXPECT_EQ(2u, queue.message_count());
  MT_Task task(nullptr, &queue);
  EXPECT_EQ(2, task.flush_queue());
  EXPECT_TRUE(queue.deactivated());
}

} // namespace
