#ifndef ZOT_CONNECTION_PURGING_STRATEGY_H
#define ZOT_CONNECTION_PURGING_STRATEGY_H

// The order in which a full transport cache gives up connections. The
// operations arrive with the transport cache.

class ZOT_Connection_Purging_Strategy {
public:
  virtual ~ZOT_Connection_Purging_Strategy() = default;
};

#endif // ZOT_CONNECTION_PURGING_STRATEGY_H
