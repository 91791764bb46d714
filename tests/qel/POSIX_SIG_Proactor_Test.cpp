// The signal proactor, and the facade's default (which is one). A
// real-time signal that reaches a thread not blocking it ends the process,
// so this program's main blocks them all before any test starts, and the
// cases that show a signal never reaches the process unblocked run in a
// child that unblocks them again. Signal proactors in one process take
// each other's signals: each case drains what an earlier one left.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <atomic>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_CB_Proactor.h"
#include "qel/POSIX_SIG_Proactor.h"
#include "qel/Proactor.h"
#include "qel/Proactor_Handle_Timeout_Upcall.h"
#include "support/Child_Process.h"
#include "support/Echo_Servers.h"
#include "support/Log_Capture.h"
#include "support/Proactor_Harness.h"
#include "support/Socket_Pair.h"
#include "support/Temp_Dir.h"
#include "support/Thread_AIO.h"

namespace {

using qel_test::Completion;
using qel_test::Recording_Handler;
using qel_test::Socket_Pair;

// SIGRTMIN and SIGRTMAX are run-time values in glibc, so the set is built by a loop rather than
// from constants.
sigset_t real_time_signals() {
  sigset_t all;
  sigemptyset(&all);
  for (int si = SIGRTMIN; si <= SIGRTMAX; ++si)
    sigaddset(&all, si);
  return all;
}

// Takes every pending real-time signal, so that a case starts clean.
void drain_signals() {
  const sigset_t all = real_time_signals();
  // A zero timeout turns sigtimedwait into a poll: it returns a signal number while one is pending
  // and -1 once none is. Real-time signals queue, so three pending instances of SIGRTMIN take
  // three turns of the loop.
  const timespec none = {0, 0};
  while (::sigtimedwait(&all, nullptr, &none) > 0) {
  }
}

// Undoes main's blocking for the calling thread; threads it starts afterwards inherit the
// unblocked mask. Call it in a child process, since a stray real-time signal then ends the
// process.
void unblock_real_time_signals() {
  const sigset_t all = real_time_signals();
  ::pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
}

// The calling thread's blocked set, as the kernel reports it.
unsigned long long blocked_in_procfs() {
  // The SigBlk line holds the mask in hexadecimal. substr(7) skips the label "SigBlk:", and stoull
  // skips the white space after it.
  std::ifstream status("/proc/thread-self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigBlk:", 0) == 0)
      return std::stoull(line.substr(7), nullptr, 16);
  // An empty mask when the line is not found makes the blocking test fail instead of passing
  // unnoticed.
  return 0;
}

class SIG_Proactor_Test : public ::testing::Test {
protected:
  // Draining on both sides keeps a signal from an earlier case out of this one, and this one's
  // leftovers out of the next. Derived fixtures must drain before they create a proactor and after
  // they destroy it, or the drain could take that proactor's own signals.
  void SetUp() override { drain_signals(); }
  void TearDown() override { drain_signals(); }
};

TEST_F(SIG_Proactor_Test, main_blocks_every_real_time_signal) {
  const unsigned long long blocked = blocked_in_procfs();
  // Signal n is bit n - 1 of the mask, so signal 34 is tested with 1 << 33.
  for (int si = SIGRTMIN; si <= SIGRTMAX; ++si)
    EXPECT_NE(0u, blocked & (1ull << (si - 1))) << "signal " << si;
}

TEST_F(SIG_Proactor_Test, default_set_is_sigrtmin_and_the_type_is_two) {
  QEL_POSIX_SIG_Proactor proactor(8, qel_test::aio_calls());
  EXPECT_EQ(QEL_POSIX_Proactor::PROACTOR_SIG, proactor.get_impl_type());
  EXPECT_EQ(1, sigismember(&proactor.completion_set(), SIGRTMIN));
  for (int si = SIGRTMIN + 1; si <= SIGRTMAX; ++si)
    EXPECT_EQ(0, sigismember(&proactor.completion_set(), si));
  EXPECT_EQ(SIGRTMIN, proactor.highest_signal());
}

TEST_F(SIG_Proactor_Test, facade_default_is_a_signal_proactor_of_1024) {
  QEL_Proactor facade;
  // The cast gives null if the default is another kind of proactor, and the ASSERT then stops the
  // test before impl is used.
  QEL_POSIX_SIG_Proactor *const impl =
      dynamic_cast<QEL_POSIX_SIG_Proactor *>(facade.implementation());
  ASSERT_NE(nullptr, impl);
  EXPECT_EQ(1024u, impl->max_aio_operations());
}

// Slots 0 to 6 hold socket reads that wait; a file read then sits in slot
// 7, and its signal names that slot alone.
TEST_F(SIG_Proactor_Test, read_in_slot_seven_is_dispatched_by_one_round) {
  QEL_POSIX_SIG_Proactor proactor(16, qel_test::aio_calls());
  QEL_Proactor facade(&proactor, false);
  Recording_Handler handler;
  std::vector<std::unique_ptr<Socket_Pair>> pairs;
  std::vector<std::unique_ptr<QEL_Asynch_Read_Stream>> streams;
  std::vector<std::unique_ptr<QEL_Message_Block>> blocks;
  for (int i = 0; i < 7; ++i) {
    pairs.emplace_back(new Socket_Pair);
    streams.emplace_back(new QEL_Asynch_Read_Stream);
    blocks.emplace_back(new QEL_Message_Block(4));
    ASSERT_EQ(
        0, streams.back()->open(handler, (*pairs.back())[0], nullptr, &facade));
    ASSERT_EQ(0, streams.back()->read(*blocks.back(), 4));
  }
  qel_test::TempDir dir;
  const std::string name = dir.file("seven");
  { std::ofstream(name) << "slot seven"; }
  const int fd = ::open(name.c_str(), O_RDONLY);
  ASSERT_NE(-1, fd);
  QEL_Asynch_Read_File file;
  QEL_Message_Block block(64);
  ASSERT_EQ(0, file.open(handler, fd, nullptr, &facade));
  // Asks for 64 bytes of a file that holds "slot seven", so the read completes short with 10.
  ASSERT_EQ(0, file.read(block, 64, 0, 0, &block));

  QEL_Time_Value wait(30);
  // The seven socket reads are still waiting, so the file read is the one completion this round
  // can find.
  EXPECT_EQ(1, proactor.handle_events(wait));
  ASSERT_EQ(1u, handler.count());
  EXPECT_EQ(Completion::READ_FILE, handler.seen()[0].kind);
  EXPECT_EQ(10u, handler.seen()[0].bytes_transferred);

  // Lets the seven socket reads finish, for 1 + 7 = 8 completions in all. This has to happen
  // before the test returns, because streams, blocks and pairs are destroyed before the proactor.
  for (auto &pair : pairs)
    pair->put(1);
  EXPECT_TRUE(
      qel_test::run_until(proactor, [&] { return handler.count() == 8; }));
  ::close(fd);
}

TEST_F(SIG_Proactor_Test, post_from_another_thread_wakes_handle_events) {
  QEL_POSIX_SIG_Proactor proactor(8, qel_test::aio_calls());
  Recording_Handler handler;
  // The address of each element serves as the act, which lets the checks below tell the three
  // posts apart and compare their order.
  int acts[3];
  std::thread poster([&] {
    for (int &act : acts) {
      QEL_Asynch_Result_Impl *const timer = proactor.create_asynch_timer(
          handler.proxy(), &act, QEL_Time_Value(1), -1, 0, 0);
      if (timer == nullptr ||
          proactor.post_completion(
              dynamic_cast<QEL_POSIX_Asynch_Result *>(timer)) != 0)
        ADD_FAILURE() << "post failed";
    }
  });
  // The result says that something was dispatched, not how much: the poster may have queued one,
  // two or three results by the time the round looks, which is why the count is checked with "at
  // least 1".
  EXPECT_EQ(1, proactor.handle_events());
  poster.join();
  EXPECT_GE(handler.count(), 1u);
  // One signal per post: the rounds after the first find what it left.
  for (int round = 1; round < 3; ++round) {
    QEL_Time_Value wait(30);
    // Zero is acceptable here. If the first round already dispatched all three results, the two
    // remaining signals wake rounds that find nothing to do.
    EXPECT_NE(-1, proactor.handle_events(wait));
  }
  ASSERT_EQ(3u, handler.count());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Completion::TIME_OUT, handler.seen()[i].kind);
    EXPECT_EQ(&acts[i], handler.seen()[i].act);
  }
}

TEST_F(SIG_Proactor_Test, idle_timed_round_gives_zero_and_uses_the_time_up) {
  QEL_POSIX_SIG_Proactor proactor(8, qel_test::aio_calls());
  QEL_Time_Value wait(2);
  const auto start = std::chrono::steady_clock::now();
  // The 2 seconds are spent in full, with 100 ms of slack in the check below, and the caller's
  // value is counted down to zero.
  EXPECT_EQ(0, proactor.handle_events(wait));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(1900));
  EXPECT_EQ(QEL_Time_Value::zero, wait);
}

TEST_F(SIG_Proactor_Test, destruction_takes_the_signals_left_pending) {
  {
    QEL_POSIX_SIG_Proactor proactor(8, qel_test::aio_calls());
    // Three wake-ups are queued and no round takes them, so the destructor at the end of this
    // block has to. SIGRTMIN is blocked here, so anything it missed would still show up in
    // sigpending() below.
    ASSERT_EQ(0, proactor.post_wakeup_completions(3));
  }
  sigset_t pending;
  ASSERT_EQ(0, ::sigpending(&pending));
  EXPECT_EQ(0, sigismember(&pending, SIGRTMIN));
}

TEST_F(SIG_Proactor_Test, signal_from_kill_is_logged_and_scans_slot_zero) {
  QEL_POSIX_SIG_Proactor proactor(8, qel_test::aio_calls());
  qel_test::Quiet_Log log;
  // A signal sent by kill() carries the code SI_USER, not the code of a queued signal or an AIO
  // completion, so it names no slot. The number in the expected message is the signal number,
  // SIGRTMIN.
  ASSERT_EQ(0, ::kill(::getpid(), SIGRTMIN));
  QEL_Time_Value wait(30);
  // The signal wakes the round, but the scan finds nothing to dispatch, so the result is 0 and not
  // an error.
  EXPECT_EQ(0, proactor.handle_events(wait));
  EXPECT_NE(std::string::npos,
            log.text().find("Unexpected signal code (" +
                            std::to_string(SIGRTMIN) +
                            ") returned from sigwait; expecting 0"))
      << log.text();
}

// Wake-ups and the loop's end must travel on a signal of the set: with
// SIGRTMIN unblocked, a wake-up on it would end the child.
TEST_F(SIG_Proactor_Test, custom_set_carries_timers_wakeups_and_loop_end) {
  EXPECT_EQ(
      0, qel_test::run_in_child([] {
        // Comes before the proactor is built, so main's mask no longer protects this child: the
        // signals of the set must be blocked by the time the first one is sent.
        unblock_real_time_signals();
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, SIGRTMIN + 2);
        sigaddset(&mask, SIGRTMIN + 5);
        sigaddset(&mask, SIGUSR1); // not real-time: ignored
        QEL_POSIX_SIG_Proactor proactor(mask, 8, qel_test::aio_calls());
        QEL_CHILD_CHECK(sigismember(&proactor.completion_set(), SIGRTMIN + 2) ==
                        1);
        QEL_CHILD_CHECK(sigismember(&proactor.completion_set(), SIGRTMIN + 5) ==
                        1);
        QEL_CHILD_CHECK(sigismember(&proactor.completion_set(), SIGUSR1) == 0);
        Recording_Handler handler;
        // The -1 as last argument leaves the choice of signal to the proactor, which takes the
        // highest of its set: SIGRTMIN + 5 here, not SIGRTMIN + 2. The unique_ptr frees the timer
        // because it is never posted.
        std::unique_ptr<QEL_Asynch_Result_Impl> timer(
            proactor.create_asynch_timer(handler.proxy(), nullptr,
                                         QEL_Time_Value(1), -1, 0, -1));
        QEL_CHILD_CHECK(timer != nullptr);
        QEL_CHILD_CHECK(timer->signal_number() == SIGRTMIN + 5);

        QEL_Proactor facade(&proactor, false);
        // Started after the proactor exists, so the loop thread inherits the mask this thread has
        // by then.
        std::thread loop([&] { facade.proactor_run_event_loop(); });
        // The loop thread may not be waiting yet. The wake-ups then stay queued as pending signals
        // until it does.
        QEL_CHILD_CHECK(facade.proactor_post_wakeup_completions(3) == 0);
        QEL_CHILD_CHECK(facade.proactor_end_event_loop() != -1);
        loop.join();
        QEL_CHILD_CHECK(facade.proactor_event_loop_done() == 1);
        return 0;
      }));
}

TEST_F(SIG_Proactor_Test, set_without_real_time_signals_loses_the_timer) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR1);
  // Declared before the proactor because the message about the empty set is logged by its
  // constructor.
  qel_test::Quiet_Log log;
  QEL_POSIX_SIG_Proactor proactor(mask, 8, qel_test::aio_calls());
  Recording_Handler handler;
  EXPECT_EQ(nullptr,
            proactor.create_asynch_timer(handler.proxy(), nullptr,
                                         QEL_Time_Value(1), -1, 0, -1));
  EXPECT_NE(std::string::npos,
            log.text().find("QEL_POSIX_SIG_Proactor::QEL_POSIX_SIG_Proactor:"
                            "Signal mask set empty"))
      << log.text();
  // Nothing could ever wake it: it refuses to wait or take work.
  QEL_Time_Value wait(1);
  errno = 0;
  EXPECT_EQ(-1, proactor.handle_events(wait));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, proactor.post_wakeup_completions(1));
}

// ------------------------------------------------------------- timers

// Records where and when each timer called back.
class Timer_Handler : public QEL_Handler {
public:
  // Runs on whichever thread dispatches the expiry. The three vectors grow together under the
  // lock, so one index describes one callback. count is set last, so a reader who sees n knows
  // that n entries are complete, but still needs the lock to read them.
  void handle_time_out(const QEL_Time_Value &time, const void *act) override {
    std::lock_guard<std::mutex> lock(mutex_);
    acts.push_back(act);
    threads.push_back(std::this_thread::get_id());
    times.push_back(time);
    count = acts.size();
  }
  // Polls without the lock until at least n callbacks have been recorded; more may have come by
  // the time it returns. After 60 seconds it gives up with false, so a lost timer fails the test
  // instead of hanging it.
  bool wait_for(size_t n) {
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count.load() < n)
      if (std::chrono::steady_clock::now() > limit)
        return false;
      else
        std::this_thread::yield();
    return true;
  }
  std::mutex mutex_;
  std::vector<const void *> acts;
  std::vector<std::thread::id> threads;
  std::vector<QEL_Time_Value> times;
  std::atomic<size_t> count{0};
};

// The facade's default with one event-loop thread.
class Timer_Test : public SIG_Proactor_Test {
protected:
  // The base class drains first, while no proactor exists whose signals it could take. TearDown
  // goes the other way round: the loop and facade are gone before the last drain.
  void SetUp() override {
    SIG_Proactor_Test::SetUp();
    facade.reset(new QEL_Proactor);
    loop = std::thread([this] { facade->proactor_run_event_loop(); });
  }
  void TearDown() override {
    stop();
    SIG_Proactor_Test::TearDown();
  }
  // Ends the loop, joins its thread and only then destroys the facade that thread was using. A
  // second call finds facade null and returns, so a test may call stop() itself and leave TearDown
  // to call it again.
  void stop() {
    if (!facade)
      return;
    facade->proactor_end_event_loop();
    loop.join();
    facade.reset();
  }
  std::unique_ptr<QEL_Proactor> facade;
  std::thread loop;
  Timer_Handler handler;
};

TEST_F(Timer_Test, short_timer_scheduled_during_a_long_wait_fires_first) {
  int long_act = 0, short_act = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NE(-1, facade->schedule_timer(handler, &long_act, QEL_Time_Value(10)));
  // By now the timer thread may be sleeping towards the 10-second expiry, and this 50 ms timer has
  // to cut that sleep short. The 5-second limit below lies between the two.
  ASSERT_NE(-1, facade->schedule_timer(handler, &short_act,
                                       QEL_Time_Value(0, 50000)));
  ASSERT_TRUE(handler.wait_for(1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::lock_guard<std::mutex> lock(handler.mutex_);
  ASSERT_EQ(1u, handler.acts.size());
  EXPECT_EQ(&short_act, handler.acts[0]);
  EXPECT_EQ(loop.get_id(), handler.threads[0]); // not the timer thread
  EXPECT_EQ(facade.get(), handler.proactor());
}

TEST_F(Timer_Test, repeating_timer_fires_about_ten_times_a_second) {
  int act = 0;
  const auto start = std::chrono::steady_clock::now();
  const long id = facade->schedule_repeating_timer(handler, &act,
                                                   QEL_Time_Value(0, 100000));
  ASSERT_NE(-1, id);
  // Ten expiries 100 ms apart span at least nine gaps, or 900 ms, so the lower bound of 800 ms
  // leaves slack. The upper bound is wide to allow for a slow machine.
  ASSERT_TRUE(handler.wait_for(10));
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(1, facade->cancel_timer(id));
  EXPECT_GE(spent, std::chrono::milliseconds(800));
  EXPECT_LT(spent, std::chrono::seconds(5));
  std::lock_guard<std::mutex> lock(handler.mutex_);
  for (size_t i = 1; i < handler.times.size(); ++i)
    EXPECT_LE(handler.times[i - 1], handler.times[i]);
}

TEST_F(Timer_Test, cancel_by_id_hands_back_the_act_once_and_calls_nothing) {
  int cancelled = 0, sentinel = 0;
  const long id =
      facade->schedule_timer(handler, &cancelled, QEL_Time_Value(0, 50000));
  ASSERT_NE(-1, id);
  const void *act = nullptr;
  EXPECT_EQ(1, facade->cancel_timer(id, &act));
  EXPECT_EQ(&cancelled, act);
  // Reset so that the second cancel can be seen to leave the pointer alone: the id is no longer
  // known, so the result is 0.
  act = nullptr;
  EXPECT_EQ(0, facade->cancel_timer(id, &act));
  EXPECT_EQ(nullptr, act);
  // Due 200 ms from now, well after the cancelled timer's 50 ms. If the cancel had not worked,
  // that timer would have called back first and taken entry 0.
  ASSERT_NE(-1, facade->schedule_timer(handler, &sentinel,
                                       QEL_Time_Value(0, 200000)));
  ASSERT_TRUE(handler.wait_for(1));
  std::lock_guard<std::mutex> lock(handler.mutex_);
  ASSERT_EQ(1u, handler.acts.size());
  EXPECT_EQ(&sentinel, handler.acts[0]);
}

TEST_F(Timer_Test,
       facade_with_pending_timers_stops_promptly_and_calls_nothing) {
  int act = 0;
  ASSERT_NE(-1, facade->schedule_timer(handler, &act, QEL_Time_Value(10)));
  ASSERT_NE(-1,
            facade->schedule_repeating_timer(handler, &act, QEL_Time_Value(5)));
  const auto start = std::chrono::steady_clock::now();
  // Both timers are still pending, the nearer one due after 5 seconds, so finishing sooner shows
  // that stopping does not wait for them.
  stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(0u, handler.count.load());
}

TEST_F(SIG_Proactor_Test, queue_serves_only_its_first_facade) {
  // Declared before the proactors and facades that use it, so it outlives them all.
  QEL_Proactor_Timer_Heap queue;
  QEL_POSIX_CB_Proactor first_impl(8, qel_test::aio_calls());
  QEL_POSIX_CB_Proactor second_impl(8, qel_test::aio_calls());
  QEL_Proactor first(&first_impl, false, &queue);
  std::string text;
  {
    qel_test::Quiet_Log log;
    QEL_Proactor second(&second_impl, false, &queue);
    // Copied out because the log ends with this block, while the text is checked after it.
    text = log.text();
    Timer_Handler handler;
    const long id = second.schedule_timer(handler, nullptr, QEL_Time_Value(10));
    ASSERT_NE(-1, id);
    // Although scheduled through the second facade, the handler is tied to the first, the one the
    // shared queue was bound to.
    EXPECT_EQ(&first, handler.proactor());
    // The handler dies at the end of this block and the queue does not, so the timer must be
    // cancelled here.
    EXPECT_EQ(1, second.cancel_timer(id));
  }
  EXPECT_NE(std::string::npos,
            text.find("QEL_Proactor_Handle_Timeout_Upcall is only suppose to "
                      "be used with ONE (and only one) Proactor\n"))
      << text;
}

// Expiries that cannot become completions are logged and lost; the
// handler hears nothing.
TEST_F(SIG_Proactor_Test, expiry_without_a_way_to_post_is_logged_and_lost) {
  Timer_Handler handler;
  // The queue takes an absolute time, unlike the facade's delays. One second after the epoch is
  // long gone, so expire() fires the timer at once.
  const QEL_Time_Value past(1);
  {
    QEL_Proactor_Timer_Heap unbound;
    ASSERT_NE(-1, unbound.schedule(&handler, nullptr, past));
    qel_test::Quiet_Log log;
    // The expiry counts as 1 even though no completion comes of it.
    EXPECT_EQ(1, unbound.expire());
    EXPECT_NE(std::string::npos,
              log.text().find("No Proactor set in "
                              "QEL_Proactor_Handle_Timeout_Upcall"))
        << log.text();
  }
  sigset_t no_real_time;
  sigemptyset(&no_real_time);
  qel_test::Quiet_Log log;
  // Has no signal to offer, so the queue below is bound to a proactor this time, but the expiry
  // fails one step later, when the timer result is created.
  QEL_POSIX_SIG_Proactor empty(no_real_time, 8, qel_test::aio_calls());
  QEL_Proactor_Timer_Heap queue;
  QEL_Proactor facade(&empty, false, &queue);
  ASSERT_NE(-1, queue.schedule(&handler, nullptr, past));
  EXPECT_EQ(1, queue.expire());
  EXPECT_NE(std::string::npos,
            log.text().find("QEL_Proactor_Handle_Timeout_Upcall::timeout:"
                            "create_asynch_timer failed"))
      << log.text();
  EXPECT_EQ(0u, handler.count.load());
}

// ---------------------------------------------------------------- echo

void echo_on(QEL_Proactor_Impl *(*make)()) {
  // Calls make once per transport, so each server gets a proactor of its own and no state carries
  // over. The trace names the transport in any failure.
  for (const auto &t : qel_test::transports) {
    SCOPED_TRACE(t.name);
    qel_test::Proactor_Echo_Server server(make());
    qel_test::echo_with(server, t.transport);
  }
}

TEST_F(SIG_Proactor_Test, echo_server_answers_byte_for_byte) {
  echo_on([]() -> QEL_Proactor_Impl * {
    return new QEL_POSIX_SIG_Proactor(64, qel_test::aio_calls());
  });
}

TEST_F(SIG_Proactor_Test, echo_server_on_the_facade_default_answers_the_same) {
  QEL_SKIP_REAL_AIO_UNDER_TSAN(); // the default runs on glibc's AIO
  // A null implementation makes the server's facade fall back to its default.
  echo_on([]() -> QEL_Proactor_Impl * { return nullptr; });
}

} // namespace

int main(int argc, char **argv) {
  // Threads inherit the mask of the thread that creates them, so blocking here, ahead of
  // everything else, covers the threads that tests and proactors start later.
  const sigset_t all = real_time_signals();
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
