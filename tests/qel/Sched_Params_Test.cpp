/*
 * Compares the scheduling wrapper with the system's own priority ranges, and checks the parameter
 * defaults and processor counts.
 */
#include "qel/Sched_Params.h"

#include <sched.h>

#include <gtest/gtest.h>

#include "qel/OS_NS_unistd.h"

namespace {

TEST(Sched_Params, StepsStopAtTheEndsOfEachRange) {
  struct Case {
    int policy;
    int native;
  };
  // A policy the wrapper does not know, such as 42, is treated like QEL_SCHED_OTHER.
  const Case cases[] = {{QEL_SCHED_FIFO, SCHED_FIFO},
                        {QEL_SCHED_RR, SCHED_RR},
                        {QEL_SCHED_OTHER, SCHED_OTHER},
                        {42, SCHED_OTHER}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.policy);
    int lo = sched_get_priority_min(c.native);
    int hi = sched_get_priority_max(c.native);
    EXPECT_EQ(lo, QEL_Sched_Params::priority_min(c.policy));
    EXPECT_EQ(hi, QEL_Sched_Params::priority_max(c.policy, QEL_SCOPE_PROCESS));
    EXPECT_EQ(hi, QEL_Sched_Params::next_priority(c.policy, hi));
    // A priority outside the range is pulled back to the nearer end, so hi + 5 gives hi and not hi
    // + 6.
    EXPECT_EQ(hi, QEL_Sched_Params::next_priority(c.policy, hi + 5));
    EXPECT_EQ(lo, QEL_Sched_Params::previous_priority(c.policy, lo));
    EXPECT_EQ(lo, QEL_Sched_Params::previous_priority(c.policy, lo - 5));
    // On Linux SCHED_OTHER has just priority 0, so there is no step to test.
    if (hi > lo) {
      EXPECT_EQ(lo + 1, QEL_Sched_Params::next_priority(c.policy, lo));
      EXPECT_EQ(hi - 1, QEL_Sched_Params::previous_priority(c.policy, hi));
    }
  }
}

TEST(Sched_Params, DefaultsToThreadScopeAndZeroQuantum) {
  QEL_Sched_Params params(QEL_SCHED_RR, 3);
  EXPECT_EQ(QEL_SCHED_RR, params.policy());
  EXPECT_EQ(3, params.priority());
  EXPECT_EQ(QEL_SCOPE_THREAD, params.scope());
  EXPECT_EQ(QEL_Time_Value::zero, params.quantum());
}

TEST(OS_unistd, ProcessorCounts) {
  long configured = QEL_OS::num_processors();
  long online = QEL_OS::num_processors_online();
  EXPECT_GE(online, 1);
  // Processors can be configured but offline, so the two counts may differ.
  EXPECT_LE(online, configured);
}

} // namespace
