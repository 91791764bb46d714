#ifndef ZOT_LRU_CONNECTION_PURGING_STRATEGY_H
#define ZOT_LRU_CONNECTION_PURGING_STRATEGY_H

// Purges the least recently used connections first: each use stamps the
// transport with the next value of a counter.
//
// The counter and the stamps are 64-bit. A 32-bit stamp wraps after 2^32
// uses (weeks on a busy server, counting every input and output event),
// and after the wrap the most recently used connections sort first and
// are purged while they are busy with traffic; 64 bits do not wrap in any
// process's life.

#include <cstdint>

#include "zot/transport/Connection_Purging_Strategy.h"

class ZOT_LRU_Connection_Purging_Strategy
    : public ZOT_Connection_Purging_Strategy {
public:
  explicit ZOT_LRU_Connection_Purging_Strategy(int cache_maximum)
      : ZOT_Connection_Purging_Strategy(cache_maximum) {}

  // Not locked here: the cache holds its lock around every call.
  void update_item(ZOT_Transport &transport) override;

  // The last stamp given.
  uint64_t order() const { return order_; }

private:
  uint64_t order_ = 0;
};

#endif // ZOT_LRU_CONNECTION_PURGING_STRATEGY_H
