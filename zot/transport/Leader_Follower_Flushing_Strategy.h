#ifndef ZOT_LEADER_FOLLOWER_FLUSHING_STRATEGY_H
#define ZOT_LEADER_FOLLOWER_FLUSHING_STRATEGY_H

// Flushing by joining the lane's leader/follower group (the default): a
// thread waits for its message as an event, leading the reactor or
// sleeping until whoever leads has written it.

#include "zot/transport/Flushing_Strategy.h"

class ZOT_Leader_Follower_Flushing_Strategy : public ZOT_Flushing_Strategy {
public:
  ZOT_Leader_Follower_Flushing_Strategy() = default;

  // Write interest in the reactor.
  int schedule_output(ZOT_Transport *transport) override;
  int cancel_output(ZOT_Transport *transport) override;
  // The transport's leader/follower waits for the message; its result.
  int flush_message(ZOT_Transport *transport, ZOT_Queued_Message *message,
                    QEL_Time_Value *max_wait_time) override;
  int flush_transport(ZOT_Transport *transport,
                      QEL_Time_Value *max_wait_time) override;
};

#endif // ZOT_LEADER_FOLLOWER_FLUSHING_STRATEGY_H
