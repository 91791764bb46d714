#include "zot/transport/Leader_Follower_Flushing_Strategy.h"

#include <cerrno>

#include "qel/Time_Value.h"
#include "zot/types/Exception.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Queued_Message.h"
#include "zot/transport/Transport.h"

namespace {

// How long a pass without a time-out waits for an event before the queue
// is looked at again: the output upcall that empties it ends the pass at
// once, so this bounds only the wait for a drain made by another thread.
const QEL_Time_Value untimed_pass(0, 10000);

} // namespace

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
  if (lf == nullptr) {
    errno = ENOTSUP;
    return -1;
  }
  return lf->wait_for_event(message, transport, max_wait_time);
}

int ZOT_Leader_Follower_Flushing_Strategy::flush_transport(
    ZOT_Transport *transport, QEL_Time_Value *max_wait_time) {
  try {
    while (!transport->queue_is_empty()) {
      if (max_wait_time == nullptr) {
        // Waits for an event rather than spinning on passes that do not;
        // errno stays as it was unless the pass failed.
        const int saved_errno = errno;
        QEL_Time_Value tv = untimed_pass;
        if (run_event_loop_pass(&tv) == -1)
          return -1;
        errno = saved_errno;
        continue;
      }
      if (run_event_loop_pass(max_wait_time) == -1)
        return -1;
      if (*max_wait_time <= QEL_Time_Value::zero) {
        errno = ETIME;
        return -1;
      }
    }
    return 0;
  } catch (const CORBA::Exception &) {
    return -1;
  }
}
