#ifndef ZOT_BLOCK_FLUSHING_STRATEGY_H
#define ZOT_BLOCK_FLUSHING_STRATEGY_H

// Flushing by blocking writes in the sending thread: it drains the queue
// itself and waits for the socket whenever it is full.

#include "zot/transport/Flushing_Strategy.h"

class ZOT_Block_Flushing_Strategy : public ZOT_Flushing_Strategy {
public:
  ZOT_Block_Flushing_Strategy() = default;

  // FLUSH_NOW: the caller flushes.
  int schedule_output(ZOT_Transport *transport) override;
  int cancel_output(ZOT_Transport *transport) override;
  int flush_message(ZOT_Transport *transport, ZOT_Queued_Message *message,
                    QEL_Time_Value *max_wait_time) override;
  int flush_transport(ZOT_Transport *transport,
                      QEL_Time_Value *max_wait_time) override;
};

#endif // ZOT_BLOCK_FLUSHING_STRATEGY_H
