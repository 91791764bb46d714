/*
 * Probes events for how long a signal lasts in manual and auto mode, how timeouts are read, how a
 * waiting thread is released and what is left after remove. State checks go through passes(),
 * whose deadline has already expired, so the wait answers without blocking. On an auto event a
 * successful probe also uses up the signal, so the order of the probes matters.
 */
#include "qel/Auto_Event.h"
#include "qel/Event.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "qel/OS_NS_sys_time.h"

namespace {

QEL_Time_Value a_past_time() {
  // The one-argument timed wait takes a point in time, not a span, so one second ago has already
  // run out.
  return QEL_OS::gettimeofday() - QEL_Time_Value(1);
}

// Whether a wait that cannot block passes now.
bool passes(QEL_Event_Base &e) {
  QEL_Time_Value t = a_past_time();
  int r = e.wait(&t);
  EXPECT_TRUE(r == 0 || errno == ETIME);
  return r == 0;
}

TEST(Event, ManualEventStaysSetUntilReset) {
  QEL_Event e;
  EXPECT_FALSE(passes(e));
  ASSERT_EQ(0, e.signal());
  EXPECT_TRUE(passes(e));
  EXPECT_TRUE(passes(e));
  EXPECT_EQ(0, e.wait());
  ASSERT_EQ(0, e.reset());
  EXPECT_FALSE(passes(e));
}

TEST(Event, AutoEventLetsOneWaitThrough) {
  QEL_Auto_Event e;
  ASSERT_EQ(0, e.signal());
  EXPECT_TRUE(passes(e));
  EXPECT_FALSE(passes(e));
}

TEST(Event, InitialStateAndResetMode) {
  struct Case {
    const char *name;
    QEL_Event_Base *event;
    bool second_passes;
  };
  QEL_Manual_Event manual(1, 1);
  QEL_Event as_auto(0, 1);
  QEL_Auto_Event automatic(1);
  for (const Case &c :
       {Case{"manual", &manual, true}, Case{"event as auto", &as_auto, false},
        Case{"auto", &automatic, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(passes(*c.event));
    EXPECT_EQ(c.second_passes, passes(*c.event));
  }
}

TEST(Event, RelativeTimeout) {
  QEL_Event e;
  QEL_Time_Value shortly(0, 1000);
  errno = 0;
  EXPECT_EQ(-1, e.wait(&shortly, 0));
  EXPECT_EQ(ETIME, errno);
  ASSERT_EQ(0, e.signal());
  QEL_Time_Value long_limit(30);
  EXPECT_EQ(0, e.wait(&long_limit, 0));
}

TEST(Event, SignalReleasesAWaitingThread) {
  QEL_Auto_Event e;
  int got = -2;
  // The waiter may reach wait() before or after the signal. Both orders must give 0, because an
  // auto event keeps its signal until a wait takes it.
  std::thread waiter([&] { got = e.wait(); });
  ASSERT_EQ(0, e.signal());
  waiter.join();
  EXPECT_EQ(0, got);
}

TEST(Event, RemoveActsOnceAndLaterUseFails) {
  QEL_Event e;
  EXPECT_EQ(0, e.remove());
  EXPECT_EQ(0, e.remove());
  errno = 0;
  EXPECT_EQ(-1, e.signal());
  EXPECT_EQ(EINVAL, errno);
}

} // namespace
