#ifndef ZOT_BLOCKED_CONNECT_STRATEGY_H
#define ZOT_BLOCKED_CONNECT_STRATEGY_H

// The connect call itself blocks (bounded by the caller's time-out, when
// there is one), so there is never anything to wait for: a connection still
// pending counts as failed.

#include "zot/transport/Connect_Strategy.h"

class ZOT_Blocked_Connect_Strategy : public ZOT_Connect_Strategy {
public:
  explicit ZOT_Blocked_Connect_Strategy(ZOT_ORB_Core *orb_core)
      : ZOT_Connect_Strategy(orb_core) {}

  void synch_options(QEL_Time_Value *time_out,
                     QEL_Synch_Options &options) override;

protected:
  // -1 at once.
  int wait_i(ZOT_LF_Event *event, ZOT_Transport *transport,
             QEL_Time_Value *max_wait_time) override;
};

#endif // ZOT_BLOCKED_CONNECT_STRATEGY_H
