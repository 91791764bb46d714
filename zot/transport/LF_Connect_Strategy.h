#ifndef ZOT_LF_CONNECT_STRATEGY_H
#define ZOT_LF_CONNECT_STRATEGY_H

// The connect is left to the reactor, and the waiting thread joins the
// lane's leader/follower group (the default): it leads the reactor or
// sleeps as a follower until the connection completes, fails or the time
// runs out (ETIME). With no_upcall the thread serves no request of an
// accepted connection meanwhile.

#include "zot/transport/Connect_Strategy.h"

class ZOT_LF_Connect_Strategy : public ZOT_Connect_Strategy {
public:
  ZOT_LF_Connect_Strategy(ZOT_ORB_Core *orb_core, bool no_upcall)
      : ZOT_Connect_Strategy(orb_core), no_upcall_(no_upcall) {}

  void synch_options(QEL_Time_Value *time_out,
                     QEL_Synch_Options &options) override;

  // Whether the waiting thread serves no requests meanwhile.
  bool no_upcall() const { return no_upcall_; }

protected:
  int wait_i(ZOT_LF_Event *event, ZOT_Transport *transport,
             QEL_Time_Value *max_wait_time) override;

private:
  const bool no_upcall_;
};

#endif // ZOT_LF_CONNECT_STRATEGY_H
