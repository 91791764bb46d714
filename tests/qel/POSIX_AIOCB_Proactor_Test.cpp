// The AIOCB proactor: deferral of refused starts, cancellation, a full
// table, wake-ups from other threads, idle waits, closing with requests
// still running, and the slot-count rule. Refusals come from a table of
// AIO calls that wraps the C library's (under ThreadSanitizer, the
// stand-in of support/Thread_AIO.h).

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/Proactor.h"
#include "qel/QEL.h"
#include "support/Blocked_Read.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/Proactor_Harness.h"
#include "support/Sanitizers.h"
#include "support/Socket_Pair.h"
#include "support/Thread_AIO.h"

#if QEL_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#define QEL_LSAN_DISABLE() __lsan_disable()
#define QEL_LSAN_ENABLE() __lsan_enable()
#else
#define QEL_LSAN_DISABLE()
#define QEL_LSAN_ENABLE()
#endif

namespace {

using qel_test::Completion;
using qel_test::Recording_Handler;
using qel_test::Socket_Pair;

// aio_read refuses requests on one descriptor with EAGAIN while refusals
// last, and counts those it lets through.
std::atomic<int> refused_fd{-1};
std::atomic<int> refusals{0};
std::atomic<int> let_through{0};

int refusing_read(aiocb *request) {
  if (request->aio_fildes == refused_fd.load()) {
    if (refusals.load() > 0) {
      --refusals;
      errno = EAGAIN;
      return -1;
    }
    ++let_through;
  }
  return qel_test::aio_calls().read(request);
}
int plain_write(aiocb *request) {
  return qel_test::aio_calls().write(request);
}
int plain_error(const aiocb *request) {
  return qel_test::aio_calls().error(request);
}
ssize_t plain_return(aiocb *request) {
  return qel_test::aio_calls().return_value(request);
}
int plain_cancel(int fd, aiocb *request) {
  return qel_test::aio_calls().cancel(fd, request);
}
int plain_suspend(const aiocb *const list[], int n, const timespec *limit) {
  return qel_test::aio_calls().suspend(list, n, limit);
}

// The C library's calls (support/Thread_AIO.h's under ThreadSanitizer),
// with aio_read refusing as above.
const QEL_POSIX_AIO_Calls refusing = {refusing_read, plain_write,
                                      plain_error,   plain_return,
                                      plain_cancel,  plain_suspend};

// A proactor with its facade (which does not own it), and helpers to open
// read streams on it.
class AIOCB_Proactor_Test : public ::testing::Test {
protected:
  explicit AIOCB_Proactor_Test(size_t slots = 16)
      : impl(slots, refusing), facade(&impl, false) {}
  void TearDown() override {
    refused_fd = -1;
    refusals = 0;
    let_through = 0;
  }
  bool open(QEL_Asynch_Read_Stream &stream, int handle) {
    return stream.open(handler, handle, nullptr, &facade) == 0;
  }
  bool completions(size_t n) {
    return qel_test::run_until(impl, [&] { return handler.count() >= n; });
  }

  QEL_POSIX_AIOCB_Proactor impl;
  QEL_Proactor facade;
  Recording_Handler handler;
};

TEST_F(AIOCB_Proactor_Test,
       refused_start_is_deferred_and_started_after_a_completion) {
  Socket_Pair a, b;
  refused_fd = a[0];
  refusals = 1;
  QEL_Asynch_Read_Stream read_a, read_b;
  ASSERT_TRUE(open(read_a, a[0]) && open(read_b, b[0]));
  QEL_Message_Block block_a(8), block_b(8);

  EXPECT_EQ(0, read_a.read(block_a, 8, &block_a));
  EXPECT_EQ(0, let_through.load()); // deferred, not started
  a.put(3, 'a');
  EXPECT_EQ(0, read_b.read(block_b, 8, &block_b));
  b.put(2, 'b');

  ASSERT_TRUE(completions(1));
  EXPECT_EQ(&block_b, handler.seen()[0].act);
  EXPECT_EQ(1, let_through.load()); // started by b's collection
  ASSERT_TRUE(completions(2));
  const Completion late = handler.seen()[1];
  EXPECT_EQ(&block_a, late.act);
  EXPECT_EQ(3u, late.bytes_transferred);
  EXPECT_EQ("aaa", std::string(block_a.rd_ptr(), block_a.length()));
}

TEST_F(AIOCB_Proactor_Test,
       cancelling_deferred_requests_completes_them_cancelled) {
  Socket_Pair a, b;
  refused_fd = a[0];
  refusals = 1000;
  QEL_Asynch_Read_Stream read_a, read_b;
  ASSERT_TRUE(open(read_a, a[0]) && open(read_b, b[0]));
  QEL_Message_Block one(4), two(4);
  ASSERT_EQ(0, read_a.read(one, 4));
  ASSERT_EQ(0, read_a.read(two, 4));

  EXPECT_EQ(1, read_b.cancel()); // nothing on b
  EXPECT_EQ(0, read_a.cancel());
  ASSERT_TRUE(completions(2));
  for (const Completion &c : handler.seen()) {
    EXPECT_EQ(0, c.success);
    EXPECT_EQ(125u, c.error);
    EXPECT_EQ(0u, c.bytes_transferred);
    EXPECT_EQ(a[0], c.handle);
  }
  EXPECT_EQ(0, let_through.load());
}

class Small_Table_Test : public AIOCB_Proactor_Test {
protected:
  Small_Table_Test() : AIOCB_Proactor_Test(3) {}
};

TEST_F(Small_Table_Test, full_table_refuses_with_eagain_and_stays_unchanged) {
  ASSERT_EQ(3u, impl.max_aio_operations());
  Socket_Pair a, b, c;
  QEL_Asynch_Read_Stream read_a, read_b, read_c;
  ASSERT_TRUE(open(read_a, a[0]) && open(read_b, b[0]) && open(read_c, c[0]));
  QEL_Message_Block ba(4), bb(4), bc(4);
  ASSERT_EQ(0, read_a.read(ba, 4)); // slot 0 is the notify pipe's
  ASSERT_EQ(0, read_b.read(bb, 4));
  errno = 0;
  EXPECT_EQ(-1, read_c.read(bc, 4));
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_EQ(-1, impl.start_aio(nullptr, QEL_POSIX_Proactor::QEL_OPCODE_READ));

  a.put(1);
  ASSERT_TRUE(completions(1));
  EXPECT_EQ(0, impl.start_aio(nullptr, QEL_POSIX_Proactor::QEL_OPCODE_READ));
  ASSERT_EQ(0, read_c.read(bc, 4));
  b.put(1);
  c.put(1);
  ASSERT_TRUE(completions(3));
}

TEST_F(AIOCB_Proactor_Test, post_from_another_thread_wakes_an_endless_wait) {
  QEL_Asynch_Result_Impl *timer = impl.create_asynch_timer(
      handler.proxy(), &handler, QEL_Time_Value(7), -1, 0, 0);
  ASSERT_NE(nullptr, timer);
  std::thread poster([&] { EXPECT_EQ(0, timer->post_completion(&impl)); });
  EXPECT_EQ(1, impl.handle_events());
  poster.join();
  ASSERT_EQ(1u, handler.count());
  EXPECT_EQ(Completion::TIME_OUT, handler.seen()[0].kind);
  EXPECT_EQ(&handler, handler.seen()[0].act);
}

TEST_F(AIOCB_Proactor_Test, idle_timed_wait_returns_zero_and_uses_up_the_time) {
  QEL_Time_Value wait(0, 250000);
  EXPECT_EQ(0, impl.handle_events(wait));
  EXPECT_EQ(QEL_Time_Value::zero, wait);
  EXPECT_EQ(0u, handler.count());
}

TEST_F(AIOCB_Proactor_Test, wakeups_posted_before_the_loop_make_one_round) {
  EXPECT_EQ(0, facade.proactor_post_wakeup_completions(3));
  QEL_Time_Value wait(5);
  EXPECT_EQ(1, impl.handle_events(wait));
  EXPECT_EQ(0u, handler.count()); // the proactor's own handler got them
}

TEST_F(AIOCB_Proactor_Test, four_loop_threads_all_leave_after_one_end) {
  std::vector<std::future<int>> loops;
  for (int i = 0; i < 4; ++i)
    loops.push_back(std::async(
        std::launch::async, [&] { return facade.proactor_run_event_loop(); }));
  // Each wake-up makes a round; some go before all threads are in.
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(0, facade.proactor_post_wakeup_completions(1));
  EXPECT_EQ(0 <= facade.proactor_end_event_loop(), true);
  for (std::future<int> &loop : loops)
    ASSERT_EQ(std::future_status::ready,
              loop.wait_for(std::chrono::seconds(60)));
  EXPECT_EQ(1, facade.proactor_event_loop_done());
}

TEST(AIOCB_Proactor_Close, leaves_a_running_read_alone_and_reports_it) {
  QEL_SKIP_REAL_AIO_UNDER_TSAN();
  Socket_Pair pair;
  auto *impl = new QEL_POSIX_AIOCB_Proactor(8);
  QEL_Proactor facade(impl, true);
  Recording_Handler handler;
  QEL_Asynch_Read_Stream read;
  ASSERT_EQ(0, read.open(handler, pair[0], nullptr, &facade));
  // The running request's result and block are never freed, by design:
  // the platform may still write into them.
  QEL_LSAN_DISABLE();
  auto *block = new QEL_Message_Block(8);
  const int started = read.read(*block, 8);
  QEL_LSAN_ENABLE();
  ASSERT_EQ(0, started);
  // Running in the platform (its helper waits in read()): it cannot be
  // cancelled.
  ASSERT_TRUE(qel_test::wait_until_blocked_in_read(pair[0]));
  EXPECT_EQ(2, read.cancel());
  {
    qel_test::Quiet_Log log;
    EXPECT_EQ(-1, impl->close());
    EXPECT_NE(std::string::npos,
              log.text().find("QEL_POSIX_AIOCB_Proactor::delete_result_"
                              "aiocb_list\n number pending AIO=1\n"))
        << log.text();
  }
  // Ends the read, which still writes into the result it kept.
  pair.close(1);
}

TEST(AIOCB_Proactor_Close, closing_an_idle_proactor_reports_nothing_pending) {
  QEL_POSIX_AIOCB_Proactor impl(8);
  qel_test::Quiet_Log log;
  EXPECT_EQ(0, impl.close());
  EXPECT_NE(std::string::npos, log.text().find("number pending AIO=0\n"));
  EXPECT_EQ(0, impl.close());
  // Closed: nothing starts, nothing waits.
  errno = 0;
  EXPECT_EQ(-1, impl.start_aio(nullptr, 1));
  EXPECT_EQ(ENOMEM, errno);
  QEL_Time_Value wait(1);
  EXPECT_EQ(-1, impl.handle_events(wait));
  EXPECT_EQ(-1, impl.notify_completion(0));
}

TEST(AIOCB_Proactor_Slots, requested_number_is_logged_and_used) {
  qel_test::Quiet_Log log;
  QEL_POSIX_AIOCB_Proactor impl(4);
  EXPECT_EQ(4u, impl.max_aio_operations());
  EXPECT_NE(std::string::npos,
            log.text().find(") QEL_POSIX_AIOCB_Proactor::Max Number of "
                            "AIOs=4\n"))
      << log.text();
  EXPECT_EQ(QEL_POSIX_Proactor::PROACTOR_AIOCB, impl.get_impl_type());
}

TEST(AIOCB_Proactor_Slots, rule_table) {
  // The rule raises the process's handle limit: a child's business.
  EXPECT_EQ(
      0, qel_test::run_in_child([] {
        rlimit limit{};
        QEL_CHILD_CHECK(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        QEL_CHILD_CHECK(limit.rlim_max >= 4096);
        limit.rlim_cur = 4096;
        QEL_CHILD_CHECK(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        const struct {
          size_t requested;
          long platform;
          size_t slots;
        } cases[] = {{0, -1, 2048},    {5000, -1, 2048}, {1024, -1, 1024},
                     {1024, 100, 100}, {1024, 0, 1024},  {1, -1, 1}};
        for (const auto &c : cases)
          QEL_CHILD_CHECK(QEL_POSIX_AIOCB_Proactor::slot_limit(
                              c.requested, c.platform) == c.slots);

        // A limit below the need is raised.
        limit.rlim_cur = 300;
        QEL_CHILD_CHECK(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        QEL_CHILD_CHECK(QEL_POSIX_AIOCB_Proactor::slot_limit(0, -1) == 2048);
        QEL_CHILD_CHECK(QEL::max_handles() == 2048);

        // 256 that cannot be raised: soft and hard alike.
        limit.rlim_cur = limit.rlim_max = 256;
        QEL_CHILD_CHECK(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        QEL_CHILD_CHECK(QEL::set_handle_limit(1024) == -1);
        QEL_CHILD_CHECK(QEL::max_handles() == 256);
        QEL_CHILD_CHECK(QEL_POSIX_AIOCB_Proactor::slot_limit(0, -1) == 256);
        QEL_CHILD_CHECK(QEL_POSIX_AIOCB_Proactor::slot_limit(5000, -1) == 256);
        return 0;
      }));
}

} // namespace
