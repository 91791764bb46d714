#ifndef ZOT_WAIT_ON_LEADER_FOLLOWER_H
#define ZOT_WAIT_ON_LEADER_FOLLOWER_H

// Waits in the lane's leader/follower group ("MT", the default): whichever
// thread leads the reactor reads the reply.

#include "zot/transport/Wait_Strategy.h"

class ZOT_Transport;

class ZOT_Wait_On_Leader_Follower : public ZOT_Wait_Strategy {
public:
  explicit ZOT_Wait_On_Leader_Follower(ZOT_Transport *transport)
      : transport_(transport) {}

  ZOT_Transport *transport() const { return transport_; }

  // The group's wait_for_event on the event of `rd`.
  int wait(QEL_Time_Value *max_wait_time,
           ZOT_Synch_Reply_Dispatcher &rd) override;
  // 1 when registered already, else the transport's registration.
  int register_handler() override;
  // The handler must be in the reactor before the first request leaves, so
  // that whichever thread leads reads the reply.
  int sending_request(ZOT_ORB_Core *orb_core,
                      ZOT_Message_Semantics semantics) override;

private:
  ZOT_Transport *transport_;
};

#endif // ZOT_WAIT_ON_LEADER_FOLLOWER_H
