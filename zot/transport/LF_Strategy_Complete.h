#ifndef ZOT_LF_STRATEGY_COMPLETE_H
#define ZOT_LF_STRATEGY_COMPLETE_H

// The leader/follower strategy that marks event-loop and upcall threads.

#include "zot/transport/LF_Strategy.h"

class ZOT_LF_Strategy_Complete : public ZOT_LF_Strategy {
public:
  ZOT_LF_Strategy_Complete() = default;

  void set_upcall_thread(ZOT_Leader_Follower &lf) override;
  int set_event_loop_thread(QEL_Time_Value *max_wait_time,
                            ZOT_Leader_Follower &lf) override;
  void reset_event_loop_thread(int call_reset,
                               ZOT_Leader_Follower &lf) override;
  // One hold of the group's lock when nobody is to be elected and no
  // client thread leads, as between the passes of a busy loop.
  int renew_event_loop_thread(QEL_Time_Value *max_wait_time,
                              ZOT_Leader_Follower &lf) override;
};

#endif // ZOT_LF_STRATEGY_COMPLETE_H
