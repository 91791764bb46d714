#ifndef ZOT_NEW_LEADER_GENERATOR_H
#define ZOT_NEW_LEADER_GENERATOR_H

// Provides another thread to lead a lane's reactor when a leader/follower
// group finds none left (no leader, no follower, no event-loop thread
// waiting). The default lanes have none.

class ZOT_New_Leader_Generator {
public:
  virtual ~ZOT_New_Leader_Generator() = default;

  // True when a new leader thread is being provided.
  virtual bool request_new_leader() = 0;
};

#endif // ZOT_NEW_LEADER_GENERATOR_H
