#ifndef ZOT_LRU_CONNECTION_PURGING_STRATEGY_H
#define ZOT_LRU_CONNECTION_PURGING_STRATEGY_H

// Purges the least recently used connections first. Built so far: the
// cache size it is made for; the purging arrives with the transport cache.

#include "zot/Connection_Purging_Strategy.h"

class ZOT_LRU_Connection_Purging_Strategy
    : public ZOT_Connection_Purging_Strategy {
public:
  explicit ZOT_LRU_Connection_Purging_Strategy(int cache_maximum)
      : cache_maximum_(cache_maximum) {}

  // The size of the cache it purges.
  int cache_maximum() const { return cache_maximum_; }

private:
  int cache_maximum_;
};

#endif // ZOT_LRU_CONNECTION_PURGING_STRATEGY_H
