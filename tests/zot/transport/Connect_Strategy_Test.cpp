// The three connect strategies: the options they give the connect call,
// and their waits on real connection events over a socket pair, with a
// real leader/follower group and reactor; completions arrive through
// reactor timers, so nothing sleeps.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "qel/Reactor.h"
#include "qel/Synch_Options.h"
#include "qel/TP_Reactor.h"
#include "support/LF_Lane.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Socket_Connection_Handler.h"
#include "support/Socket_Pair.h"
#include "zot/transport/Blocked_Connect_Strategy.h"
#include "zot/transport/LF_Connect_Strategy.h"
#include "zot/transport/LF_Multi_Event.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/transport/Reactive_Connect_Strategy.h"

namespace {

using qel_test::Socket_Connection_Handler;

// Moves a connection's event when its timer fires.
class Completer : public QEL_Event_Handler {
public:
  Completer(ZOT_Connection_Handler &ch, ZOT_Leader_Follower &lf, int state)
      : ch_(ch), lf_(lf), state_(state) {}
  int handle_timeout(const QEL_Time_Value &, const void *) override {
    if (state_ == ZOT_LF_Event::LFS_CONNECTION_CLOSED)
      ch_.close_handler(0);
    else
      ch_.state_changed(state_, lf_);
    return 0;
  }

private:
  ZOT_Connection_Handler &ch_;
  ZOT_Leader_Follower &lf_;
  int state_;
};

class Connect_Strategy_Test : public ::testing::Test {
protected:
  Connect_Strategy_Test()
      : core_(zot_test::make_lf_core("connect_strategy", reactor_)),
        lf_(core_->leader_follower()) {
    parts_.reactor = &reactor_;
    parts_.leader_follower = lf_;
    handler_ = new Socket_Connection_Handler(sp_[0], core_.get(), parts_);
    held_ = handler_;
  }

  // The strategies, each under its name.
  std::unique_ptr<ZOT_Connect_Strategy> make(int kind) {
    switch (kind) {
    case 0:
      return std::make_unique<ZOT_Blocked_Connect_Strategy>(core_.get());
    case 1:
      return std::make_unique<ZOT_Reactive_Connect_Strategy>(core_.get());
    default:
      return std::make_unique<ZOT_LF_Connect_Strategy>(core_.get(), false);
    }
  }

  qel_test::Socket_Pair sp_;
  QEL_TP_Reactor tp_;
  QEL_Reactor reactor_{&tp_};
  ZOT_ORB_Core_Auto_Ptr core_;
  ZOT_Leader_Follower *lf_ = nullptr;
  ZOT_Transport::Parts parts_;
  Socket_Connection_Handler *handler_ = nullptr;
  QEL_Event_Handler_var held_;
};

TEST_F(Connect_Strategy_Test, OptionsOfTheConnectCall) {
  QEL_Time_Value five(5);
  struct Case {
    int kind;
    QEL_Time_Value *time_out;
    bool use_reactor;
    const QEL_Time_Value *expected; // null: no time-out applies
  };
  for (const Case &c :
       {Case{0, &five, false, &five}, Case{0, nullptr, false, nullptr},
        Case{1, &five, true, &five}, Case{1, nullptr, true, nullptr},
        Case{2, &five, true, &five}, Case{2, nullptr, true, nullptr}}) {
    QEL_Synch_Options options(QEL_Synch_Options::USE_REACTOR |
                                  QEL_Synch_Options::USE_TIMEOUT,
                              QEL_Time_Value(9));
    make(c.kind)->synch_options(c.time_out, options);
    EXPECT_EQ(c.use_reactor, options[QEL_Synch_Options::USE_REACTOR]) << c.kind;
    if (c.expected == nullptr) {
      EXPECT_EQ(nullptr, options.time_value()) << c.kind;
    } else {
      ASSERT_NE(nullptr, options.time_value()) << c.kind;
      EXPECT_EQ(*c.expected, *options.time_value());
    }
  }
}

TEST_F(Connect_Strategy_Test, NothingToWaitOnOrTheBlockedStrategyReturnAtOnce) {
  for (int kind = 0; kind < 3; ++kind) {
    auto s = make(kind);
    EXPECT_EQ(-1,
              s->wait(static_cast<ZOT_Connection_Handler *>(nullptr), nullptr));
    EXPECT_EQ(-1, s->wait(static_cast<ZOT_Transport *>(nullptr), nullptr));
  }
  // Still connecting: the blocked strategy does not wait for it.
  EXPECT_EQ(-1, make(0)->wait(handler_, nullptr));
}

TEST_F(Connect_Strategy_Test, AConnectionCompleteBeforeTheWaitNeedsNoReactor) {
  handler_->state_changed(ZOT_LF_Event::LFS_SUCCESS, *lf_);
  EXPECT_EQ(0, make(1)->wait(handler_, nullptr));
  EXPECT_EQ(1, make(2)->wait(handler_->transport(), nullptr));
}

// The connection completes, or fails, while the strategy waits: the
// reactive one runs the ORB's event loop, the leader/follower one leads the
// group's reactor, and either sees the change the timer makes.
TEST_F(Connect_Strategy_Test, WaitsEndWithTheConnection) {
  // Success gives the last pass of the reactor: one timer dispatched.
  struct Case {
    int kind;
    int state;
    int result;
  };
  for (const Case &c : {Case{1, ZOT_LF_Event::LFS_SUCCESS, 1},
                        Case{2, ZOT_LF_Event::LFS_SUCCESS, 1},
                        Case{1, ZOT_LF_Event::LFS_CONNECTION_CLOSED, -1},
                        Case{2, ZOT_LF_Event::LFS_CONNECTION_CLOSED, -1}}) {
    qel_test::Socket_Pair pair;
    Socket_Connection_Handler *ch =
        new Socket_Connection_Handler(pair[0], core_.get(), parts_);
    QEL_Event_Handler_var held(ch);
    Completer completer(*ch, *lf_, c.state);
    ASSERT_NE(
        -1, reactor_.schedule_timer(&completer, nullptr, QEL_Time_Value::zero));
    QEL_Time_Value limit(30);
    const int result = make(c.kind)->wait(ch, &limit);
    EXPECT_EQ(c.result, result) << c.kind << " " << c.state;
    EXPECT_GT(limit, QEL_Time_Value(1)) << "the wait ran to its limit";
    reactor_.cancel_timer(&completer);
  }
}

// poll() looks once: a race of which nothing completes gives ETIME at once.
TEST_F(Connect_Strategy_Test, PollDoesNotWait) {
  ZOT_LF_Multi_Event race;
  race.add_event(handler_);
  for (int kind = 1; kind < 3; ++kind) {
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(-1, make(kind)->poll(&race)) << kind;
    EXPECT_EQ(ETIME, errno) << kind;
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(5));
  }
  handler_->state_changed(ZOT_LF_Event::LFS_SUCCESS, *lf_);
  EXPECT_EQ(1, make(2)->poll(&race));
  EXPECT_EQ(handler_, race.winner());
  QEL_Time_Value limit(30);
  EXPECT_EQ(0, make(1)->wait(&race, &limit));
}

} // namespace
