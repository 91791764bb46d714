#ifndef ZOT_LEADER_FOLLOWER_FLUSHING_STRATEGY_H
#define ZOT_LEADER_FOLLOWER_FLUSHING_STRATEGY_H

// Flushing by joining the leader/follower group until the queue is empty
// (the default). Built so far: the kind; its operations arrive with the
// transport framework.

#include "zot/Flushing_Strategy.h"

class ZOT_Leader_Follower_Flushing_Strategy : public ZOT_Flushing_Strategy {
public:
  ZOT_Leader_Follower_Flushing_Strategy() = default;
};

#endif // ZOT_LEADER_FOLLOWER_FLUSHING_STRATEGY_H
