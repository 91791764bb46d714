/*
 * Ties a follower's condition to its group's lock, so a waiter sleeps on the lock that also guards
 * the group's lists.
 */
#include "zot/transport/LF_Follower.h"

#include "zot/transport/Leader_Follower.h"

ZOT_LF_Follower::ZOT_LF_Follower(ZOT_Leader_Follower &leader_follower)
    : leader_follower_(leader_follower), condition_(leader_follower.lock()) {}

int ZOT_LF_Follower::signal() {
  leader_follower_.remove_follower(this);
  return condition_.signal();
}

int ZOT_LF_Follower::wait(const QEL_Time_Value *abstime) {
  return condition_.wait(abstime);
}
