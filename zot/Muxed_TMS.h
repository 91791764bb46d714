#ifndef ZOT_MUXED_TMS_H
#define ZOT_MUXED_TMS_H

// Many outstanding requests share one connection. Built so far: the kind and
// its transport; the reply dispatch arrives with the transport framework.

#include "zot/Transport_Mux_Strategy.h"

class ZOT_Transport;

class ZOT_Muxed_TMS : public ZOT_Transport_Mux_Strategy {
public:
  explicit ZOT_Muxed_TMS(ZOT_Transport *transport) : transport_(transport) {}

  ZOT_Transport *transport() const { return transport_; }

private:
  ZOT_Transport *transport_;
};

#endif // ZOT_MUXED_TMS_H
