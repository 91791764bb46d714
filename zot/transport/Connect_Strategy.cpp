/*
 * Reduces the different things a caller can wait for, a handler, a transport or a race of several
 * attempts, to one event and one transport for the strategy's wait_i.
 */
#include "zot/transport/Connect_Strategy.h"

#include "qel/Time_Value.h"
#include "zot/transport/Connection_Handler.h"
#include "zot/transport/LF_Multi_Event.h"
#include "zot/transport/Transport.h"

namespace {

// The transport of the most recent attempt of a race; null for an empty
// race.
ZOT_Transport *base_transport(ZOT_LF_Multi_Event *event) {
  // The cast gives null when the first event is not a connection handler, and the transport is
  // then null too.
  ZOT_Connection_Handler *const ch =
      event == nullptr
          ? nullptr
          : dynamic_cast<ZOT_Connection_Handler *>(event->first_event());
  return ch == nullptr ? nullptr : ch->transport();
}

} // namespace

int ZOT_Connect_Strategy::wait(ZOT_Connection_Handler *ch,
                               QEL_Time_Value *max_wait_time) {
  if (ch == nullptr)
    return -1;
  return wait_i(ch, ch->transport(), max_wait_time);
}

int ZOT_Connect_Strategy::wait(ZOT_Transport *transport,
                               QEL_Time_Value *max_wait_time) {
  if (transport == nullptr)
    return -1;
  return wait_i(transport->connection_handler_i(), transport, max_wait_time);
}

int ZOT_Connect_Strategy::wait(ZOT_LF_Multi_Event *event,
                               QEL_Time_Value *max_wait_time) {
  return wait_i(event, base_transport(event), max_wait_time);
}

int ZOT_Connect_Strategy::poll(ZOT_LF_Multi_Event *event) {
  // A local copy, because wait_i takes a pointer it may write through and the shared constant must
  // not change.
  QEL_Time_Value zero(QEL_Time_Value::zero);
  return wait_i(event, base_transport(event), &zero);
}
