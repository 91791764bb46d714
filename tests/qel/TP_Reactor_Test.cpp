#include "qel/TP_Reactor.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/One_Event_Reactor_Tests.h"
#include "support/Reactor_Harness.h"
#include "support/Watched_TP_Reactor.h"

namespace {

typedef QEL_Event_Handler EH;
typedef qel_test::Loop_Threads<QEL_TP_Reactor> Loop_Threads;
using qel_test::Echo_Handler;
using qel_test::Gated_Handler;
using qel_test::Scripted_Handler;
using qel_test::Socket_Pair;
using qel_test::Watched_TP_Reactor;
using std::chrono::seconds;

// Generous: only a broken reactor comes anywhere near it.
const auto patience = seconds(30);

QEL_Time_Value polling() {
  return QEL_Time_Value::zero;
}

class TP_Reactor_Test : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(reactor.initialized()); }
  QEL_TP_Reactor reactor;
  Socket_Pair sp;
};

// ------------------------------------------------------- one event a call

TEST_F(TP_Reactor_Test, HandleIsSuspendedExactlyWhileTheReactorOwesIt) {
  // Resumed after its upcalls...
  Scripted_Handler h(&reactor, sp.fd[0], {1, 0});
  h.consume = false;
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK | EH::EXCEPT_MASK));
  sp.put();
  QEL_Time_Value tv(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(0, reactor.is_suspended_i(sp.fd[0]));
  // ...left suspended for a handler that resumes itself...
  h.resume_flag = 1;
  tv = QEL_Time_Value(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(1, reactor.is_suspended_i(sp.fd[0]));
  ASSERT_EQ(0, reactor.resume_handler(sp.fd[0]));
  // ...and waited for again when an upcall gives up one of its masks.
  Scripted_Handler g(&reactor, sp.fd[1], {-1});
  ASSERT_EQ(0, reactor.register_handler(&g, EH::WRITE_MASK | EH::EXCEPT_MASK));
  ASSERT_EQ(0, reactor.suspend_handler(sp.fd[0]));
  tv = QEL_Time_Value(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(EH::WRITE_MASK, g.closed_mask);
  EXPECT_EQ(0, reactor.is_suspended_i(sp.fd[1]));
  reactor.remove_handler(sp.fd[1], EH::ALL_EVENTS_MASK | EH::DONT_CALL);
}

TEST_F(TP_Reactor_Test, UpcallLeavingNoEventEndsItsSuspensionAsUsual) {
  // The handle stays registered without events; once resumed (by the
  // reactor, or by the handler that resumes itself), a new event request
  // is watched at once.
  for (int resume_flag : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "resume flag " << resume_flag);
    Scripted_Handler h(&reactor, sp.fd[0]);
    h.resume_flag = resume_flag;
    h.on_input = [&](int fd) {
      EXPECT_NE(-1, reactor.cancel_wakeup(fd, EH::READ_MASK));
    };
    ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
    sp.put();
    QEL_Time_Value tv(5);
    ASSERT_EQ(1, reactor.handle_events(tv));
    EXPECT_EQ(resume_flag, reactor.is_suspended_i(sp.fd[0]));
    if (resume_flag != 0) {
      ASSERT_EQ(0, reactor.resume_handler(sp.fd[0]));
    }
    EXPECT_EQ(0, reactor.is_suspended_i(sp.fd[0]));
    EXPECT_EQ(0, reactor.mask_ops(sp.fd[0], 0, QEL_Reactor_Impl::GET_MASK));
    ASSERT_NE(-1, reactor.schedule_wakeup(sp.fd[0], EH::READ_MASK));
    sp.put();
    tv = QEL_Time_Value(5);
    ASSERT_EQ(1, reactor.handle_events(tv));
    EXPECT_EQ(2, h.inputs);
    reactor.remove_handler(sp.fd[0], EH::ALL_EVENTS_MASK | EH::DONT_CALL);
  }
}

// The call that waits for a timer also runs it, and gives back what is
// left of the caller's limit.
TEST_F(TP_Reactor_Test, TimerDueDuringTheWaitFiresInThatCall) {
  Scripted_Handler h(&reactor, -1);
  ASSERT_NE(-1L, reactor.schedule_timer(&h, nullptr, QEL_Time_Value(0, 30000)));
  QEL_Time_Value tv(30);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(1, h.timeouts);
  EXPECT_LT(tv, QEL_Time_Value(29, 990000));
  EXPECT_GT(tv, QEL_Time_Value(25));
}

TEST_F(TP_Reactor_Test, NotificationsAreDispatchedOneACall) {
  Scripted_Handler h(&reactor, -1);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(0, reactor.notify(&h));
  for (int i = 1; i <= 3; ++i) {
    QEL_Time_Value tv(5);
    EXPECT_EQ(1, reactor.handle_events(tv));
    EXPECT_EQ(i, h.notifications);
  }
  QEL_Time_Value tv = polling();
  EXPECT_EQ(0, reactor.handle_events(tv));
}

TEST_F(TP_Reactor_Test, WriteGoesFirstAndReadIsFoundByALaterSelect) {
  Scripted_Handler h(&reactor, sp.fd[0]);
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK | EH::WRITE_MASK));
  sp.put();
  QEL_Time_Value tv(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(1, h.outputs);
  EXPECT_EQ(0, h.inputs);
  ASSERT_NE(-1, reactor.cancel_wakeup(sp.fd[0], EH::WRITE_MASK));
  tv = QEL_Time_Value(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(1, h.outputs);
  EXPECT_EQ(1, h.inputs);
}

TEST_F(TP_Reactor_Test, EveryThreadIsTheOwnerAndMayRunTheLoop) {
  EXPECT_EQ(1, reactor.resumable_handler());
  std::thread([this] {
    QEL_thread_t who{}, old{};
    EXPECT_EQ(0, reactor.owner(&who));
    EXPECT_NE(0, QEL_OS::thr_equal(who, QEL_OS::thr_self()));
    EXPECT_EQ(0, reactor.owner(QEL_thread_t(), &old));
    EXPECT_NE(0, QEL_OS::thr_equal(old, QEL_OS::thr_self()));
    QEL_Time_Value tv = polling();
    EXPECT_EQ(0, reactor.handle_events(tv));
  }).join();
}

TEST_F(TP_Reactor_Test, FollowerThatNeverLeadsUsesUpItsWait) {
  // The token held elsewhere stands for a leader busy in select().
  ASSERT_EQ(0, reactor.lock().acquire());
  std::thread([this] {
    QEL_Time_Value tv(0, 100000);
    EXPECT_EQ(0, reactor.handle_events(tv));
    EXPECT_EQ(QEL_Time_Value::zero, tv);
  }).join();
  reactor.lock().release();
}

TEST(TP_Reactor_Construction, SizedFormOpensForThatManyHandles) {
  QEL_TP_Reactor reactor(64, true, nullptr, nullptr, true, 0);
  EXPECT_TRUE(reactor.initialized());
  EXPECT_EQ(64u, reactor.size());
  EXPECT_TRUE(reactor.restart());
}

// ------------------------------------------------------------ real threads

// Reads one byte per upcall and notes whether another thread was inside
// the upcall at the same time.
class Exclusive_Reader : public QEL_Event_Handler {
public:
  Exclusive_Reader(int handle, int expected)
      : handle_(handle), expected_(expected) {}
  int get_handle() const override { return handle_; }
  int handle_input(int h) override {
    if (inside_.exchange(true))
      overlaps.fetch_add(1);
    std::this_thread::yield(); // widen the window a second thread would hit
    char c;
    if (::recv(h, &c, 1, MSG_DONTWAIT) == 1) {
      std::lock_guard<std::mutex> g(m_);
      threads.push_back(std::this_thread::get_id());
      if (++read_ == expected_)
        done.set_value();
    }
    inside_.store(false);
    return 0;
  }

  std::atomic<int> overlaps{0};
  std::promise<void> done;
  std::vector<std::thread::id> threads;

private:
  int handle_;
  int expected_;
  int read_ = 0;
  std::mutex m_;
  std::atomic<bool> inside_{false};
};

TEST(TP_Reactor_Threads, BusySocketIsNeverDispatchedTwiceAtOnce) {
  Socket_Pair sp;
  const int bytes = 300;
  Exclusive_Reader h(sp.fd[0], bytes);
  QEL_TP_Reactor reactor;
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  sp.put(bytes);
  std::future<void> done = h.done.get_future();
  {
    Loop_Threads loops(reactor, 4);
    ASSERT_EQ(std::future_status::ready, done.wait_for(patience));
    loops.stop();
    EXPECT_EQ(0, loops.bad_exits.load());
  }
  EXPECT_EQ(0, h.overlaps.load());
  EXPECT_EQ(static_cast<size_t>(bytes), h.threads.size());
}

// Returns 1, 1, 1, 0 for every byte, noting the threads of each round.
class Repeating_Handler : public QEL_Event_Handler {
public:
  explicit Repeating_Handler(int handle) : handle_(handle) {}
  int get_handle() const override { return handle_; }
  int handle_input(int h) override {
    std::lock_guard<std::mutex> g(m_);
    rounds_.push_back(std::this_thread::get_id());
    if (rounds_.size() < 4)
      return 1;
    char c;
    EXPECT_EQ(1, ::recv(h, &c, 1, MSG_DONTWAIT));
    done.set_value();
    return 0;
  }
  std::vector<std::thread::id> rounds() {
    std::lock_guard<std::mutex> g(m_);
    return rounds_;
  }
  std::promise<void> done;

private:
  int handle_;
  std::mutex m_;
  std::vector<std::thread::id> rounds_;
};

TEST(TP_Reactor_Threads, RepeatedUpcallsStayOnOneThreadAmongMany) {
  Socket_Pair sp;
  Repeating_Handler h(sp.fd[0]);
  QEL_TP_Reactor reactor;
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  std::future<void> done = h.done.get_future();
  Loop_Threads loops(reactor, 4);
  sp.put();
  ASSERT_EQ(std::future_status::ready, done.wait_for(patience));
  loops.stop();
  const std::vector<std::thread::id> rounds = h.rounds();
  ASSERT_EQ(4u, rounds.size());
  for (const std::thread::id &id : rounds)
    EXPECT_EQ(rounds[0], id);
}

// Seeing its input is how the test knows the loop picked up the
// registration.
class Signalling_Handler : public QEL_Event_Handler {
public:
  explicit Signalling_Handler(int handle) : handle_(handle) {}
  int get_handle() const override { return handle_; }
  int handle_input(int h) override {
    char c;
    if (::recv(h, &c, 1, MSG_DONTWAIT) == 1)
      seen.set_value();
    return 0;
  }
  int handle_exception(int) override {
    notified.set_value();
    return 0;
  }
  std::promise<void> seen, notified;

private:
  int handle_;
};

TEST(TP_Reactor_Threads, RegistrationFromAnotherThreadWakesTheLeader) {
  Socket_Pair sp;
  Signalling_Handler h(sp.fd[0]);
  QEL_TP_Reactor reactor;
  std::future<void> notified = h.notified.get_future();
  std::future<void> seen = h.seen.get_future();
  Loop_Threads loops(reactor, 1);
  // Once the notification is through, the loop goes back to select().
  ASSERT_EQ(0, reactor.notify(&h));
  ASSERT_EQ(std::future_status::ready, notified.wait_for(patience));
  sp.put();
  std::future<int> registered = std::async(std::launch::async, [&] {
    return reactor.register_handler(&h, EH::READ_MASK);
  });
  ASSERT_EQ(std::future_status::ready, registered.wait_for(patience));
  EXPECT_EQ(0, registered.get());
  ASSERT_EQ(std::future_status::ready, seen.wait_for(patience));
  loops.stop();
  EXPECT_EQ(0, loops.bad_exits.load());
}

// ------------------------------------------------- resumption left pending

// Its upcall makes another thread take the reactor's token and keep it
// until the test lets that thread run `while_held`: the reactor must then
// leave the handle's resumption to the token's holder. With a resume flag
// the handler resumes its handle itself, while the token is held.
class Token_Taking_Handler : public QEL_Event_Handler {
public:
  Token_Taking_Handler(QEL_TP_Reactor &reactor, int handle, int resume_flag = 0)
      : reactor_(reactor), handle_(handle), resume_flag_(resume_flag) {}
  ~Token_Taking_Handler() override { finish(); }
  int get_handle() const override { return handle_; }
  int resume_handler() override { return resume_flag_; }
  int handle_input(int h) override {
    if (++inputs > 1)
      return 0;
    std::promise<void> held;
    std::future<void> is_held = held.get_future();
    holder_ = std::thread([this, &held] {
      reactor_.lock().acquire();
      held.set_value();
      go_.get_future().wait();
      while_held();
      reactor_.lock().release();
    });
    is_held.wait();
    if (resume_flag_ != 0) {
      EXPECT_EQ(0, reactor_.resume_handler(h));
    }
    return 0;
  }
  // Lets the holder run `while_held` and give the token back.
  void finish() {
    if (!holder_.joinable())
      return;
    go_.set_value();
    holder_.join();
  }
  std::function<void()> while_held = [] {};
  int inputs = 0;

private:
  QEL_TP_Reactor &reactor_;
  int handle_;
  const int resume_flag_;
  std::promise<void> go_;
  std::thread holder_;
};

TEST_F(TP_Reactor_Test, SuspensionAskedWhileTheResumptionIsPendingHolds) {
  Token_Taking_Handler h(reactor, sp.fd[0]);
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  sp.put(); // never read: the handle stays readable
  h.while_held = [&] { EXPECT_EQ(0, reactor.suspend_handler(sp.fd[0])); };
  QEL_Time_Value tv(5);
  ASSERT_EQ(1, reactor.handle_events(tv));
  h.finish();
  EXPECT_EQ(1, reactor.is_suspended_i(sp.fd[0]));
  tv = polling();
  EXPECT_EQ(0, reactor.handle_events(tv));
  EXPECT_EQ(1, h.inputs);
  ASSERT_EQ(0, reactor.resume_handler(sp.fd[0]));
  tv = QEL_Time_Value(5);
  EXPECT_EQ(1, reactor.handle_events(tv));
  EXPECT_EQ(2, h.inputs);
  reactor.remove_handler(sp.fd[0], EH::ALL_EVENTS_MASK | EH::DONT_CALL);
}

TEST_F(TP_Reactor_Test, PendingResumptionSparesTheHandlesNextRegistration) {
  Token_Taking_Handler h(reactor, sp.fd[0]);
  Scripted_Handler other(&reactor, sp.fd[0]);
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  sp.put();
  h.while_held = [&] {
    EXPECT_EQ(0, reactor.remove_handler(sp.fd[0], EH::READ_MASK));
    EXPECT_EQ(0, reactor.register_handler(&other, EH::READ_MASK));
    EXPECT_EQ(0, reactor.suspend_handler(sp.fd[0]));
  };
  QEL_Time_Value tv(5);
  ASSERT_EQ(1, reactor.handle_events(tv));
  h.finish();
  tv = polling();
  EXPECT_EQ(0, reactor.handle_events(tv));
  EXPECT_EQ(1, reactor.is_suspended_i(sp.fd[0]));
  EXPECT_EQ(0, other.inputs);
}

TEST(TP_Reactor_Pending, MaskChangeBeforeAPendingResumptionTakesEffectHolds) {
  // The resumption after the upcall (by the reactor, or by the handler
  // itself) is left to the token's holder, who changes the masks before
  // it resumes the handle: what it asked must hold afterwards.
  struct Case {
    int resume_flag;
    int ops;
    unsigned long mask;
    unsigned long left;
  };
  const Case cases[] = {
      {0, QEL_Reactor_Impl::CLR_MASK, EH::READ_MASK, EH::NULL_MASK},
      {1, QEL_Reactor_Impl::CLR_MASK, EH::READ_MASK, EH::NULL_MASK},
      {0, QEL_Reactor_Impl::SET_MASK, EH::EXCEPT_MASK, EH::EXCEPT_MASK},
      {1, QEL_Reactor_Impl::SET_MASK, EH::EXCEPT_MASK, EH::EXCEPT_MASK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "resume flag " << c.resume_flag << ", operation " << c.ops);
    QEL_TP_Reactor reactor;
    Socket_Pair sp;
    Token_Taking_Handler h(reactor, sp.fd[0], c.resume_flag);
    ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
    sp.put(); // never read: the handle stays readable
    h.while_held = [&] {
      EXPECT_NE(-1, reactor.mask_ops(sp.fd[0], c.mask, c.ops));
    };
    QEL_Time_Value tv(5);
    ASSERT_EQ(1, reactor.handle_events(tv));
    h.finish();
    // What is left are wake-ups, and input only if the change was lost.
    for (int i = 0; i < 3; ++i) {
      tv = polling();
      reactor.handle_events(tv);
    }
    EXPECT_EQ(1, h.inputs);
    EXPECT_EQ(0, reactor.is_suspended_i(sp.fd[0]));
    EXPECT_EQ(static_cast<int>(c.left),
              reactor.mask_ops(sp.fd[0], 0, QEL_Reactor_Impl::GET_MASK));
    reactor.remove_handler(sp.fd[0], EH::ALL_EVENTS_MASK | EH::DONT_CALL);
  }
}

// ----------------------------------------------------------------- fairness

// Always readable (nothing is ever read); notes the order in which the
// reactor chooses handles. resume_handler() is asked exactly when a handle
// is chosen, with the token held, so the order is the reactor's own.
class Choice_Recorder {
public:
  explicit Choice_Recorder(size_t wanted) : wanted_(wanted) {}
  void chose(int handle) {
    std::lock_guard<std::mutex> g(m_);
    if (order_.size() == wanted_)
      return;
    order_.push_back(handle);
    if (order_.size() == wanted_)
      done.set_value();
  }
  std::vector<int> order() {
    std::lock_guard<std::mutex> g(m_);
    return order_;
  }
  std::promise<void> done;

private:
  const size_t wanted_;
  std::mutex m_;
  std::vector<int> order_;
};

class Ever_Ready_Handler : public QEL_Event_Handler {
public:
  Ever_Ready_Handler(int handle, Choice_Recorder &recorder)
      : handle_(handle), recorder_(recorder) {}
  int get_handle() const override { return handle_; }
  int resume_handler() override {
    recorder_.chose(handle_);
    return 0;
  }
  int handle_input(int) override { return 0; }

private:
  int handle_;
  Choice_Recorder &recorder_;
};

// N sockets that stay readable and one handler each.
struct Ever_Ready_Sockets {
  Ever_Ready_Sockets(QEL_TP_Reactor &reactor, int n, size_t choices)
      : pairs(n), recorder(choices) {
    for (Socket_Pair &sp : pairs) {
      sp.put();
      handlers.emplace_back(new Ever_Ready_Handler(sp.fd[0], recorder));
      registered +=
          reactor.register_handler(handlers.back().get(), EH::READ_MASK) == 0;
    }
  }
  std::vector<Socket_Pair> pairs;
  Choice_Recorder recorder;
  std::vector<std::unique_ptr<Ever_Ready_Handler>> handlers;
  int registered = 0;
};

TEST(TP_Reactor_Fairness, OneThreadServesEachReadyHandleOnceInEveryNEvents) {
  const int n = 16, rounds = 10;
  QEL_TP_Reactor reactor;
  Ever_Ready_Sockets sockets(reactor, n, n * rounds);
  ASSERT_EQ(n, sockets.registered);
  for (int i = 0; i < n * rounds; ++i) {
    QEL_Time_Value tv(5);
    ASSERT_EQ(1, reactor.handle_events(tv));
  }
  const std::vector<int> order = sockets.recorder.order();
  ASSERT_EQ(static_cast<size_t>(n * rounds), order.size());
  const std::set<int> first(order.begin(), order.begin() + n);
  EXPECT_EQ(static_cast<size_t>(n), first.size())
      << "a handle came twice before every other had its turn";
  for (size_t k = n; k < order.size(); ++k)
    ASSERT_EQ(order[k % n], order[k]) << "at event " << k;
  reactor.close();
}

TEST(TP_Reactor_Fairness, FourThreadsGoRoundTheReadyHandles) {
  // Four threads keep at most three handles in upcalls at any time, so
  // every select() reports nearly all of them; the walk must go round
  // them all instead of coming back to the lowest.
  const int n = 32, rounds = 20;
  QEL_TP_Reactor reactor;
  Ever_Ready_Sockets sockets(reactor, n, n * rounds);
  ASSERT_EQ(n, sockets.registered);
  std::future<void> done = sockets.recorder.done.get_future();
  {
    Loop_Threads loops(reactor, 4);
    ASSERT_EQ(std::future_status::ready, done.wait_for(patience));
    loops.stop();
    EXPECT_EQ(0, loops.bad_exits.load());
  }
  const std::vector<int> order = sockets.recorder.order();
  ASSERT_EQ(static_cast<size_t>(n * rounds), order.size());
  // A revolution ends where the walk goes back to a lower handle; within
  // one, a handle comes at most once.
  int revolutions = 1;
  std::map<int, int> count;
  for (size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && order[k] <= order[k - 1])
      ++revolutions;
    ++count[order[k]];
  }
  EXPECT_EQ(static_cast<size_t>(n), count.size()) << "a handle never came";
  for (const auto &c : count)
    EXPECT_LE(c.second, revolutions) << "handle " << c.first;
  // Going round means long revolutions: lowest-first would come back
  // after the few handles in upcalls.
  EXPECT_LE(revolutions, rounds * 2 + 1);
  reactor.close();
}

// ----------------------------------------------------------- echo stress

TEST(TP_Reactor_Stress, EightThreadsEchoTwoHundredConnections) {
  QEL_TP_Reactor reactor;
  qel_test::echo_stress(reactor, 200, 8, 4, 64);
}

// ------------------------------------------------ handlers resuming themselves

// Reads one byte per upcall and resumes its handle itself, as the ORB's
// connections do before they run a servant; the first upcall may be held
// at a gate until the test lets it resume. Each byte is answered with one
// byte once the handle is resumed. Run by the loop's only thread, it
// notes whether its resumption took effect at once.
class Self_Resuming : public QEL_Event_Handler {
public:
  enum Mode { ALONE, GATED, AMONG_OTHERS };
  Self_Resuming(QEL_TP_Reactor &reactor, int handle, Mode mode)
      : reactor_(reactor), handle_(handle), mode_(mode) {}
  int get_handle() const override { return handle_; }
  int resume_handler() override { return 1; }
  int handle_input(int h) override {
    char c;
    if (::recv(h, &c, 1, MSG_DONTWAIT) != 1)
      return 0;
    const int n = ++upcalls;
    if (mode_ == GATED && n == 1) {
      entered.set_value();
      proceed.get_future().wait();
    }
    EXPECT_EQ(0, reactor_.resume_handler(h));
    // Read without the token: only where no other thread runs the loop.
    if (mode_ == ALONE)
      resumed_at_once = reactor_.is_suspended_i(h) == 0;
    std::this_thread::yield(); // the servant's work
    EXPECT_EQ(1, ::send(h, &c, 1, MSG_NOSIGNAL));
    return 0;
  }

  std::atomic<int> upcalls{0};
  std::atomic<bool> resumed_at_once{false};
  std::promise<void> entered, proceed;

private:
  QEL_TP_Reactor &reactor_;
  int handle_;
  Mode mode_;
};

// Reads one byte from `fd` within the tests' patience; whether it came.
bool await_byte(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c;
  return ::poll(&p, 1, static_cast<int>(patience.count() * 1000)) == 1 &&
         ::recv(fd, &c, 1, 0) == 1;
}

TEST(TP_Reactor_Resume, HandlerAloneResumesItsHandleAtOnce) {
  // Nobody else leads: the token is free during the upcall, and the
  // handle is back in the wait set before the resumption returns.
  Socket_Pair sp;
  QEL_TP_Reactor reactor;
  Self_Resuming h(reactor, sp.fd[0], Self_Resuming::ALONE);
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  for (int i = 1; i <= 3; ++i) {
    sp.put();
    QEL_Time_Value tv(30);
    ASSERT_EQ(1, reactor.handle_events(tv));
    EXPECT_TRUE(h.resumed_at_once.load()) << "upcall " << i;
    EXPECT_TRUE(await_byte(sp.fd[1]));
  }
  EXPECT_EQ(-1, reactor.resume_handler(-1));
  EXPECT_EQ(EINVAL, errno);
  reactor.close();
}

TEST(TP_Reactor_Resume, HandleResumedWhileAnotherThreadLeadsIsWatchedAgain) {
  // The upcall's thread resumes its handle while the other loop thread
  // waits in select(): that thread watches the handle again without
  // giving the token up, so its handle_events() returns only for the
  // second byte's upcall, never for a notification of its own.
  Socket_Pair sp;
  Watched_TP_Reactor reactor;
  Self_Resuming h(reactor, sp.fd[0], Self_Resuming::GATED);
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  std::future<void> entered = h.entered.get_future();
  Loop_Threads loops(reactor, 2);
  sp.put();
  ASSERT_EQ(std::future_status::ready, entered.wait_for(patience));
  // The upcall's thread waits at the gate: a token held now is the other
  // loop thread's, on its way into select() or in it.
  while (!reactor.token_held())
    std::this_thread::yield();
  h.proceed.set_value();
  ASSERT_TRUE(await_byte(sp.fd[1]));
  sp.put();
  ASSERT_TRUE(await_byte(sp.fd[1]));
  EXPECT_EQ(2, h.upcalls.load());
  // The second upcall's return may still be on its way.
  const auto limit = std::chrono::steady_clock::now() + patience;
  while (loops.upcalls.load() < 2 && std::chrono::steady_clock::now() < limit)
    std::this_thread::yield();
  EXPECT_EQ(2, loops.upcalls.load());
  EXPECT_EQ(0, loops.empty.load());
  loops.stop();
  EXPECT_EQ(0, loops.bad_exits.load());
  EXPECT_EQ(0, reactor.is_suspended_i(sp.fd[0]));
  reactor.close();
}

TEST(TP_Reactor_Resume, ManyConnectionsResumingThemselvesAreAllServed) {
  // Each connection's client waits for the answer before it sends again,
  // so every byte after the first is read only if its handle's
  // resumption, direct or left to the leader, was not lost.
  const int connections = 6, rounds = 300;
  // The handlers outlive the reactor that holds them.
  std::vector<std::unique_ptr<Socket_Pair>> pairs;
  std::vector<std::unique_ptr<Self_Resuming>> handlers;
  QEL_TP_Reactor reactor;
  for (int i = 0; i < connections; ++i) {
    pairs.emplace_back(new Socket_Pair);
    ASSERT_TRUE(pairs.back()->ok());
    handlers.emplace_back(new Self_Resuming(reactor, pairs.back()->fd[0],
                                            Self_Resuming::AMONG_OTHERS));
    ASSERT_EQ(0,
              reactor.register_handler(handlers.back().get(), EH::READ_MASK));
  }
  Loop_Threads loops(reactor, 4);
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < connections; ++i)
    clients.emplace_back([&, i] {
      for (int k = 0; k < rounds; ++k) {
        pairs[i]->put();
        if (!await_byte(pairs[i]->fd[1]))
          return;
        ++answered;
      }
    });
  for (std::thread &t : clients)
    t.join();
  loops.stop();
  EXPECT_EQ(0, loops.bad_exits.load());
  reactor.close();
  EXPECT_EQ(connections * rounds, answered.load());
  for (const auto &h : handlers)
    EXPECT_EQ(rounds, h->upcalls.load());
}

// ------------------------------------------------- leading into an upcall

// Reads one byte per upcall and notes whether its thread held the token
// when the upcall began; then, as asked, resumes its handle, passes the
// lead on and answers the byte. A gated first upcall waits, after all of
// that, until the test lets it answer.
class Lead_Probe : public QEL_Event_Handler {
public:
  enum Ending { RESUMES_AND_ENDS, RESUMES_ONLY, REACTOR_RESUMES };
  Lead_Probe(Watched_TP_Reactor &reactor, int handle, Ending ending,
             bool gated = false)
      : reactor_(reactor), handle_(handle), ending_(ending), gated_(gated) {}
  int get_handle() const override { return handle_; }
  int resume_handler() override { return ending_ == REACTOR_RESUMES ? 0 : 1; }
  int handle_input(int h) override {
    char c;
    if (::recv(h, &c, 1, MSG_DONTWAIT) != 1)
      return 0;
    led = reactor_.token_held_here();
    if (ending_ != REACTOR_RESUMES) {
      EXPECT_EQ(0, reactor_.resume_handler(h));
      if (led)
        resumed_at_once = reactor_.is_suspended_i(h) == 0;
    }
    if (ending_ == RESUMES_AND_ENDS) {
      reactor_.end_upcall_lead();
      EXPECT_FALSE(reactor_.token_held_here());
    }
    if (gated_ && ++upcalls == 1) {
      entered.set_value();
      proceed.get_future().wait();
    } else if (!gated_) {
      ++upcalls;
    }
    EXPECT_EQ(1, ::send(h, &c, 1, MSG_NOSIGNAL));
    return 0;
  }

  std::atomic<bool> led{false}, resumed_at_once{false};
  std::atomic<int> upcalls{0};
  std::promise<void> entered, proceed;

private:
  Watched_TP_Reactor &reactor_;
  int handle_;
  Ending ending_;
  bool gated_;
};

TEST(TP_Reactor_Lead, OnlyAHandlerThatAskedAndResumesItselfLeadsIntoItsUpcall) {
  struct Case {
    const char *name;
    Lead_Probe::Ending ending;
    bool asks;
    bool registered_again; // removed and registered anew after asking
    bool leads;
  };
  const Case cases[] = {
      {"asked, ends the lead", Lead_Probe::RESUMES_AND_ENDS, true, false, true},
      {"asked, left to the reactor", Lead_Probe::RESUMES_ONLY, true, false,
       true},
      {"did not ask", Lead_Probe::RESUMES_AND_ENDS, false, false, false},
      {"reactor resumes it", Lead_Probe::REACTOR_RESUMES, true, false, false},
      {"registered anew", Lead_Probe::RESUMES_AND_ENDS, true, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Socket_Pair sp;
    Watched_TP_Reactor reactor;
    Lead_Probe h(reactor, sp.fd[0], c.ending);
    ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
    if (c.asks) {
      ASSERT_EQ(0, reactor.lead_into_input_upcalls(&h));
    }
    if (c.registered_again) {
      ASSERT_EQ(0, reactor.remove_handler(&h, EH::READ_MASK | EH::DONT_CALL));
      ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
    }
    for (int i = 0; i < 2; ++i) {
      sp.put();
      QEL_Time_Value tv(30);
      ASSERT_EQ(1, reactor.handle_events(tv));
      EXPECT_EQ(c.leads, h.led.load());
      // Resumed by the token's holder: watched again before it returned.
      EXPECT_EQ(c.leads, h.resumed_at_once.load());
      // However the upcall ended, the lead did not outlive it.
      EXPECT_FALSE(reactor.token_held());
      EXPECT_TRUE(await_byte(sp.fd[1]));
    }
    EXPECT_EQ(0, reactor.notifications.load());
    reactor.close();
  }
  QEL_TP_Reactor plain;
  EXPECT_EQ(-1, plain.lead_into_input_upcalls(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

// Reads a byte while it leads and passes the lead on without resuming its
// handle; or, first, removes its registration, and gives the handle to
// `successor` (then registered in its place).
class Unresumed_Lead : public QEL_Event_Handler {
public:
  Unresumed_Lead(Watched_TP_Reactor &reactor, int handle,
                 QEL_Event_Handler *successor = nullptr)
      : reactor_(reactor), handle_(handle), successor_(successor) {}
  int get_handle() const override { return handle_; }
  int resume_handler() override { return 1; }
  int handle_input(int h) override {
    char c;
    if (::recv(h, &c, 1, MSG_DONTWAIT) != 1)
      return 0;
    led = reactor_.token_held_here();
    if (successor_ != nullptr) {
      EXPECT_EQ(0,
                reactor_.remove_handler(this, EH::READ_MASK | EH::DONT_CALL));
      EXPECT_EQ(0, reactor_.register_handler(h, successor_, EH::READ_MASK));
    }
    reactor_.end_upcall_lead();
    suspended_after_lead = reactor_.is_suspended_i(h) == 1;
    ++upcalls;
    return 0;
  }

  std::atomic<bool> led{false}, suspended_after_lead{false};
  std::atomic<int> upcalls{0};

private:
  Watched_TP_Reactor &reactor_;
  int handle_;
  QEL_Event_Handler *successor_;
};

// Counts its upcalls and consumes a byte each.
class Byte_Eater : public QEL_Event_Handler {
public:
  explicit Byte_Eater(int handle) : handle_(handle) {}
  int get_handle() const override { return handle_; }
  int handle_input(int h) override {
    char c;
    if (::recv(h, &c, 1, MSG_DONTWAIT) == 1)
      ++upcalls;
    return 0;
  }
  std::atomic<int> upcalls{0};

private:
  int handle_;
};

// Registers `h` for input upcalls led into, writes a byte and runs the
// pass that leads into its upcall.
void lead_one_upcall(Watched_TP_Reactor &reactor, Unresumed_Lead &h,
                     Socket_Pair &sp) {
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  ASSERT_EQ(0, reactor.lead_into_input_upcalls(&h));
  sp.put();
  QEL_Time_Value tv(30);
  ASSERT_EQ(1, reactor.handle_events(tv));
  EXPECT_TRUE(h.led.load());
}

TEST(TP_Reactor_Lead, HandleUnresumedWhenTheLeadEndsStaysOutOfTheWait) {
  // The handle of an upcall led into stays watched while its thread leads
  // (nobody else selects then); a lead that ends before the handler
  // resumed it takes it out of the wait, until the handler resumes it.
  Socket_Pair sp;
  Watched_TP_Reactor reactor;
  Unresumed_Lead h(reactor, sp.fd[0]);
  ASSERT_NO_FATAL_FAILURE(lead_one_upcall(reactor, h, sp));
  EXPECT_TRUE(h.suspended_after_lead.load());
  EXPECT_EQ(1, reactor.is_suspended_i(sp.fd[0]));
  sp.put();
  QEL_Time_Value brief(0, 50000);
  EXPECT_EQ(0, reactor.handle_events(brief)); // suspended: not dispatched
  EXPECT_EQ(1, h.upcalls.load());
  ASSERT_EQ(0, reactor.resume_handler(sp.fd[0]));
  QEL_Time_Value again(30);
  ASSERT_EQ(1, reactor.handle_events(again));
  EXPECT_EQ(2, h.upcalls.load());
  EXPECT_EQ(0, reactor.notifications.load());
  reactor.close();
}

TEST(TP_Reactor_Lead, RegistrationTakingTheHandleDuringALeadIsNotSuspended) {
  // The handler removes itself while it leads and another registers the
  // same handle: the end of the lead leaves the new registration watched.
  Socket_Pair sp;
  Watched_TP_Reactor reactor;
  Byte_Eater successor(sp.fd[0]);
  Unresumed_Lead h(reactor, sp.fd[0], &successor);
  ASSERT_NO_FATAL_FAILURE(lead_one_upcall(reactor, h, sp));
  EXPECT_FALSE(h.suspended_after_lead.load());
  EXPECT_EQ(0, reactor.is_suspended_i(sp.fd[0]));
  sp.put();
  QEL_Time_Value again(30);
  ASSERT_EQ(1, reactor.handle_events(again));
  EXPECT_EQ(1, successor.upcalls.load());
  EXPECT_EQ(1, h.upcalls.load());
  reactor.close();
}

TEST(TP_Reactor_Lead, NextInputIsServedWhileAnUpcallBlocksWithoutAWakeUp) {
  // Two loop threads, one connection: the first upcall resumes its handle
  // while it leads, then blocks. The other thread, leading next, has the
  // handle in its wait already: it serves the second byte, and nobody had
  // to wake a leader for a resumption, then or in the rounds after.
  Socket_Pair sp;
  Watched_TP_Reactor reactor;
  Lead_Probe h(reactor, sp.fd[0], Lead_Probe::RESUMES_AND_ENDS, true);
  ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
  ASSERT_EQ(0, reactor.lead_into_input_upcalls(&h));
  std::future<void> entered = h.entered.get_future();
  Loop_Threads loops(reactor, 2);
  sp.put();
  ASSERT_EQ(std::future_status::ready, entered.wait_for(patience));
  sp.put();
  ASSERT_TRUE(await_byte(sp.fd[1])); // while the first upcall blocks
  EXPECT_EQ(2, h.upcalls.load());
  h.proceed.set_value();
  ASSERT_TRUE(await_byte(sp.fd[1]));
  const int rounds = 200;
  for (int i = 0; i < rounds; ++i) {
    sp.put();
    ASSERT_TRUE(await_byte(sp.fd[1]));
  }
  EXPECT_EQ(rounds + 2, h.upcalls.load());
  EXPECT_EQ(0, reactor.notifications.load());
  loops.stop();
  EXPECT_EQ(0, loops.bad_exits.load());
  reactor.close();
}

} // namespace

namespace qel_test {
INSTANTIATE_TYPED_TEST_SUITE_P(TP, One_Event_Reactor, QEL_TP_Reactor);
} // namespace qel_test
