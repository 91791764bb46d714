#ifndef ZOT_CONNECT_STRATEGY_H
#define ZOT_CONNECT_STRATEGY_H

// How a connector waits for a connection to complete: the base of the
// three kinds the client strategy factory chooses from. The operations
// arrive with the connectors.

class ZOT_Connect_Strategy {
public:
  virtual ~ZOT_Connect_Strategy() = default;
};

#endif // ZOT_CONNECT_STRATEGY_H
