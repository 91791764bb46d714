#ifndef ZOT_REACTIVE_FLUSHING_STRATEGY_H
#define ZOT_REACTIVE_FLUSHING_STRATEGY_H

// Flushing from the reactor when the connection can take more: the
// waiting thread runs passes of the ORB's event loop, in which the output
// upcall drains the queue.

#include "zot/transport/Flushing_Strategy.h"

class ZOT_Reactive_Flushing_Strategy : public ZOT_Flushing_Strategy {
public:
  ZOT_Reactive_Flushing_Strategy() = default;

  // Write interest in the reactor; once the queue is empty, none, and a
  // notification that wakes a flush waiting in a pass.
  int schedule_output(ZOT_Transport *transport) override;
  int cancel_output(ZOT_Transport *transport) override;
  int flush_message(ZOT_Transport *transport, ZOT_Queued_Message *message,
                    QEL_Time_Value *max_wait_time) override;
  int flush_transport(ZOT_Transport *transport,
                      QEL_Time_Value *max_wait_time) override;
};

#endif // ZOT_REACTIVE_FLUSHING_STRATEGY_H
