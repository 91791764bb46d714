// The callback proactor: the platform's notification threads post a
// semaphore that event-loop rounds wait on, and every round scans the
// whole table. Under ThreadSanitizer it runs on support/Thread_AIO.h.

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_CB_Proactor.h"
#include "qel/Proactor.h"
#include "support/Log_Capture.h"
#include "support/Proactor_Harness.h"
#include "support/Socket_Pair.h"
#include "support/Thread_AIO.h"

namespace {

using qel_test::Completion;
using qel_test::Recording_Handler;
using qel_test::Socket_Pair;

// Socket reads that wait until their peer writes.
struct Waiting_Reads {
  // Starts n reads of 4 bytes, each on its own socket pair whose peer stays silent, so each keeps
  // its slot until finish(). The objects sit behind unique_ptr because a growing vector moves its
  // elements, while a pending read still refers to its block. The first failure returns false and
  // leaves the earlier reads pending.
  bool start(QEL_Proactor &facade, Recording_Handler &handler, int n) {
    for (int i = 0; i < n; ++i) {
      pairs.emplace_back(new Socket_Pair);
      streams.emplace_back(new QEL_Asynch_Read_Stream);
      blocks.emplace_back(new QEL_Message_Block(4));
      if (streams.back()->open(handler, (*pairs.back())[0], nullptr, &facade) !=
              0 ||
          streams.back()->read(*blocks.back(), 4) != 0)
        return false;
    }
    return true;
  }
  // One byte per pair is enough to complete a 4-byte read, since a socket read ends with what has
  // arrived. The caller must then run rounds to collect the completions while the blocks still
  // exist.
  void finish() {
    for (auto &pair : pairs)
      pair->put(1);
  }
  std::vector<std::unique_ptr<Socket_Pair>> pairs;
  std::vector<std::unique_ptr<QEL_Asynch_Read_Stream>> streams;
  std::vector<std::unique_ptr<QEL_Message_Block>> blocks;
};

class CB_Proactor_Test : public ::testing::Test {
protected:
  // Declared before the facade, which takes its address, so it is built first and destroyed after
  // it. The 4 is the table size that the full-table case counts on.
  QEL_POSIX_CB_Proactor proactor{4, qel_test::aio_calls()};
  QEL_Proactor facade{&proactor, false};
  Recording_Handler handler;
};

TEST_F(CB_Proactor_Test, completion_with_nobody_waiting_is_found_next_round) {
  EXPECT_EQ(QEL_POSIX_Proactor::PROACTOR_CALLBACK, proactor.get_impl_type());
  Socket_Pair pair;
  // The bytes are there before the read starts, so the read may complete before handle_events() is
  // called; its semaphore post has to last until that round.
  pair.put(3, 'c');
  QEL_Asynch_Read_Stream stream;
  QEL_Message_Block block(8);
  ASSERT_EQ(0, stream.open(handler, pair[0], nullptr, &facade));
  ASSERT_EQ(0, stream.read(block, 8, &block));
  QEL_Time_Value wait(30);
  EXPECT_EQ(1, proactor.handle_events(wait));
  ASSERT_EQ(1u, handler.count());
  EXPECT_EQ(Completion::READ_STREAM, handler.seen()[0].kind);
  EXPECT_EQ(3u, handler.seen()[0].bytes_transferred);
  EXPECT_EQ(&block, handler.seen()[0].act);
}

TEST_F(CB_Proactor_Test, idle_round_gives_zero_after_its_time) {
  // 100000 microseconds are 100 ms. The check below asks for 90 ms to leave some slack, and the
  // round must count the caller's value down to zero.
  QEL_Time_Value wait(0, 100000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, proactor.handle_events(wait));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(90));
  EXPECT_EQ(QEL_Time_Value::zero, wait);
}

TEST_F(CB_Proactor_Test, posted_completion_wakes_a_waiting_round) {
  int act = 0;
  std::thread poster([&] {
    QEL_Asynch_Result_Impl *const timer = proactor.create_asynch_timer(
        handler.proxy(), &act, QEL_Time_Value(1), -1, 0, 0);
    if (proactor.post_completion(
            dynamic_cast<QEL_POSIX_Asynch_Result *>(timer)) != 0)
      ADD_FAILURE() << "post failed";
  });
  // This round has no time limit, so a lost post would hang the test here rather than fail it.
  EXPECT_EQ(1, proactor.handle_events());
  poster.join();
  ASSERT_EQ(1u, handler.count());
  EXPECT_EQ(&act, handler.seen()[0].act);
}

// Slot 0 is never taken: with slots 1 to 3 of 4 in use the table is full,
// and the refusal is the table's, not the platform's EAGAIN.
TEST_F(CB_Proactor_Test, full_table_refuses_with_internal_error_one) {
  Waiting_Reads reads;
  ASSERT_TRUE(reads.start(facade, handler, 3));
  Socket_Pair extra;
  QEL_Asynch_Read_Stream stream;
  QEL_Message_Block block(4);
  ASSERT_EQ(0, stream.open(handler, extra[0], nullptr, &facade));
  {
    qel_test::Quiet_Log log;
    // Cleared first, so that an EAGAIN left by an earlier call cannot upset the check below.
    errno = 0;
    EXPECT_EQ(-1, stream.read(block, 4));
    EXPECT_NE(EAGAIN, errno);
    EXPECT_NE(std::string::npos, log.text().find("internal Proactor error 1"))
        << log.text();
  }
  reads.finish();
  EXPECT_TRUE(
      qel_test::run_until(proactor, [&] { return handler.count() == 3; }));
}

} // namespace
