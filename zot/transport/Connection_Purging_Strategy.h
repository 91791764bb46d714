#ifndef ZOT_CONNECTION_PURGING_STRATEGY_H
#define ZOT_CONNECTION_PURGING_STRATEGY_H

// The order in which a full transport cache gives up connections: the
// strategy stamps a transport each time it is used, and the cache purges
// the lowest stamps first. Called only with the cache lock held.

class ZOT_Transport;

class ZOT_Connection_Purging_Strategy {
public:
  explicit ZOT_Connection_Purging_Strategy(int cache_maximum)
      : cache_maximum_(cache_maximum) {}
  virtual ~ZOT_Connection_Purging_Strategy() = default;

  ZOT_Connection_Purging_Strategy(const ZOT_Connection_Purging_Strategy &) =
      delete;
  ZOT_Connection_Purging_Strategy &
  operator=(const ZOT_Connection_Purging_Strategy &) = delete;

  // The number of entries at which the cache purges; negative: never.
  virtual int cache_maximum() const { return cache_maximum_; }
  // Stamps `transport`'s purging order.
  virtual void update_item(ZOT_Transport &transport) = 0;

private:
  int cache_maximum_;
};

#endif // ZOT_CONNECTION_PURGING_STRATEGY_H
