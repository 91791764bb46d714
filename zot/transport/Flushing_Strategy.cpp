#include "zot/transport/Flushing_Strategy.h"

#include <cerrno>

#include "qel/Guard_T.h"
#include "qel/Lock.h"
#include "zot/transport/Queued_Message.h"
#include "zot/transport/Transport.h"

namespace {

int not_provided() {
  errno = ENOTSUP;
  return -1;
}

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
