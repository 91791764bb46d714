#ifndef ZOT_REACTIVE_CONNECT_STRATEGY_H
#define ZOT_REACTIVE_CONNECT_STRATEGY_H

// The connect is left to the reactor, and the waiting thread runs the ORB's
// event loop, one pass at a time, until the connection completes, fails or
// the time runs out (ETIME).

#include "zot/transport/Connect_Strategy.h"

class ZOT_Reactive_Connect_Strategy : public ZOT_Connect_Strategy {
public:
  explicit ZOT_Reactive_Connect_Strategy(ZOT_ORB_Core *orb_core)
      : ZOT_Connect_Strategy(orb_core) {}

  void synch_options(QEL_Time_Value *time_out,
                     QEL_Synch_Options &options) override;

protected:
  int wait_i(ZOT_LF_Event *event, ZOT_Transport *transport,
             QEL_Time_Value *max_wait_time) override;
};

#endif // ZOT_REACTIVE_CONNECT_STRATEGY_H
