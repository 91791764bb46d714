#ifndef ZOT_TRANSPORT_MUX_STRATEGY_H
#define ZOT_TRANSPORT_MUX_STRATEGY_H

// How replies on one connection find their invocations: the base of the
// two kinds the client strategy factory chooses from. The operations
// arrive with the transport framework.

class ZOT_Transport_Mux_Strategy {
public:
  virtual ~ZOT_Transport_Mux_Strategy() = default;
};

#endif // ZOT_TRANSPORT_MUX_STRATEGY_H
