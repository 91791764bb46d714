#ifndef ZOT_LF_FOLLOWER_H
#define ZOT_LF_FOLLOWER_H

// One sleeping thread of a leader/follower group: a condition over the
// group's lock, and the links of the group's intrusive lists (the follower
// set, the free list; a follower is in at most one).

#include "qel/Condition_Thread_Mutex.h"
#include "qel/Thread_Mutex.h"

class QEL_Time_Value;
class ZOT_Leader_Follower;

class ZOT_LF_Follower {
public:
  explicit ZOT_LF_Follower(ZOT_Leader_Follower &leader_follower);

  ZOT_LF_Follower(const ZOT_LF_Follower &) = delete;
  ZOT_LF_Follower &operator=(const ZOT_LF_Follower &) = delete;

  ZOT_Leader_Follower &leader_follower() { return leader_follower_; }

  // Leaves the group's follower set when in it, then wakes the thread: one
  // membership yields at most one wake-up. The group's lock is held.
  int signal();

  // Sleeps with the group's lock released; until the absolute time of day
  // `abstime` when given. -1 with errno (ETIME) on failure.
  int wait(const QEL_Time_Value *abstime = nullptr);

private:
  friend class ZOT_Leader_Follower;

  ZOT_LF_Follower *prev_ = nullptr;
  ZOT_LF_Follower *next_ = nullptr;
  // Whether the follower is in the group's follower set (not the free
  // list), so that leaving it needs no search.
  bool in_set_ = false;
  ZOT_Leader_Follower &leader_follower_;
  QEL_Condition_Thread_Mutex condition_;
};

#endif // ZOT_LF_FOLLOWER_H
