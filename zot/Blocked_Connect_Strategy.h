#ifndef ZOT_BLOCKED_CONNECT_STRATEGY_H
#define ZOT_BLOCKED_CONNECT_STRATEGY_H

// Connects with a blocking connect. Built so far: the
// kind and its ORB core; the connecting arrives with the connectors.

#include "zot/Connect_Strategy.h"

class ZOT_ORB_Core;

class ZOT_Blocked_Connect_Strategy : public ZOT_Connect_Strategy {
public:
  explicit ZOT_Blocked_Connect_Strategy(ZOT_ORB_Core *orb_core)
      : orb_core_(orb_core) {}

  ZOT_ORB_Core *orb_core() const { return orb_core_; }

private:
  ZOT_ORB_Core *orb_core_;
};

#endif // ZOT_BLOCKED_CONNECT_STRATEGY_H
