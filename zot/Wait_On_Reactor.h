#ifndef ZOT_WAIT_ON_REACTOR_H
#define ZOT_WAIT_ON_REACTOR_H

// Waits by running the reactor ("ST"). Built so far: the kind and its
// transport; the waiting arrives with the transport framework.

#include "zot/Wait_Strategy.h"

class ZOT_Transport;

class ZOT_Wait_On_Reactor : public ZOT_Wait_Strategy {
public:
  explicit ZOT_Wait_On_Reactor(ZOT_Transport *transport)
      : transport_(transport) {}

  ZOT_Transport *transport() const { return transport_; }

private:
  ZOT_Transport *transport_;
};

#endif // ZOT_WAIT_ON_REACTOR_H
