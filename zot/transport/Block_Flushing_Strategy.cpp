/*
 * Writes queued output from the calling thread. Both flush methods repeat call_handle_output until
 * their own goal is met, the message's outcome or an empty queue, and give up at its first -1. The
 * unwatched variant inherits these loops and changes only the answer of schedule_output.
 */
#include "zot/transport/Block_Flushing_Strategy.h"

#include <cerrno>

#include "qel/Countdown_Time_T.h"
#include "qel/Event_Handler.h"
#include "qel/QEL.h"
#include "zot/transport/Transport.h"

namespace {

using ZOT::Transport::Drain_Constraints;
using ZOT::Transport::Drain_Result;

// One output step: a drain, and a wait for the socket when it was full.
// 0, or -1.
int call_handle_output(ZOT_Transport *transport, const Drain_Constraints &dc) {
  switch (transport->handle_output(dc).value()) {
  case Drain_Result::DRAIN_FAILED:
    return -1;
  case Drain_Result::DRAIN_BLOCKED: {
    QEL_Event_Handler *const handler = transport->event_handler_i();
    // Without a handler there is no handle to wait on, so the flush ends instead of trying again.
    if (handler == nullptr) {
      errno = ENOTCONN;
      return -1;
    }
    QEL_Countdown_Time countdown(dc.timeout());
    // After a successful wait the caller's loop drains again; nothing is written here.
    return QEL::handle_ready(handler->get_handle(), dc.timeout(), 0, 1, 0) == -1
               ? -1
               : 0;
  }
  default:
    return 0;
  }
}

} // namespace

int ZOT_Block_Flushing_Strategy::schedule_output(ZOT_Transport *) {
  return FLUSH_NOW;
}

int ZOT_Block_Flushing_Strategy::cancel_output(ZOT_Transport *) {
  // schedule_output arranges nothing, so there is nothing to undo.
  return 0;
}

int ZOT_Block_Flushing_Strategy::flush_message(ZOT_Transport *transport,
                                               ZOT_Queued_Message *message,
                                               QEL_Time_Value *max_wait_time) {
  const Drain_Constraints dc(max_wait_time, true);
  int outcome;
  // 0 means undecided, 1 sent, anything else failed. The test comes before the first drain, so a
  // message already settled causes no output.
  while ((outcome = message_outcome(transport, message)) == 0)
    if (call_handle_output(transport, dc) == -1)
      return -1;
  return outcome == 1 ? 0 : -1;
}

int ZOT_Block_Flushing_Strategy::flush_transport(
    ZOT_Transport *transport, QEL_Time_Value *max_wait_time) {
  const Drain_Constraints dc(max_wait_time, true);
  // The queue is tested anew each round, so messages added meanwhile are written out too.
  while (!transport->queue_is_empty())
    if (call_handle_output(transport, dc) == -1)
      return -1;
  return 0;
}

int ZOT_Unwatched_Flushing_Strategy::schedule_output(ZOT_Transport *) {
  return 0;
}

ZOT_Unwatched_Flushing_Strategy &ZOT_Unwatched_Flushing_Strategy::instance() {
  // Never destroyed: a connection may still be closing at exit.
  static ZOT_Unwatched_Flushing_Strategy *const strategy =
      new ZOT_Unwatched_Flushing_Strategy;
  return *strategy;
}
