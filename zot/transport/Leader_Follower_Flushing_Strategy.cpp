/*
 * Connects a transport's flushing to the leader/follower group: scheduling goes straight to the
 * transport, a single message is waited for as an event, and a whole queue is flushed in passes.
 */
#include "zot/transport/Leader_Follower_Flushing_Strategy.h"

#include <cerrno>

#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Queued_Message.h"
#include "zot/transport/Transport.h"

int ZOT_Leader_Follower_Flushing_Strategy::schedule_output(
    ZOT_Transport *transport) {
  return transport->schedule_output_i();
}

int ZOT_Leader_Follower_Flushing_Strategy::cancel_output(
    ZOT_Transport *transport) {
  return transport->cancel_output_i();
}

int ZOT_Leader_Follower_Flushing_Strategy::flush_message(
    ZOT_Transport *transport, ZOT_Queued_Message *message,
    QEL_Time_Value *max_wait_time) {
  ZOT_Leader_Follower *const lf = transport->parts().leader_follower;
  // A transport without a group fails at once with ENOTSUP, and max_wait_time is left untouched.
  if (lf == nullptr) {
    errno = ENOTSUP;
    return -1;
  }
  return lf->wait_for_event(message, transport, max_wait_time);
}

int ZOT_Leader_Follower_Flushing_Strategy::flush_transport(
    ZOT_Transport *transport, QEL_Time_Value *max_wait_time) {
  return flush_queue_in_passes(transport, max_wait_time);
}
