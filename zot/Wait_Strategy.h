#ifndef ZOT_WAIT_STRATEGY_H
#define ZOT_WAIT_STRATEGY_H

// How an invoking thread waits for its reply: the base of the four kinds
// the client strategy factory chooses from. The operations arrive with the
// transport framework.

class ZOT_Wait_Strategy {
public:
  virtual ~ZOT_Wait_Strategy() = default;
};

#endif // ZOT_WAIT_STRATEGY_H
