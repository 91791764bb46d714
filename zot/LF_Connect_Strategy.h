#ifndef ZOT_LF_CONNECT_STRATEGY_H
#define ZOT_LF_CONNECT_STRATEGY_H

// Connects by waiting in the leader/follower group (the default). Built
// so far: the kind, its ORB core and whether it serves requests while it
// waits; the connecting arrives with the connectors.

#include "zot/Connect_Strategy.h"

class ZOT_ORB_Core;

class ZOT_LF_Connect_Strategy : public ZOT_Connect_Strategy {
public:
  ZOT_LF_Connect_Strategy(ZOT_ORB_Core *orb_core, bool no_upcall)
      : orb_core_(orb_core), no_upcall_(no_upcall) {}

  ZOT_ORB_Core *orb_core() const { return orb_core_; }
  // Whether the waiting thread serves no requests meanwhile.
  bool no_upcall() const { return no_upcall_; }

private:
  ZOT_ORB_Core *orb_core_;
  bool no_upcall_;
};

#endif // ZOT_LF_CONNECT_STRATEGY_H
