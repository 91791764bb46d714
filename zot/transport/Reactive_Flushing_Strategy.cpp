#include "zot/transport/Reactive_Flushing_Strategy.h"

#include <cerrno>

#include "qel/Reactor.h"
#include "qel/Time_Value.h"
#include "zot/types/Exception.h"
#include "zot/transport/Transport.h"

int ZOT_Reactive_Flushing_Strategy::schedule_output(ZOT_Transport *transport) {
  return transport->schedule_output_i();
}

int ZOT_Reactive_Flushing_Strategy::cancel_output(ZOT_Transport *transport) {
  const int result = transport->cancel_output_i();
  // The queue emptied, maybe in an output upcall of another thread while a
  // thread whose message it held waits for the reactor to run its pass:
  // with no write interest left that pass would sleep until some other
  // event. A notification ends it at once, and the flush looks at the
  // queue again (a pass of another thread may take it first: the flush's
  // passes are bounded for that). Never waits: one pending notification
  // wakes the reactor all the same.
  if (QEL_Reactor *const reactor = transport->parts().reactor) {
    QEL_Time_Value no_wait = QEL_Time_Value::zero;
    (void)reactor->notify(nullptr, QEL_Event_Handler::EXCEPT_MASK, &no_wait);
  }
  return result;
}

int ZOT_Reactive_Flushing_Strategy::flush_message(
    ZOT_Transport *transport, ZOT_Queued_Message *message,
    QEL_Time_Value *max_wait_time) {
  try {
    int outcome;
    while ((outcome = message_outcome(transport, message)) == 0)
      if (flush_pass(max_wait_time) == -1)
        return -1;
    return outcome == 1 ? 0 : -1;
  } catch (const CORBA::Exception &) {
    return -1;
  }
}

int ZOT_Reactive_Flushing_Strategy::flush_transport(
    ZOT_Transport *transport, QEL_Time_Value *max_wait_time) {
  return flush_queue_in_passes(transport, max_wait_time);
}
