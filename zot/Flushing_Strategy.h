#ifndef ZOT_FLUSHING_STRATEGY_H
#define ZOT_FLUSHING_STRATEGY_H

// How a transport's queued output is sent: the base of the three kinds the
// resource factory chooses from. Their operations arrive with the
// transport framework.

class ZOT_Flushing_Strategy {
public:
  virtual ~ZOT_Flushing_Strategy() = default;
};

#endif // ZOT_FLUSHING_STRATEGY_H
