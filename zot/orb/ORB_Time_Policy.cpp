#include "zot/orb/ORB_Time_Policy.h"

namespace ZOT {

// An address constant: set before any code runs, whatever the order of
// the library's initialisers.
std::atomic<const QEL_Dynamic_Time_Policy_Base *>
    ORB_Time_Policy::active_policy_{&ORB_Time_Policy::default_policy_};

void ORB_Time_Policy::set_time_policy(
    const QEL_Dynamic_Time_Policy_Base *policy) {
  if (policy != nullptr)
    active_policy_.store(policy, std::memory_order_release);
}

void ORB_Time_Policy::reset_time_policy() {
  active_policy_.store(&default_policy_, std::memory_order_release);
}

} // namespace ZOT
