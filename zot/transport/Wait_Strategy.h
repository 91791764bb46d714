#ifndef ZOT_WAIT_STRATEGY_H
#define ZOT_WAIT_STRATEGY_H

// How an invoking thread waits for its reply: the base of the four kinds
// the client strategy factory chooses from.
//
// The operations have the behaviour of the most common kinds (the
// leader/follower and reactor waits) until a kind says otherwise.

#include <atomic>

#include "zot/cdr/Message_Semantics.h"

class QEL_Event_Handler;
class QEL_Time_Value;
class ZOT_LF_Event;
class ZOT_ORB_Core;
class ZOT_Synch_Reply_Dispatcher;

namespace ZOT {

// The leader/follower event a caller's synchronous dispatcher is, which
// the wait strategies wait for; the dispatcher defines it, above the
// transport.
ZOT_LF_Event &event_of(ZOT_Synch_Reply_Dispatcher &rd);

} // namespace ZOT

class ZOT_Wait_Strategy {
public:
  virtual ~ZOT_Wait_Strategy() = default;

  // Before a request leaves: 0.
  virtual int sending_request(ZOT_ORB_Core *orb_core,
                              ZOT_Message_Semantics semantics) {
    (void)orb_core;
    (void)semantics;
    return 0;
  }
  // Until the event of `rd` completes or `max_wait_time` (null: no limit)
  // runs out, which is counted down: 0 or 1, or -1 (ETIME for the time).
  // -1 (ENOTSUP) for a kind that cannot wait.
  virtual int wait(QEL_Time_Value *max_wait_time,
                   ZOT_Synch_Reply_Dispatcher &rd);
  // Keeps input that must not be processed on this thread for another
  // one: 0, or -1 when the kind cannot defer.
  virtual int defer_upcall(QEL_Event_Handler *handler) {
    (void)handler;
    return -1;
  }

  // Registers the transport's handler with the reactor when needed: 0, or
  // -1 (ENOTSUP until a kind provides it).
  virtual int register_handler();
  // Whether the transport's socket is used in non-blocking mode.
  virtual bool non_blocking() const { return true; }
  // Whether the waiting thread may process input (upcalls) while it waits.
  virtual bool can_process_upcalls() const { return true; }

  // The exclusive multiplexing strategy's request ended (its reply came, or
  // it was a oneway): a kind that registered only for it may let go.
  virtual void finished_request() {}

  // Whether the transport's handler is registered with the reactor for
  // input; the transport sets and clears it.
  bool is_registered() const {
    return is_registered_.load(std::memory_order_acquire);
  }
  void is_registered(bool registered) {
    is_registered_.store(registered, std::memory_order_release);
  }

private:
  // Read by a caller that took a new connection while its opener may
  // still be registering it.
  std::atomic<bool> is_registered_{false};
};

#endif // ZOT_WAIT_STRATEGY_H
