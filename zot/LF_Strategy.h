#ifndef ZOT_LF_STRATEGY_H
#define ZOT_LF_STRATEGY_H

// How a thread joins and leaves the leader/follower group of an event
// loop. The operations arrive with the leader/follower machinery.

class ZOT_LF_Strategy {
public:
  virtual ~ZOT_LF_Strategy() = default;
};

#endif // ZOT_LF_STRATEGY_H
