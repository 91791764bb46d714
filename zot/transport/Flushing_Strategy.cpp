#include "zot/transport/Flushing_Strategy.h"

#include <cerrno>

#include "qel/Guard_T.h"
#include "qel/Lock.h"
#include "qel/Time_Value.h"
#include "zot/types/Exception.h"
#include "zot/transport/Queued_Message.h"
#include "zot/transport/Transport.h"

namespace {

int not_provided() {
  errno = ENOTSUP;
  return -1;
}

// How long an untimed flush's pass waits before the output is looked at
// again: an event ends it sooner, so this bounds only the wait after a
// wake-up another thread's pass took.
const QEL_Time_Value untimed_pass(0, 10000);

} // namespace

int ZOT_Flushing_Strategy::schedule_output(ZOT_Transport *) {
  return not_provided();
}

int ZOT_Flushing_Strategy::cancel_output(ZOT_Transport *) {
  return not_provided();
}

int ZOT_Flushing_Strategy::flush_message(ZOT_Transport *, ZOT_Queued_Message *,
                                         QEL_Time_Value *) {
  return not_provided();
}

int ZOT_Flushing_Strategy::flush_transport(ZOT_Transport *, QEL_Time_Value *) {
  return not_provided();
}

int ZOT_Flushing_Strategy::run_event_loop_pass(QEL_Time_Value *max_wait_time) {
  if (!event_loop_pass_)
    return not_provided();
  return event_loop_pass_(max_wait_time);
}

int ZOT_Flushing_Strategy::flush_pass(QEL_Time_Value *max_wait_time) {
  if (max_wait_time == nullptr) {
    const int saved_errno = errno;
    QEL_Time_Value tv = untimed_pass;
    if (run_event_loop_pass(&tv) == -1)
      return -1;
    errno = saved_errno;
    return 0;
  }
  if (run_event_loop_pass(max_wait_time) == -1)
    return -1;
  // A pass that used the time up reports the time-out, whatever it did.
  if (*max_wait_time <= QEL_Time_Value::zero) {
    errno = ETIME;
    return -1;
  }
  return 0;
}

int ZOT_Flushing_Strategy::flush_queue_in_passes(
    ZOT_Transport *transport, QEL_Time_Value *max_wait_time) {
  try {
    while (!transport->queue_is_empty())
      if (flush_pass(max_wait_time) == -1)
        return -1;
    return 0;
  } catch (const CORBA::Exception &) {
    return -1;
  }
}

int ZOT_Flushing_Strategy::message_outcome(ZOT_Transport *transport,
                                           ZOT_Queued_Message *message) {
  QEL_Guard<QEL_Lock> guard(transport->handler_lock());
  if (!guard.locked())
    return 0;
  if (message->all_data_sent())
    return 1;
  // A closing transport unlinks its nodes with an error, unsent.
  return message->error_detected() ? -1 : 0;
}
