#ifndef ZOT_WAIT_ON_REACTOR_H
#define ZOT_WAIT_ON_REACTOR_H

// Waits by running the ORB's reactor in the calling thread ("ST"); nobody
// else reads the transport meanwhile.

#include "zot/transport/Wait_Strategy.h"

class ZOT_Transport;

class ZOT_Wait_On_Reactor : public ZOT_Wait_Strategy {
public:
  explicit ZOT_Wait_On_Reactor(ZOT_Transport *transport)
      : transport_(transport) {}

  ZOT_Transport *transport() const { return transport_; }

  // Passes of the reactor until the event completes. A time that ran out
  // with the event incomplete is -1 (ETIME) even when the last pass
  // returned 0; a reply in that last pass counts.
  int wait(QEL_Time_Value *max_wait_time,
           ZOT_Synch_Reply_Dispatcher &rd) override;
  // 1 when registered already, else the transport's registration.
  int register_handler() override;

private:
  ZOT_Transport *transport_;
};

#endif // ZOT_WAIT_ON_REACTOR_H
