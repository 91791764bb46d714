#include "qel/Token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qel/Guard_T.h"
#include "qel/OS_NS_sys_time.h"
#include "support/Other_Thread.h"

namespace {

using qel_test::in_other_thread;
using qel_test::Outcome;

const QEL_Time_Value a_long_time(30);

// Spins until the token counts n waiters; false after a generous limit.
bool await_waiters(QEL_Token &token, int n) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (token.waiters() != n) {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    std::this_thread::yield();
  }
  return true;
}

bool owned_by_me(QEL_Token &token) {
  return QEL_OS::thr_equal(token.current_owner(), QEL_OS::thr_self()) != 0;
}

bool is_free(QEL_Token &token) {
  return QEL_OS::thr_equal(token.current_owner(), QEL_thread_t()) != 0;
}

// The order in which threads got the token, written while holding it.
class Grant_Log {
public:
  void add(const std::string &name) {
    std::lock_guard<std::mutex> g(m_);
    order_.push_back(name);
  }
  std::vector<std::string> order() {
    std::lock_guard<std::mutex> g(m_);
    return order_;
  }

private:
  std::mutex m_;
  std::vector<std::string> order_;
};

enum Kind { READ, WRITE };

// Threads that queue on the token one at a time, in the order started, and
// each log their name once they get it and release it.
class Waiters {
public:
  Waiters(QEL_Token &token, Grant_Log &log) : token_(token), log_(log) {}
  ~Waiters() { join(); }

  // Waiters queued from now on keep the token, once granted, until `gate`
  // is ready: the test may then look at the token while it is held.
  void hold_grants_until(std::shared_future<void> gate) { gate_ = gate; }

  // Starts a waiter and returns once it is queued.
  void queue(const std::string &name, Kind kind) {
    results_.push_back(std::make_unique<Outcome>());
    Outcome *o = results_.back().get();
    const int before = token_.waiters();
    threads_.emplace_back([this, name, kind, o, gate = gate_] {
      QEL_Time_Value limit = QEL_OS::gettimeofday() + a_long_time;
      o->result = kind == READ ? token_.acquire_read(&limit)
                               : token_.acquire_write(&limit);
      o->error = errno;
      if (o->result == -1)
        return;
      if (gate.valid())
        gate.wait();
      log_.add(name);
      token_.release();
    });
    ASSERT_TRUE(await_waiters(token_, before + 1));
  }

  void join() {
    for (std::thread &t : threads_)
      t.join();
    threads_.clear();
  }

  // Every waiter got the token after waiting.
  void expect_all_waited() {
    for (auto &o : results_)
      EXPECT_EQ(o->result, 1) << "errno " << o->error;
  }

private:
  QEL_Token &token_;
  Grant_Log &log_;
  std::vector<std::thread> threads_;
  std::vector<std::unique_ptr<Outcome>> results_;
  std::shared_future<void> gate_;
};

// A token that counts its sleep hook calls and what it saw then.
class Hooked_Token : public QEL_Token {
public:
  void sleep_hook() override {
    ++hook_calls;
    waiters_at_hook = waiters_;
  }
  // Both written with the internal lock held.
  int hook_calls = 0;
  int waiters_at_hook = -1;

  int calls() {
    QEL_Guard<QEL_Thread_Mutex> g(lock_);
    return hook_calls;
  }
  int hook_saw_waiters() {
    QEL_Guard<QEL_Thread_Mutex> g(lock_);
    return waiters_at_hook;
  }
};

TEST(Token, IsRecursiveAndExclusiveForEveryAcquisition) {
  QEL_Token token;
  EXPECT_TRUE(is_free(token));
  EXPECT_EQ(token.queueing_strategy(), -1);

  EXPECT_EQ(token.acquire(), 0);
  EXPECT_TRUE(owned_by_me(token));
  EXPECT_EQ(token.acquire_read(), 0);
  EXPECT_EQ(token.tryacquire(), 0);
  EXPECT_EQ(token.tryacquire_read(), 0);
  EXPECT_EQ(token.tryacquire_write(), 0);
  EXPECT_EQ(token.tryacquire_write_upgrade(), 0);

  // Four extra levels: the token stays held until the fifth release.
  for (int level = 0; level < 4; ++level) {
    EXPECT_EQ(token.release(), 0);
    EXPECT_TRUE(owned_by_me(token)) << level;
    Outcome o = in_other_thread([&] { return token.tryacquire_read(); });
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.error, ETIME);
  }
  EXPECT_EQ(token.release(), 0);
  EXPECT_TRUE(is_free(token));
  Outcome o = in_other_thread([&] {
    const int r = token.tryacquire();
    token.release();
    return r;
  });
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(token.waiters(), 0);
}

TEST(Token, GuardHoldsTheTokenAlsoWhenItHadToWait) {
  QEL_Token token;
  ASSERT_EQ(token.acquire(), 0);
  std::atomic<int> guard_result(-2);
  std::thread t([&] {
    QEL_Guard<QEL_Token> g(token);
    guard_result = g.locked() ? 1 : 0;
    EXPECT_TRUE(owned_by_me(token));
  });
  ASSERT_TRUE(await_waiters(token, 1));
  token.release();
  t.join();
  EXPECT_EQ(guard_result.load(), 1);
  EXPECT_TRUE(is_free(token));
}

TEST(Token, PollingNeverSleepsNorCallsTheHook) {
  Hooked_Token token;
  ASSERT_EQ(token.acquire(), 0);
  struct Poll {
    const char *what;
    int (*op)(QEL_Token &);
  };
  const Poll polls[] = {
      {"tryacquire", [](QEL_Token &t) { return t.tryacquire(); }},
      {"tryacquire_read", [](QEL_Token &t) { return t.tryacquire_read(); }},
      {"tryacquire_write", [](QEL_Token &t) { return t.tryacquire_write(); }},
      {"acquire(zero)",
       [](QEL_Token &t) { return t.acquire(&QEL_Time_Value::zero); }},
      {"acquire_read(zero)",
       [](QEL_Token &t) { return t.acquire_read(&QEL_Time_Value::zero); }},
  };
  for (const Poll &p : polls) {
    SCOPED_TRACE(p.what);
    Outcome o = in_other_thread([&] { return p.op(token); });
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.error, ETIME);
  }
  EXPECT_EQ(token.calls(), 0);
  EXPECT_EQ(token.waiters(), 0);
  EXPECT_TRUE(owned_by_me(token));
  token.release();
}

struct Order_Case {
  const char *what;
  int strategy;
  std::vector<std::pair<std::string, Kind>> arrivals;
  std::vector<std::string> expected;
};

TEST(Token, GrantOrderFollowsClassAndQueueingStrategy) {
  const Order_Case cases[] = {
      {"writers before readers, each first in first out",
       -1,
       {{"R1", READ}, {"W1", WRITE}, {"R2", READ}, {"W2", WRITE}},
       {"W1", "W2", "R1", "R2"}},
      {"last in first out",
       0,
       {{"R1", READ}, {"W1", WRITE}, {"R2", READ}, {"W2", WRITE}},
       {"W2", "W1", "R2", "R1"}},
      {"behind the first two",
       1,
       {{"A", WRITE}, {"B", WRITE}, {"C", WRITE}, {"D", WRITE}},
       {"A", "B", "D", "C"}},
      {"behind the first four, fewer wait: at the tail",
       3,
       {{"A", READ}, {"B", READ}, {"C", READ}},
       {"A", "B", "C"}},
  };
  for (const Order_Case &c : cases) {
    SCOPED_TRACE(c.what);
    QEL_Token token;
    token.queueing_strategy(c.strategy);
    Grant_Log log;
    Waiters waiters(token, log);
    ASSERT_EQ(token.acquire(), 0);
    for (const auto &arrival : c.arrivals)
      waiters.queue(arrival.first, arrival.second);
    token.release();
    waiters.join();
    waiters.expect_all_waited();
    EXPECT_EQ(log.order(), c.expected);
    EXPECT_TRUE(is_free(token));
    EXPECT_EQ(token.waiters(), 0);
  }
}

TEST(Token, ReleaseHandsTheTokenOverSoTheReleaserCannotTakeItBack) {
  QEL_Token token;
  ASSERT_EQ(token.acquire(), 0);
  QEL_thread_t waiter_id = QEL_thread_t();
  Outcome w{0, 0};
  std::atomic<bool> let_go(false);
  std::thread waiter([&] {
    waiter_id = QEL_OS::thr_self();
    QEL_Time_Value limit = QEL_OS::gettimeofday() + a_long_time;
    w.result = token.acquire(&limit);
    w.error = errno;
    while (!let_go)
      std::this_thread::yield();
    if (w.result != -1)
      token.release();
  });
  ASSERT_TRUE(await_waiters(token, 1));

  ASSERT_EQ(token.release(), 0);
  // Chosen inside release: the token is the waiter's whether or not it has
  // run yet, so neither the releaser nor a newcomer can slip in.
  EXPECT_TRUE(QEL_OS::thr_equal(token.current_owner(), waiter_id));
  errno = 0;
  EXPECT_EQ(token.tryacquire(), -1);
  EXPECT_EQ(errno, ETIME);
  Outcome newcomer = in_other_thread([&] { return token.tryacquire_read(); });
  EXPECT_EQ(newcomer.result, -1);
  EXPECT_EQ(newcomer.error, ETIME);

  let_go = true;
  waiter.join();
  EXPECT_EQ(w.result, 1) << "errno " << w.error;
  EXPECT_TRUE(is_free(token));
}

TEST(Token, SleepHookRunsOnceWithTheWaiterQueued) {
  Hooked_Token token;
  Grant_Log log;
  Waiters waiters(token, log);
  ASSERT_EQ(token.acquire(), 0);
  waiters.queue("W1", WRITE);
  EXPECT_EQ(token.calls(), 1);
  waiters.queue("R1", READ);
  EXPECT_EQ(token.calls(), 2);
  // Counted before the hook runs, so the hook sees its own caller.
  EXPECT_EQ(token.hook_saw_waiters(), 2);
  token.release();
  waiters.join();
  EXPECT_EQ(token.calls(), 2);
}

TEST(Token, HookFunctionReplacesTheVirtualHookAndCanWakeTheHolder) {
  Hooked_Token token;
  // The holder gives the token up only when a waiter's hook asks it to,
  // as a reactor's event loop does when another thread needs the token.
  struct Holder_Signal {
    std::mutex m;
    std::condition_variable cv;
    bool asked = false;
    void *seen_arg = nullptr;
  } sig;
  std::thread holder;
  std::atomic<bool> holding(false);
  holder = std::thread([&] {
    EXPECT_EQ(token.acquire(), 0);
    holding = true;
    {
      std::unique_lock<std::mutex> g(sig.m);
      sig.cv.wait(g, [&] { return sig.asked; });
    }
    token.release();
  });
  while (!holding)
    std::this_thread::yield();

  auto hook = [](void *arg) {
    auto *s = static_cast<Holder_Signal *>(arg);
    std::lock_guard<std::mutex> g(s->m);
    s->asked = true;
    s->seen_arg = arg;
    s->cv.notify_one();
  };
  QEL_Time_Value limit = QEL_OS::gettimeofday() + a_long_time;
  EXPECT_EQ(token.acquire(hook, &sig, &limit), 1);
  EXPECT_TRUE(owned_by_me(token));
  token.release();
  holder.join();
  EXPECT_EQ(sig.seen_arg, &sig);
  EXPECT_EQ(token.calls(), 0);
}

TEST(Token, RenewWithNobodyToServeKeepsTheToken) {
  QEL_Token token;
  Grant_Log log;
  Waiters waiters(token, log);
  ASSERT_EQ(token.acquire(), 0);
  ASSERT_EQ(token.acquire(), 0);
  EXPECT_EQ(token.renew(), 0);
  EXPECT_TRUE(owned_by_me(token));

  // A write holder does not step aside for readers.
  waiters.queue("R", READ);
  EXPECT_EQ(token.renew(), 0);
  EXPECT_TRUE(owned_by_me(token));
  EXPECT_EQ(token.waiters(), 1);
  EXPECT_TRUE(log.order().empty());

  // The nesting level is untouched: two releases are needed.
  token.release();
  EXPECT_TRUE(owned_by_me(token));
  token.release();
  waiters.join();
  EXPECT_EQ(log.order(), std::vector<std::string>{"R"});
}

struct Renew_Case {
  const char *what;
  int strategy;
  int requeue_position;
  Kind held_as;
  std::vector<std::pair<std::string, Kind>> arrivals;
  std::vector<std::string> expected;
};

TEST(Token, RenewLetsTheWaitersRunAndRestoresTheNestingLevel) {
  const Renew_Case cases[] = {
      {"requeued at the tail",
       -1,
       -1,
       WRITE,
       {{"W1", WRITE}, {"W2", WRITE}},
       {"W1", "W2", "owner"}},
      {"requeued first in line",
       -1,
       0,
       WRITE,
       {{"W1", WRITE}, {"W2", WRITE}},
       {"W1", "owner", "W2"}},
      // Queued at the head by its strategy, the owner must still not be
      // handed its own token back.
      {"last in first out",
       0,
       -1,
       WRITE,
       {{"W1", WRITE}, {"W2", WRITE}},
       {"W2", "owner", "W1"}},
      {"read holder lets a reader run",
       -1,
       -1,
       READ,
       {{"R1", READ}},
       {"R1", "owner"}},
      {"read holder waits behind writers",
       -1,
       -1,
       READ,
       {{"R1", READ}, {"W1", WRITE}},
       {"W1", "R1", "owner"}},
  };
  for (const Renew_Case &c : cases) {
    SCOPED_TRACE(c.what);
    QEL_Token token;
    token.queueing_strategy(c.strategy);
    Grant_Log log;
    Waiters waiters(token, log);
    ASSERT_EQ(c.held_as == READ ? token.acquire_read() : token.acquire(), 0);
    ASSERT_EQ(token.acquire(), 0);
    ASSERT_EQ(token.acquire(), 0);
    for (const auto &arrival : c.arrivals)
      waiters.queue(arrival.first, arrival.second);

    QEL_Time_Value limit = QEL_OS::gettimeofday() + a_long_time;
    ASSERT_EQ(token.renew(c.requeue_position, &limit), 0);
    EXPECT_TRUE(owned_by_me(token));
    log.add("owner");
    for (int level = 0; level < 2; ++level) {
      token.release();
      EXPECT_TRUE(owned_by_me(token)) << level;
    }
    token.release();
    waiters.join();
    waiters.expect_all_waited();
    EXPECT_EQ(log.order(), c.expected);
    EXPECT_TRUE(is_free(token));
  }
}

TEST(Token, ExpiredTimeOutLeavesTheQueueIntact) {
  // A waiter that gives up at the head, in the middle and at the tail of a
  // queue; the others must all still be served in order.
  struct Case {
    const char *what;
    int strategy;
    int queued_before;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"head", 0, 2, {"C", "B", "A"}},
      {"middle", 1, 3, {"A", "B", "D", "C"}},
      {"tail", -1, 2, {"A", "B", "C"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Hooked_Token token;
    token.queueing_strategy(c.strategy);
    Grant_Log log;
    Waiters waiters(token, log);
    ASSERT_EQ(token.acquire(), 0);
    const char *names[] = {"A", "B", "C"};
    for (int i = 0; i < c.queued_before; ++i)
      waiters.queue(names[i], WRITE);

    // Already past but not zero: queues, calls the hook, then gives up.
    const QEL_Time_Value past(1);
    Outcome o = in_other_thread([&] { return token.acquire(&past); });
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.error, ETIME);
    EXPECT_EQ(token.calls(), c.queued_before + 1);
    EXPECT_EQ(token.waiters(), c.queued_before);
    EXPECT_TRUE(owned_by_me(token));

    // Queued after the departure, at the tail the strategy picks.
    waiters.queue(c.queued_before == 3 ? "D" : "C", WRITE);
    token.release();
    waiters.join();
    waiters.expect_all_waited();
    EXPECT_EQ(log.order(), c.expected);
    EXPECT_TRUE(is_free(token));
  }
}

// Lets a test hand the token over while a waiter's time-out has already
// expired but the waiter has not yet got the internal lock back: the moment
// a real release can hit by chance.
class Racing_Token : public QEL_Token {
public:
  // Under the internal lock: if exactly n threads wait, lets *deadline
  // pass and then does what release() does, all without letting the lock
  // go. False (nothing done) when the count is not n.
  bool hand_over_after(const QEL_Time_Value *deadline, int n) {
    QEL_Token_Queue_Entry *woken = nullptr;
    {
      QEL_Guard<QEL_Thread_Mutex> g(lock_);
      if (waiters_ != n)
        return false;
      // Beyond the deadline by more than any timer slack.
      const QEL_Time_Value beyond = *deadline + QEL_Time_Value(0, 2000);
      while (QEL_OS::gettimeofday() <= beyond)
        continue;
      woken = wakeup_next_waiter();
    }
    if (woken != nullptr)
      woken->wake();
    return true;
  }
};

// Sets the waiter's time-out once it is queued, so that it cannot expire
// before the test is ready for it.
struct Timed_Waiter {
  QEL_Time_Value timeout = QEL_Time_Value::max_time;
  static void arm(void *arg) {
    auto *self = static_cast<Timed_Waiter *>(arg);
    self->timeout = QEL_OS::gettimeofday() + QEL_Time_Value(0, 1000);
  }
};

TEST(Token, WaiterTimingOutAsItIsHandedTheTokenPassesItOn) {
  int races = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Racing_Token token;
    ASSERT_EQ(token.acquire(), 0);

    // C, a reader, waits without a real limit; B, a writer, is served
    // before it and times out.
    Outcome c{0, 0};
    std::thread reader([&] {
      QEL_Time_Value limit = QEL_OS::gettimeofday() + a_long_time;
      c.result = token.acquire_read(&limit);
      c.error = errno;
      if (c.result != -1)
        token.release();
    });
    ASSERT_TRUE(await_waiters(token, 1));

    Timed_Waiter b_wait;
    Outcome b{0, 0};
    std::atomic<bool> b_done(false);
    std::thread writer([&] {
      b.result = token.acquire(&Timed_Waiter::arm, &b_wait, &b_wait.timeout);
      b.error = errno;
      if (b.result != -1)
        token.release();
      b_done = true;
    });

    bool handed = false;
    while (!handed && !b_done)
      handed = token.hand_over_after(&b_wait.timeout, 2);
    if (!handed)
      token.release(); // B gave up before the test caught it waiting
    writer.join();
    reader.join();

    if (b.result == -1) {
      EXPECT_EQ(b.error, ETIME);
      if (handed)
        ++races;
    } else {
      EXPECT_EQ(b.result, 1);
    }
    // Whatever B saw, C was served and nobody kept the token.
    EXPECT_EQ(c.result, 1) << "errno " << c.error;
    EXPECT_TRUE(is_free(token));
    EXPECT_EQ(token.waiters(), 0);
    if (::testing::Test::HasFailure())
      break;
  }
  // The hand-over after the deadline is a time-out nearly every time.
  RecordProperty("races", races);
  EXPECT_GT(races, 0);
}

// Threads taking the token as readers and writers, some with random
// time-outs, some nesting: never two inside, nobody lost.
void share_randomly(bool compete) {
  QEL_Token token;
  token.readers_compete(compete);
  std::atomic<int> inside(0);
  std::atomic<int> overlaps(0);
  std::atomic<int> wrong_owner(0);
  std::atomic<int> granted(0);
  std::atomic<int> bad_failures(0);
  const int threads = 6;
  const int rounds = 300;

  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t) + 1);
      for (int i = 0; i < rounds; ++i) {
        QEL_Time_Value limit =
            QEL_OS::gettimeofday() +
            QEL_Time_Value(0, static_cast<int32_t>(rng() % 300));
        const bool unlimited = rng() % 4 == 0;
        const QEL_Time_Value *timeout = unlimited ? nullptr : &limit;
        const int r = rng() % 2 == 0 ? token.acquire_read(timeout)
                                     : token.acquire_write(timeout);
        if (r == -1) {
          if (errno != ETIME || unlimited)
            ++bad_failures;
          continue;
        }
        ++granted;
        if (inside.fetch_add(1) != 0)
          ++overlaps;
        if (!owned_by_me(token))
          ++wrong_owner;
        if (rng() % 3 == 0 && token.acquire() == 0)
          token.release();
        inside.fetch_sub(1);
        token.release();
      }
    });
  }
  for (std::thread &t : pool)
    t.join();

  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(wrong_owner.load(), 0);
  EXPECT_EQ(bad_failures.load(), 0);
  EXPECT_GT(granted.load(), 0);
  EXPECT_TRUE(is_free(token));
  EXPECT_EQ(token.waiters(), 0);
  EXPECT_EQ(token.tryacquire(), 0);
  token.release();
}

TEST(Token, ManyThreadsWithRandomTimeOutsNeverShareNorLoseTheToken) {
  for (const bool compete : {false, true}) {
    SCOPED_TRACE(compete ? "readers compete" : "readers are handed the token");
    share_randomly(compete);
  }
}

// A token whose release can be looked into before any woken waiter runs.
class Inspected_Token : public QEL_Token {
public:
  // Releases the (unnested) token as release() does and tells, with the
  // internal lock still held, whether it is free for a newcomer; if so,
  // takes it as a newcomer would.
  bool release_leaves_it_free() {
    QEL_Token_Queue_Entry *woken = nullptr;
    bool free = false;
    {
      QEL_Guard<QEL_Thread_Mutex> g(lock_);
      woken = wakeup_next_waiter();
      free = in_use_ == 0;
      if (free) {
        in_use_ = READ_TOKEN;
        owner_ = QEL_OS::thr_self();
      }
    }
    if (woken != nullptr)
      woken->wake();
    return free;
  }
};

// With competing readers a release frees the token: a leader coming back
// from its upcall takes it at once instead of waiting for a woken follower
// to be scheduled. The woken reader gets it at the next release.
TEST(Token, CompetingReadersLetANewcomerTakeTheFreedToken) {
  for (const bool compete : {false, true}) {
    SCOPED_TRACE(compete ? "readers compete" : "readers are handed the token");
    Inspected_Token token;
    token.readers_compete(compete);
    ASSERT_EQ(token.acquire(), 0);
    Outcome reader{0, 0};
    std::thread waiter([&] {
      QEL_Time_Value limit = QEL_OS::gettimeofday() + a_long_time;
      reader.result = token.acquire_read(&limit);
      reader.error = errno;
      if (reader.result != -1)
        token.release();
    });
    ASSERT_TRUE(await_waiters(token, 1));
    EXPECT_EQ(compete, token.release_leaves_it_free());
    if (compete) {
      EXPECT_TRUE(owned_by_me(token));
      EXPECT_EQ(token.release(), 0);
    }
    waiter.join();
    EXPECT_EQ(reader.result, 1) << "errno " << reader.error;
    EXPECT_TRUE(is_free(token));
    EXPECT_EQ(token.waiters(), 0);
  }
}

// Writers are still handed the token, before any reader.
TEST(Token, CompetingReadersStillLetWritersGoFirst) {
  QEL_Token token;
  token.readers_compete(true);
  ASSERT_EQ(token.acquire(), 0);
  Grant_Log log;
  std::promise<void> looked;
  {
    Waiters waiters(token, log);
    // The writer keeps the token until this thread has looked at it, so the
    // look never races the writer's own release.
    waiters.hold_grants_until(looked.get_future().share());
    waiters.queue("r1", READ);
    waiters.queue("w1", WRITE);
    waiters.queue("r2", READ);
    ASSERT_EQ(token.release(), 0);
    // Handed over inside release: nobody can slip in before the writer.
    EXPECT_FALSE(is_free(token));
    EXPECT_EQ(token.tryacquire_read(), -1);
    looked.set_value();
    waiters.join();
    waiters.expect_all_waited();
  }
  const std::vector<std::string> order = log.order();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "w1");
  EXPECT_TRUE(is_free(token));
}

} // namespace

// The owner check behind assert_held: the holder passes at any nesting
// level; any other thread, or anyone once the token is free, ends the
// process with a line that says why.
TEST(Token, CheckHeldAbortsUnlessTheCallerHoldsTheToken) {
  QEL_Token token;
  ASSERT_EQ(token.acquire(), 0);
  token.check_held();
  ASSERT_EQ(token.acquire_read(), 0);
  token.check_held();
  token.assert_held();
  token.release();
  token.check_held();
  token.release();

  const char *const message =
      "QEL_Token::assert_held: the calling thread does not hold the token";
  EXPECT_DEATH(token.check_held(), message);
  EXPECT_DEATH(
      {
        std::promise<void> taken;
        std::thread holder([&] {
          token.acquire();
          taken.set_value();
          std::promise<void>().get_future().wait(); // until the abort
        });
        taken.get_future().wait();
        token.check_held();
        holder.detach(); // reached only when the check fails to abort
      },
      message);
  // The children's acquisitions never reached this process.
  EXPECT_TRUE(is_free(token));
}

TEST(Token, AssertHeldChecksTheOwnerInDebugAndSanitizedBuilds) {
  QEL_Token token;
#if QEL_TOKEN_CHECKS_OWNER
  EXPECT_DEATH(token.assert_held(), "does not hold the token");
#else
  token.assert_held(); // only informs the lock analysis
#endif
  ASSERT_EQ(token.acquire(), 0);
  token.assert_held();
  token.release();
}
