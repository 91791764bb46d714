/*
 * Maps the policy constants to the system's and asks the scheduler for their priority limits,
 * which the stepping methods use as bounds.
 */
#include "qel/Sched_Params.h"

#include <sched.h>

namespace {

int native_policy(int policy) {
  switch (policy) {
  case QEL_SCHED_FIFO:
    return SCHED_FIFO;
  case QEL_SCHED_RR:
    return SCHED_RR;
  default:
    return SCHED_OTHER;
  }
}

} // namespace

int QEL_Sched_Params::priority_min(Policy policy, int) {
  return sched_get_priority_min(native_policy(policy));
}

int QEL_Sched_Params::priority_max(Policy policy, int) {
  return sched_get_priority_max(native_policy(policy));
}

int QEL_Sched_Params::next_priority(Policy policy, Priority priority,
                                    int scope) {
  int max = priority_max(policy, scope);
  // On Linux, where SCHED_FIFO runs from 1 to 99, 98 gives 99 and 99 stays 99. A priority already
  // above the range also gives the maximum.
  return priority < max ? priority + 1 : max;
}

int QEL_Sched_Params::previous_priority(Policy policy, Priority priority,
                                        int scope) {
  int min = priority_min(policy, scope);
  return priority > min ? priority - 1 : min;
}
