#ifndef ZOT_CONNECT_CONCURRENCY_STRATEGY_H
#define ZOT_CONNECT_CONCURRENCY_STRATEGY_H

// The connector's activation step for broker connections: the handler's
// stream is made blocking (flags 0) and the handler opened, in the calling
// thread, exactly as the framework step does; the broker handler's own
// open makes its socket non-blocking where its wait strategy needs it.

#include "qel/Strategies_T.h"

class ZOT_ORB_Core;

template <class SVC_HANDLER>
class ZOT_Connect_Concurrency_Strategy
    : public QEL_Concurrency_Strategy<SVC_HANDLER> {
public:
  explicit ZOT_Connect_Concurrency_Strategy(ZOT_ORB_Core *orb_core)
      : QEL_Concurrency_Strategy<SVC_HANDLER>(0), orb_core_(orb_core) {}

  ZOT_ORB_Core *orb_core() const { return orb_core_; }

private:
  ZOT_ORB_Core *const orb_core_;
};

#endif // ZOT_CONNECT_CONCURRENCY_STRATEGY_H
