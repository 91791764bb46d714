// The leader/follower group driven through a reactor whose passes the test
// lets through one by one: who leads, who sleeps, who is woken, and what
// each wait returns.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "qel/Guard_T.h"
#include "qel/Reactor.h"
#include "support/Latch_Reactor_Impl.h"
#include "support/Log_Capture.h"
#include "zot/transport/LF_Invocation_Event.h"
#include "zot/transport/LF_Strategy_Complete.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/New_Leader_Generator.h"

namespace {

using qel_test::Latch_Reactor_Impl;

// What a wait returned and the errno it left.
struct Wait_Outcome {
  int result;
  int error;
};

class LF_World {
public:
  explicit LF_World(bool drop_replies = true)
      : reactor_(&impl, false),
        lf(nullptr, nullptr, parts(drop_replies, &reactor_)) {
    first.set_state(ZOT_LF_Event::LFS_ACTIVE);
    second.set_state(ZOT_LF_Event::LFS_ACTIVE);
  }

  static ZOT_Leader_Follower::Parts parts(bool drop_replies,
                                          QEL_Reactor *reactor) {
    ZOT_Leader_Follower::Parts p;
    p.get_reactor = [reactor] { return reactor; };
    p.drop_replies_during_shutdown = drop_replies;
    return p;
  }
  // A wait on another thread.
  std::future<Wait_Outcome> wait_async(ZOT_LF_Event &event,
                                       QEL_Time_Value *tv = nullptr) {
    return std::async(std::launch::async, [this, &event, tv] {
      const int r = lf.wait_for_event(&event, nullptr, tv);
      return Wait_Outcome{r, errno};
    });
  }

  // Polls a fact about the group under its lock until it holds; only a
  // hang ends the wait unsatisfied.
  bool until(const std::function<bool()> &fact) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      {
        QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
        if (fact())
          return true;
      }
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::yield();
    }
  }
  // The first thread leads (inside a pass), the second follows it.
  bool lead_and_follow(std::future<Wait_Outcome> &a,
                       std::future<Wait_Outcome> &b) {
    a = wait_async(first);
    if (!impl.wait_entered(1))
      return false;
    b = wait_async(second);
    return has_follower();
  }
  bool has_follower() {
    return until([&]() QEL_NO_THREAD_SAFETY_ANALYSIS {
      return !lf.follower_set_empty();
    });
  }

  Latch_Reactor_Impl impl;

private:
  QEL_Reactor reactor_;

public:
  ZOT_Leader_Follower lf;
  // Waiting for replies: what two client threads wait for.
  ZOT_LF_Invocation_Event first;
  ZOT_LF_Invocation_Event second;
};

// A reply that arrives: through the group, waking whoever waits for it.
void complete(ZOT_LF_Event &event, ZOT_Leader_Follower &lf) {
  event.state_changed(ZOT_LF_Event::LFS_SUCCESS, lf);
}

struct Scenario {
  const char *name;
  std::function<void(LF_World &)> run;
};

void PrintTo(const Scenario &s, std::ostream *os) {
  *os << s.name;
}

class Leader_Follower_Scenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(Leader_Follower_Scenario, Plays) {
  LF_World world;
  GetParam().run(world);
}

const Scenario scenarios[] = {
    {"complete_on_entry_returns_one_without_a_pass",
     [](LF_World &w) {
       ZOT_LF_Invocation_Event e;
       e.set_state(ZOT_LF_Event::LFS_SUCCESS);
       EXPECT_EQ(1, w.lf.wait_for_event(&e, nullptr, nullptr));
       EXPECT_EQ(0, w.impl.entered());
     }},
    {"zero_time_while_another_leads_times_the_follower_out",
     [](LF_World &w) {
       ZOT_LF_Invocation_Event first;
       first.set_state(ZOT_LF_Event::LFS_ACTIVE);
       auto leader = w.wait_async(first);
       ASSERT_TRUE(w.impl.wait_entered(1));
       ZOT_LF_Invocation_Event second;
       second.set_state(ZOT_LF_Event::LFS_ACTIVE);
       QEL_Time_Value none = QEL_Time_Value::zero;
       errno = 0;
       EXPECT_EQ(-1, w.lf.wait_for_event(&second, nullptr, &none));
       EXPECT_EQ(ETIME, errno);
       EXPECT_EQ(ZOT_LF_Event::LFS_TIMEOUT, second.state());
       EXPECT_EQ(1, w.impl.entered()); // the follower never led
       complete(first, w.lf);
       w.impl.open_pass();
       EXPECT_EQ(1, leader.get().result);
     }},
    {"zero_time_without_leader_makes_one_pass_and_times_out",
     [](LF_World &w) {
       ZOT_LF_Invocation_Event e;
       e.set_state(ZOT_LF_Event::LFS_ACTIVE);
       QEL_Time_Value none = QEL_Time_Value::zero;
       errno = 0;
       EXPECT_EQ(-1, w.lf.wait_for_event(&e, nullptr, &none));
       EXPECT_EQ(ETIME, errno);
       EXPECT_EQ(1, w.impl.entered());
       EXPECT_EQ(ZOT_LF_Event::LFS_ACTIVE, e.state());
     }},
    {"zero_time_without_leader_succeeds_when_the_pass_completes_it",
     [](LF_World &w) {
       ZOT_LF_Invocation_Event e;
       e.set_state(ZOT_LF_Event::LFS_ACTIVE);
       w.impl.on_pass = [&] { complete(e, w.lf); };
       QEL_Time_Value none = QEL_Time_Value::zero;
       EXPECT_EQ(0, w.lf.wait_for_event(&e, nullptr, &none));
       EXPECT_EQ(1, w.impl.entered());
     }},
    {"second_client_follows_and_leads_when_the_first_reply_arrives",
     [](LF_World &w) {
       ZOT_LF_Invocation_Event &first = w.first;
       ZOT_LF_Invocation_Event &second = w.second;
       std::future<Wait_Outcome> a, b;
       ASSERT_TRUE(w.lead_and_follow(a, b));
       complete(first, w.lf);
       w.impl.open_pass();
       EXPECT_EQ(1, a.get().result);
       // The follower was elected: it now runs the reactor itself.
       ASSERT_TRUE(w.impl.wait_entered(2));
       complete(second, w.lf);
       w.impl.open_pass();
       EXPECT_EQ(1, b.get().result);
     }},
    {"follower_whose_reply_arrives_returns_zero_and_never_leads",
     [](LF_World &w) {
       ZOT_LF_Invocation_Event &first = w.first;
       ZOT_LF_Invocation_Event &second = w.second;
       std::future<Wait_Outcome> a, b;
       ASSERT_TRUE(w.lead_and_follow(a, b));
       complete(second, w.lf);
       EXPECT_EQ(0, b.get().result);
       complete(first, w.lf);
       w.impl.open_pass();
       EXPECT_EQ(1, a.get().result);
       EXPECT_EQ(1, w.impl.entered());
     }},
    {"connection_closed_under_a_follower_is_an_error",
     [](LF_World &w) {
       ZOT_LF_Invocation_Event &first = w.first;
       ZOT_LF_Invocation_Event &second = w.second;
       std::future<Wait_Outcome> a, b;
       ASSERT_TRUE(w.lead_and_follow(a, b));
       second.state_changed(ZOT_LF_Event::LFS_CONNECTION_CLOSED, w.lf);
       EXPECT_EQ(-1, b.get().result);
       EXPECT_EQ(ZOT_LF_Event::LFS_FAILURE, second.state());
       complete(first, w.lf);
       w.impl.open_pass();
       EXPECT_EQ(1, a.get().result);
     }},
    {"event_loop_thread_arriving_makes_the_client_leader_yield",
     [](LF_World &w) {
       ZOT_LF_Strategy_Complete strategy;
       ZOT_LF_Invocation_Event e;
       e.set_state(ZOT_LF_Event::LFS_ACTIVE);
       auto client = w.wait_async(e);
       ASSERT_TRUE(w.impl.wait_entered(1));
       std::promise<void> leave_loop;
       auto loop = std::async(std::launch::async, [&] {
         const int r = strategy.set_event_loop_thread(nullptr, w.lf);
         leave_loop.get_future().wait();
         strategy.reset_event_loop_thread(1, w.lf);
         return r;
       });
       ASSERT_TRUE(w.until([&]() QEL_NO_THREAD_SAFETY_ANALYSIS {
         return w.lf.event_loop_threads_waiting() == 1;
       }));
       // The client's pass ends without its reply: it must hand over. It
       // only yields, so it may lead again before the event-loop thread
       // runs; then its next pass ends likewise.
       for (int opened = 1;; ++opened) {
         w.impl.open_pass();
         ASSERT_TRUE(w.until([&]() QEL_NO_THREAD_SAFETY_ANALYSIS {
           return !w.lf.follower_set_empty() || w.impl.entered() > opened;
         }));
         QEL_Guard<QEL_Thread_Mutex> guard(w.lf.lock());
         if (!w.lf.follower_set_empty())
           break;
       }
       {
         QEL_Guard<QEL_Thread_Mutex> guard(w.lf.lock());
         EXPECT_EQ(1, w.lf.leaders());
         EXPECT_EQ(0, w.lf.client_leaders());
       }
       complete(e, w.lf);
       EXPECT_EQ(0, client.get().result);
       leave_loop.set_value();
       EXPECT_EQ(0, loop.get());
       QEL_Guard<QEL_Thread_Mutex> guard(w.lf.lock());
       EXPECT_EQ(0, w.lf.leaders());
     }},
    {"follower_time_out_is_counted_down_to_zero",
     [](LF_World &w) {
       auto leader = w.wait_async(w.first);
       ASSERT_TRUE(w.impl.wait_entered(1));
       QEL_Time_Value tv(0, 20000);
       errno = 0;
       EXPECT_EQ(-1, w.lf.wait_for_event(&w.second, nullptr, &tv));
       EXPECT_EQ(ETIME, errno);
       EXPECT_EQ(QEL_Time_Value::zero, tv);
       EXPECT_EQ(ZOT_LF_Event::LFS_TIMEOUT, w.second.state());
       complete(w.first, w.lf);
       w.impl.open_pass();
       EXPECT_EQ(1, leader.get().result);
     }},
    {"timed_follower_woken_by_its_reply_keeps_the_time_left",
     [](LF_World &w) {
       auto leader = w.wait_async(w.first);
       ASSERT_TRUE(w.impl.wait_entered(1));
       QEL_Time_Value tv(60);
       std::future<Wait_Outcome> follower = w.wait_async(w.second, &tv);
       ASSERT_TRUE(w.has_follower());
       complete(w.second, w.lf);
       EXPECT_EQ(0, follower.get().result);
       EXPECT_GT(tv, QEL_Time_Value::zero);
       EXPECT_LT(tv, QEL_Time_Value(60));
       complete(w.first, w.lf);
       w.impl.open_pass();
       EXPECT_EQ(1, leader.get().result);
     }},
    {"reactor_failure_ends_the_wait_with_minus_one",
     [](LF_World &w) {
       ZOT_LF_Invocation_Event e;
       e.set_state(ZOT_LF_Event::LFS_ACTIVE);
       w.impl.fail_passes();
       EXPECT_EQ(-1, w.lf.wait_for_event(&e, nullptr, nullptr));
       QEL_Guard<QEL_Thread_Mutex> guard(w.lf.lock());
       EXPECT_EQ(0, w.lf.leaders());
       EXPECT_EQ(0, w.lf.clients());
     }},
};

INSTANTIATE_TEST_SUITE_P(Waits, Leader_Follower_Scenario,
                         ::testing::ValuesIn(scenarios), [](const auto &info) {
                           return std::string(info.param.name);
                         });

// After shut-down, client threads that still wait for replies run the
// reactor again unless replies are dropped; the last one out ends it.
TEST(Leader_Follower, ShutDownReenablesTheReactorOnlyWhenRepliesAreKept) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropping replies" : "keeping replies");
    Latch_Reactor_Impl impl;
    QEL_Reactor reactor(&impl, false);
    ZOT_Leader_Follower::Parts parts = LF_World::parts(drop, &reactor);
    parts.has_shutdown = [] { return true; };
    ZOT_Leader_Follower lf(nullptr, nullptr, parts);
    ZOT_LF_Invocation_Event first;
    first.set_state(ZOT_LF_Event::LFS_ACTIVE);
    ZOT_LF_Invocation_Event second;
    second.set_state(ZOT_LF_Event::LFS_ACTIVE);
    auto a = std::async(std::launch::async, [&] {
      return lf.wait_for_event(&first, nullptr, nullptr);
    });
    ASSERT_TRUE(impl.wait_entered(1));
    auto b = std::async(std::launch::async, [&] {
      return lf.wait_for_event(&second, nullptr, nullptr);
    });
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
      if (!lf.follower_set_empty() ||
          std::chrono::steady_clock::now() > deadline)
        break;
      std::this_thread::yield();
    }
    complete(second, lf);
    EXPECT_EQ(0, b.get());
    const std::vector<int> meanwhile =
        drop ? std::vector<int>{} : std::vector<int>{0};
    EXPECT_EQ(meanwhile, impl.deactivations());
    complete(first, lf);
    impl.open_pass();
    EXPECT_EQ(1, a.get());
    const std::vector<int> at_end =
        drop ? std::vector<int>{1} : std::vector<int>{0, 1};
    EXPECT_EQ(at_end, impl.deactivations());
  }
}

// A reactor that fails because the ORB's event loop was ended reports no
// failure of its own: the event's state decides, and nothing is logged.
TEST(Leader_Follower, FailedPassIsLoggedUnlessTheLoopWasEnded) {
  for (const bool ended : {false, true}) {
    SCOPED_TRACE(ended ? "loop ended" : "loop running");
    LF_World w;
    if (ended)
      w.impl.deactivate(1);
    w.impl.fail_passes();
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    // Either way the reply is still missing: -1.
    EXPECT_EQ(-1, w.lf.wait_for_event(&w.first, nullptr, nullptr));
    bool logged = false;
    for (const std::string &text : capture.texts)
      logged |= text.find("::wait_for_event, handle_events failed") !=
                std::string::npos;
    EXPECT_EQ(!ended, logged);
  }
}

class Counting_Generator : public ZOT_New_Leader_Generator {
public:
  bool request_new_leader() override {
    ++requests;
    return false;
  }
  int requests = 0;
};

// The strategy operations' bookkeeping, as the event loop and the GIOP
// layer drive it.
TEST(LF_Strategy_Complete, EventLoopAndUpcallThreadsCountAsLeaders) {
  Latch_Reactor_Impl impl;
  QEL_Reactor reactor(&impl, false);
  Counting_Generator generator;
  ZOT_Leader_Follower lf(nullptr, &generator, LF_World::parts(true, &reactor));
  ZOT_LF_Strategy_Complete strategy;
  auto leaders = [&]() QEL_NO_THREAD_SAFETY_ANALYSIS {
    QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
    return lf.leaders();
  };
  // Neither looping nor leading: an upcall changes nothing.
  strategy.set_upcall_thread(lf);
  EXPECT_EQ(0, leaders());
  EXPECT_EQ(0, generator.requests);

  // Nested loops count once.
  ASSERT_EQ(0, strategy.set_event_loop_thread(nullptr, lf));
  ASSERT_EQ(0, strategy.set_event_loop_thread(nullptr, lf));
  EXPECT_EQ(1, leaders());
  strategy.reset_event_loop_thread(1, lf);
  EXPECT_EQ(1, leaders());
  // Leaving for an upcall gives leadership up and asks for a new leader
  // (nobody follows, nobody waits).
  strategy.set_upcall_thread(lf);
  EXPECT_EQ(0, leaders());
  EXPECT_EQ(1, generator.requests);
  strategy.reset_event_loop_thread(1, lf);
  EXPECT_EQ(0, leaders());
}

TEST(LF_Strategy_Complete, EventLoopThreadTimesOutWhileAClientLeads) {
  LF_World w;
  ZOT_LF_Strategy_Complete strategy;
  ZOT_LF_Invocation_Event e;
  e.set_state(ZOT_LF_Event::LFS_ACTIVE);
  auto client = w.wait_async(e);
  ASSERT_TRUE(w.impl.wait_entered(1));
  QEL_Time_Value tv(0, 20000);
  errno = 0;
  EXPECT_EQ(-1, strategy.set_event_loop_thread(&tv, w.lf));
  EXPECT_EQ(ETIME, errno);
  EXPECT_EQ(QEL_Time_Value::zero, tv);
  {
    QEL_Guard<QEL_Thread_Mutex> guard(w.lf.lock());
    EXPECT_EQ(0, w.lf.event_loop_threads_waiting());
  }
  complete(e, w.lf);
  w.impl.open_pass();
  EXPECT_EQ(1, client.get().result);
}

// Between two passes the loop renews its place in the group in one step:
// the same counts, elections and results as leaving and joining again.
TEST(LF_Strategy_Complete, RenewingIsLeavingAndJoiningAgain) {
  struct Case {
    const char *name;
    int loops;      // nested event loops joined before
    bool upcall;    // the last pass made an upcall
    bool generator; // the group may ask for a new leader
  };
  const Case cases[] = {
      {"a pass", 1, false, false},
      {"a pass that made an upcall", 1, true, false},
      {"a nested loop's pass", 2, false, false},
      {"a pass, a generator asked when nobody leads", 1, false, true},
      {"an upcall, a generator asked", 1, true, true},
  };
  struct Outcome {
    int result, leaders, depth, requests;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcomes[2];
    for (int renew = 0; renew < 2; ++renew) {
      Latch_Reactor_Impl impl;
      QEL_Reactor reactor(&impl, false);
      Counting_Generator generator;
      ZOT_Leader_Follower lf(nullptr, c.generator ? &generator : nullptr,
                             LF_World::parts(true, &reactor));
      ZOT_LF_Strategy_Complete strategy;
      for (int i = 0; i < c.loops; ++i)
        ASSERT_EQ(0, strategy.set_event_loop_thread(nullptr, lf));
      if (c.upcall)
        strategy.set_upcall_thread(lf);
      const int before = generator.requests;
      Outcome &o = outcomes[renew];
      if (renew != 0) {
        o.result = strategy.renew_event_loop_thread(nullptr, lf);
      } else {
        strategy.reset_event_loop_thread(1, lf);
        o.result = strategy.set_event_loop_thread(nullptr, lf);
      }
      o.requests = generator.requests - before;
      o.depth = *lf.thread_depths().event_loop_thread;
      {
        QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
        o.leaders = lf.leaders();
      }
      while (*lf.thread_depths().event_loop_thread > 0)
        strategy.reset_event_loop_thread(1, lf);
    }
    EXPECT_EQ(0, outcomes[1].result);
    EXPECT_EQ(outcomes[0].result, outcomes[1].result);
    EXPECT_EQ(outcomes[0].leaders, outcomes[1].leaders);
    EXPECT_EQ(outcomes[0].depth, outcomes[1].depth);
    EXPECT_EQ(outcomes[0].requests, outcomes[1].requests);
    EXPECT_EQ(c.loops, outcomes[1].depth);
    EXPECT_EQ(1, outcomes[1].leaders);
  }
}

TEST(LF_Strategy_Complete, RenewingWaitsWhileAClientLeads) {
  // The loop thread made an upcall; meanwhile a client thread took the
  // lead: renewing waits for it like joining does, here until the time
  // runs out.
  LF_World w;
  ZOT_LF_Strategy_Complete strategy;
  ASSERT_EQ(0, strategy.set_event_loop_thread(nullptr, w.lf));
  strategy.set_upcall_thread(w.lf);
  auto client = w.wait_async(w.first);
  ASSERT_TRUE(w.impl.wait_entered(1));
  QEL_Time_Value tv(0, 20000);
  errno = 0;
  EXPECT_EQ(-1, strategy.renew_event_loop_thread(&tv, w.lf));
  EXPECT_EQ(ETIME, errno);
  strategy.reset_event_loop_thread(0, w.lf);
  complete(w.first, w.lf);
  w.impl.open_pass();
  EXPECT_EQ(1, client.get().result);
}

// An event loop looks its thread's depths up once for its whole run, when
// first asked for; the scope is the group's and the thread's alone and
// nests.
TEST(Leader_Follower, DepthsScopeLooksTheThreadsDepthsUpOnce) {
  int loop_depth = 0, leader_depth = 0, lookups = 0;
  ZOT_Leader_Follower::Parts parts;
  parts.thread_depths = [&] {
    ++lookups;
    return ZOT_Leader_Follower::Thread_Depths{&loop_depth, &leader_depth};
  };
  ZOT_Leader_Follower group(nullptr, nullptr, parts);
  ZOT_Leader_Follower other(nullptr, nullptr, parts);
  EXPECT_EQ(&loop_depth, group.thread_depths().event_loop_thread);
  EXPECT_EQ(1, lookups);
  {
    ZOT_Leader_Follower::Depths_Scope scope(group);
    EXPECT_EQ(1, lookups); // not asked yet
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(&leader_depth, group.thread_depths().client_leader_thread);
    EXPECT_EQ(2, lookups);
    // Another thread looks its own depths up.
    std::thread([&] { (void)group.thread_depths(); }).join();
    EXPECT_EQ(3, lookups);
    {
      ZOT_Leader_Follower::Depths_Scope inner(other);
      (void)group.thread_depths(); // the inner scope is another group's
      EXPECT_EQ(4, lookups);
      (void)other.thread_depths();
      (void)other.thread_depths();
      EXPECT_EQ(5, lookups);
    }
    (void)group.thread_depths(); // the outer scope's again
    EXPECT_EQ(5, lookups);
  }
  (void)group.thread_depths();
  EXPECT_EQ(6, lookups);
  { ZOT_Leader_Follower::Depths_Scope unasked(other); }
  EXPECT_EQ(6, lookups);
}

// A handler held back while upcalls were suspended goes back to the
// reactor as input after the leader's pass.
TEST(Leader_Follower, DeferredHandlersAreNotifiedForInput) {
  LF_World w;
  QEL_Event_Handler handler;
  ASSERT_EQ(0, w.lf.defer_event(&handler));
  ZOT_LF_Invocation_Event e;
  e.set_state(ZOT_LF_Event::LFS_ACTIVE);
  w.impl.on_pass = [&] { complete(e, w.lf); };
  w.impl.open_pass();
  EXPECT_EQ(1, w.lf.wait_for_event(&e, nullptr, nullptr));
  EXPECT_EQ(std::vector<unsigned long>{QEL_Event_Handler::READ_MASK},
            w.impl.notified_masks());
}

} // namespace
