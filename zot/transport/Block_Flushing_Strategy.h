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

// The same for a connection whose socket blocks (the RW wait strategy's),
// whatever flushing the ORB was given: no reactor watches it, so nothing
// would write a queue left to the event loop, and a flush that waited
// for the loop would wait for ever, also for the closing of a connection
// the peer reset. Output is never scheduled; whoever must flush (a
// twoway's caller, a oneway's as its sync scope says) writes the queue
// out itself, and sees the connection fail.
class ZOT_Unwatched_Flushing_Strategy : public ZOT_Block_Flushing_Strategy {
public:
  // 0: nothing to arrange, and not FLUSH_NOW: a oneway whose sync scope
  // lets it wait in the queue still does.
  int schedule_output(ZOT_Transport *transport) override;
  // The one every such connection uses: it holds no state.
  static ZOT_Unwatched_Flushing_Strategy &instance();
};

#endif // ZOT_BLOCK_FLUSHING_STRATEGY_H
