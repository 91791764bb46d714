// Leader/follower events: every kind's transitions as tables of data
// (every state against every change), what each kind reports as done, and
// the wake-ups that reach the waiting followers.

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "qel/Guard_T.h"
#include "zot/transport/LF_CH_Event.h"
#include "zot/transport/LF_Follower.h"
#include "zot/transport/LF_Follower_Auto_Ptr.h"
#include "zot/transport/LF_Invocation_Event.h"
#include "zot/transport/LF_Multi_Event.h"
#include "zot/transport/Leader_Follower.h"

namespace {

using E = ZOT_LF_Event;
constexpr int N = 7; // LFS_IDLE .. LFS_CONNECTION_CLOSED

// Puts an event into any state, reachable or not, to run a table row.
template <class EVENT> class Forced : public EVENT {
public:
  void force(int state) { this->state_ = state; }
};

// The resulting state of an invocation event: row = current state,
// column = the change asked for.
constexpr int invocation_table[N][N] = {
    // IDLE: only activation and closure are taken; closure stays closure.
    {0, 1, 0, 0, 0, 0, 6},
    // ACTIVE: anything but IDLE; closure of an outstanding request fails it.
    {1, 1, 2, 3, 4, 5, 4},
    // CONNECTION_WAIT: nothing.
    {2, 2, 2, 2, 2, 2, 2},
    // SUCCESS: only a restart.
    {3, 1, 3, 3, 3, 3, 3},
    // FAILURE and TIMEOUT are final: not even a late reply.
    {4, 4, 4, 4, 4, 4, 4},
    {5, 5, 5, 5, 5, 5, 5},
    // CONNECTION_CLOSED: only a restart.
    {6, 1, 6, 6, 6, 6, 6},
};

TEST(LF_Invocation_Event, EveryStateAgainstEveryChange) {
  ZOT_Leader_Follower lf(nullptr);
  for (int from = 0; from < N; ++from)
    for (int to = 0; to < N; ++to) {
      Forced<ZOT_LF_Invocation_Event> event;
      event.force(from);
      event.state_changed(to, lf);
      EXPECT_EQ(invocation_table[from][to], event.state())
          << E::state_name(from) << " -> " << E::state_name(to);
    }
}

TEST(LF_Invocation_Event, OutcomeOfEachState) {
  struct Row {
    int successful, error, final;
  };
  constexpr Row rows[N] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0},
                           {0, 1, 1}, {0, 1, 1}, {0, 1, 0}};
  for (int s = 0; s < N; ++s) {
    Forced<ZOT_LF_Invocation_Event> event;
    event.force(s);
    EXPECT_EQ(rows[s].successful, event.successful()) << E::state_name(s);
    EXPECT_EQ(rows[s].error, event.error_detected()) << E::state_name(s);
    EXPECT_EQ(rows[s].final, event.is_state_final()) << E::state_name(s);
  }
}

TEST(LF_Invocation_Event, OneFollowerAtATime) {
  ZOT_Leader_Follower lf(nullptr);
  ZOT_LF_Follower a(lf), b(lf);
  ZOT_LF_Invocation_Event event;
  EXPECT_EQ(-1, event.unbind(&a));
  EXPECT_EQ(0, event.bind(&a));
  EXPECT_EQ(-1, event.bind(&b));
  EXPECT_EQ(0, event.unbind(&b)); // not compared
  EXPECT_EQ(-1, event.unbind(&a));
}

// A connection-handler event brought to a state the way a connection gets
// there (the previous state matters), or forced into one it never reaches.
struct CH_Start {
  int state, prev;
};

Forced<ZOT_LF_CH_Event> *make_ch(const CH_Start &start,
                                 ZOT_Leader_Follower &lf) {
  auto *event = new Forced<ZOT_LF_CH_Event>;
  if (start.state == E::LFS_ACTIVE || start.state == E::LFS_FAILURE) {
    event->force(start.state);
    return event;
  }
  if (start.state != E::LFS_IDLE)
    event->state_changed(E::LFS_CONNECTION_WAIT, lf);
  if (start.prev == E::LFS_SUCCESS) // connected, then timed out
    event->state_changed(E::LFS_SUCCESS, lf);
  if (start.state == E::LFS_TIMEOUT)
    event->set_state(E::LFS_TIMEOUT);
  else if (start.state != E::LFS_IDLE && start.state != E::LFS_CONNECTION_WAIT)
    event->state_changed(start.state, lf);
  return event;
}

TEST(LF_CH_Event, EveryStateAgainstEveryChange) {
  struct Row {
    CH_Start start;
    int result[N]; // resulting state per change
    int prev[N];   // resulting previous state per change
  };
  const Row rows[] = {
      {{0, 0}, {0, 0, 2, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
      {{1, 0}, {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0}},
      {{2, 0}, {2, 2, 2, 3, 2, 2, 6}, {0, 0, 0, 2, 0, 0, 2}},
      {{3, 2}, {3, 3, 3, 3, 3, 3, 6}, {2, 2, 2, 2, 2, 2, 3}},
      {{4, 0}, {4, 4, 4, 4, 4, 4, 4}, {0, 0, 0, 0, 0, 0, 0}},
      // Timed out while connecting: closure keeps the previous state.
      {{5, 0}, {5, 5, 5, 5, 5, 5, 6}, {0, 0, 0, 0, 0, 0, 0}},
      // Timed out once connected.
      {{5, 3}, {5, 5, 5, 5, 5, 5, 6}, {2, 2, 2, 2, 2, 2, 2}},
      {{6, 2}, {6, 6, 6, 6, 6, 6, 6}, {2, 2, 2, 2, 2, 2, 2}},
  };
  ZOT_Leader_Follower lf(nullptr);
  for (const Row &row : rows)
    for (int to = 0; to < N; ++to) {
      std::unique_ptr<Forced<ZOT_LF_CH_Event>> event(make_ch(row.start, lf));
      const int prev_before = event->prev_state();
      event->state_changed(to, lf);
      EXPECT_EQ(row.result[to], event->state())
          << E::state_name(row.start.state) << " -> " << E::state_name(to);
      // The previous-state column is given relative to the start: a
      // change that is refused leaves it as it was.
      const int expected_prev =
          row.result[to] == row.start.state ? prev_before : row.prev[to];
      EXPECT_EQ(expected_prev, event->prev_state())
          << E::state_name(row.start.state) << " -> " << E::state_name(to);
    }
}

TEST(LF_CH_Event, OutcomeDependsOnThePreviousState) {
  struct Row {
    const char *what;
    CH_Start start;
    int successful, error, final;
  };
  const Row rows[] = {
      {"idle", {0, 0}, 0, 0, 0},
      {"connecting", {2, 0}, 0, 0, 0},
      {"connected", {3, 2}, 1, 0, 0},
      {"closed while connecting", {6, 2}, 0, 1, 1},
      {"timed out while connecting", {5, 0}, 0, 1, 0},
  };
  ZOT_Leader_Follower lf(nullptr);
  for (const Row &row : rows) {
    std::unique_ptr<Forced<ZOT_LF_CH_Event>> event(make_ch(row.start, lf));
    EXPECT_EQ(row.successful, event->successful()) << row.what;
    EXPECT_EQ(row.error, event->error_detected()) << row.what;
    EXPECT_EQ(row.final, event->is_state_final()) << row.what;
  }
  // Connected, then closed: the closure is what a waiter still waits for.
  std::unique_ptr<Forced<ZOT_LF_CH_Event>> closed(make_ch({3, 2}, lf));
  closed->state_changed(E::LFS_CONNECTION_CLOSED, lf);
  EXPECT_EQ(1, closed->successful());
  EXPECT_EQ(0, closed->error_detected());
  EXPECT_EQ(1, closed->is_state_final());
  // A connection attempt that timed out is in error until closed; the
  // closure keeps the previous state (idle, from before the attempt), so
  // the closed event reads as done, not failed.
  std::unique_ptr<Forced<ZOT_LF_CH_Event>> timed(make_ch({2, 0}, lf));
  timed->set_state(E::LFS_TIMEOUT);
  EXPECT_EQ(1, timed->error_detected());
  timed->state_changed(E::LFS_CONNECTION_CLOSED, lf);
  EXPECT_EQ(E::LFS_CONNECTION_CLOSED, timed->state());
  EXPECT_EQ(E::LFS_IDLE, timed->prev_state());
  EXPECT_EQ(1, timed->successful());
  EXPECT_EQ(0, timed->error_detected());
}

TEST(LF_CH_Event, SetStateTakesOnlyATimeOutBeforeClosure) {
  ZOT_Leader_Follower lf(nullptr);
  for (int to = 0; to < N; ++to) {
    ZOT_LF_CH_Event event;
    event.state_changed(E::LFS_CONNECTION_WAIT, lf);
    event.set_state(to);
    EXPECT_EQ(to == E::LFS_TIMEOUT ? E::LFS_TIMEOUT : E::LFS_CONNECTION_WAIT,
              event.state());
  }
  ZOT_LF_CH_Event closed;
  closed.state_changed(E::LFS_CONNECTION_WAIT, lf);
  closed.state_changed(E::LFS_CONNECTION_CLOSED, lf);
  closed.set_state(E::LFS_TIMEOUT);
  EXPECT_EQ(E::LFS_CONNECTION_CLOSED, closed.state());
}

TEST(LF_CH_Event, FollowerSetAndSignalsWithoutAChange) {
  ZOT_Leader_Follower lf(nullptr);
  ZOT_LF_Follower a(lf), b(lf);
  ZOT_LF_CH_Event event;
  EXPECT_EQ(0, event.bind(&a));
  EXPECT_EQ(1, event.bind(&a));
  EXPECT_EQ(0, event.bind(&b));
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
    lf.add_follower(&a);
    lf.add_follower(&b);
  }
  // The same state again: nothing changes, yet every follower is woken
  // (and so leaves the group's set).
  event.state_changed(E::LFS_IDLE, lf);
  EXPECT_EQ(E::LFS_IDLE, event.state());
  EXPECT_FALSE(lf.follower_is_member(&a));
  EXPECT_FALSE(lf.follower_is_member(&b));
  EXPECT_EQ(0, event.unbind(&a));
  errno = 0;
  EXPECT_EQ(-1, event.unbind(&a));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(0, event.unbind(&b));
}

TEST(LF_Multi_Event, OutcomeComesFromTheAttempts) {
  ZOT_Leader_Follower lf(nullptr);
  ZOT_LF_Multi_Event empty;
  EXPECT_EQ(0, empty.successful());
  EXPECT_EQ(1, empty.error_detected());
  EXPECT_EQ(1, empty.is_state_final());
  EXPECT_EQ(nullptr, empty.first_event());

  ZOT_LF_CH_Event first, second;
  first.state_changed(E::LFS_CONNECTION_WAIT, lf);
  second.state_changed(E::LFS_CONNECTION_WAIT, lf);
  ZOT_LF_Multi_Event race;
  race.add_event(&first);
  race.add_event(&second);
  EXPECT_EQ(&second, race.first_event()); // the latest goes to the front
  EXPECT_EQ(0, race.successful());
  EXPECT_EQ(0, race.error_detected());
  EXPECT_EQ(0, race.is_state_final());

  first.state_changed(E::LFS_CONNECTION_CLOSED, lf);
  EXPECT_EQ(0, race.error_detected()); // one attempt still runs
  second.state_changed(E::LFS_SUCCESS, lf);
  EXPECT_EQ(1, race.successful());
  EXPECT_EQ(&second, race.winner());
  // Closed after connecting counts as done, not failed: the race is over
  // without being in error.
  second.state_changed(E::LFS_CONNECTION_CLOSED, lf);
  EXPECT_EQ(0, race.error_detected());
  EXPECT_EQ(1, race.is_state_final());
}

TEST(LF_Multi_Event, BindsTheFollowerToEveryAttempt) {
  ZOT_Leader_Follower lf(nullptr);
  ZOT_LF_Follower follower(lf), other(lf);
  ZOT_LF_CH_Event first, second;
  ZOT_LF_Multi_Event race;
  race.add_event(&first);
  race.add_event(&second);
  EXPECT_EQ(0, race.bind(&follower));
  EXPECT_EQ(-1, race.bind(&other));
  EXPECT_EQ(1, first.bind(&follower)); // already there
  EXPECT_EQ(0, race.unbind(&follower));
  EXPECT_EQ(-1, first.unbind(&follower));
  EXPECT_EQ(-1, race.unbind(&follower));
}

TEST(LF_Event, StateNames) {
  EXPECT_STREQ("LFS_IDLE", E::state_name(0));
  EXPECT_STREQ("LFS_CONNECTION_CLOSED", E::state_name(6));
  EXPECT_STREQ("***Unknown enum value, update ZOT_LF_Event::state_name()",
               E::state_name(7));
  EXPECT_STREQ("***Unknown enum value, update ZOT_LF_Event::state_name()",
               E::state_name(-1));
}

TEST(LF_Scopes, UndoTheirStepOnEveryWayOut) {
  ZOT_Leader_Follower lf(nullptr);
  ZOT_LF_Invocation_Event event;
  ZOT_LF_Follower *used = nullptr;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
    ZOT_LF_Follower_Auto_Ptr follower(lf);
    ASSERT_NE(nullptr, follower.get());
    used = follower.get();
    ZOT_LF_Event_Binder binder(&event, follower.get());
    EXPECT_EQ(0, binder.result());
    ZOT_LF_Follower_Auto_Adder adder(lf, follower.get());
    EXPECT_TRUE(lf.follower_is_member(follower.get()));
  }
  EXPECT_TRUE(lf.follower_set_empty());
  EXPECT_EQ(0, event.bind(used)); // unbound again
  EXPECT_EQ(0, event.unbind(used));
  QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
  ZOT_LF_Follower_Auto_Ptr again(lf);
  EXPECT_EQ(used, again.get()); // recycled through the free list
}

// A sleeping follower is woken by the state change of its event, made in
// another thread.
TEST(LF_Event, StateChangeWakesTheBoundFollower) {
  ZOT_Leader_Follower lf(nullptr);
  ZOT_LF_Invocation_Event event;
  event.state_changed(E::LFS_ACTIVE, lf);
  std::thread waiter([&] {
    QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
    ZOT_LF_Follower_Auto_Ptr follower(lf);
    ZOT_LF_Event_Binder binder(&event, follower.get());
    while (!event.successful()) {
      ZOT_LF_Follower_Auto_Adder adder(lf, follower.get());
      follower->wait();
    }
  });
  event.state_changed(E::LFS_SUCCESS, lf);
  waiter.join();
  EXPECT_EQ(1, event.successful());
}

} // namespace
