/*
 * Sends notifications through a strategy object into a recording reactor implementation and
 * compares the recorded calls, arguments included. The fixture supplies the implementation, a
 * facade over it and two handlers, one fixed at construction and one given per call.
 */
#include "qel/Reactor_Notification_Strategy.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "qel/Reactor.h"
#include "support/Recording_Reactor_Impl.h"

namespace {

using qel_test::call;
typedef QEL_Event_Handler EH;

class Reactor_Notification_Strategy_Test : public ::testing::Test {
protected:
  qel_test::Recording_Reactor_Impl impl;
  // Declared after impl, so it is destroyed first: the facade closes its implementation on
  // destruction and needs it alive.
  QEL_Reactor reactor{&impl};
  QEL_Event_Handler stored, given;
  QEL_Time_Value *const no_timeout = nullptr;
};

// The stored or the given handler and mask go to the reactor without a
// time-out, and the reactor's answer comes back.
TEST_F(Reactor_Notification_Strategy_Test, ForwardsToTheReactor) {
  QEL_Reactor_Notification_Strategy strategy(&reactor, &stored, EH::WRITE_MASK);
  QEL_Notification_Strategy &abstract = strategy;
  EXPECT_EQ(0, abstract.notify());
  EXPECT_EQ(0, abstract.notify(&given, EH::READ_MASK));
  // From here the implementation refuses. The call is still recorded, hence three expected
  // entries, and its errno must survive the way back through the strategy.
  impl.result = -1;
  impl.fail_errno = ETIME;
  errno = 0;
  EXPECT_EQ(-1, abstract.notify());
  EXPECT_EQ(ETIME, errno);

  const std::vector<std::string> expected = {
      call("notify", &stored, EH::WRITE_MASK, no_timeout),
      call("notify", &given, EH::READ_MASK, no_timeout),
      call("notify", &stored, EH::WRITE_MASK, no_timeout)};
  EXPECT_EQ(expected, impl.calls);
}

TEST_F(Reactor_Notification_Strategy_Test, NoReactorIsABadArgument) {
  QEL_Reactor_Notification_Strategy strategy(nullptr, &stored, EH::READ_MASK);
  errno = 0;
  EXPECT_EQ(-1, strategy.notify());
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, strategy.notify(&given, EH::READ_MASK));
}

} // namespace
