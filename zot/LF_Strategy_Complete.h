#ifndef ZOT_LF_STRATEGY_COMPLETE_H
#define ZOT_LF_STRATEGY_COMPLETE_H

// The leader/follower strategy that marks event-loop and upcall threads.
// Built so far: the kind; its operations arrive with the leader/follower
// machinery.

#include "zot/LF_Strategy.h"

class ZOT_LF_Strategy_Complete : public ZOT_LF_Strategy {
public:
  ZOT_LF_Strategy_Complete() = default;
};

#endif // ZOT_LF_STRATEGY_COMPLETE_H
