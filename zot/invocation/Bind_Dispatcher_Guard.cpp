/*
 * Binds in the constructor and lets status_ tell the destructor whether a binding is left to undo.
 */
#include "zot/invocation/Bind_Dispatcher_Guard.h"

#include "zot/transport/Reply_Dispatcher.h"
#include "zot/transport/Transport_Mux_Strategy.h"

ZOT_Bind_Dispatcher_Guard::ZOT_Bind_Dispatcher_Guard(
    CORBA::ULong request_id, ZOT_Reply_Dispatcher *rd,
    ZOT_Transport_Mux_Strategy *tms)
    : request_id_(request_id), tms_(tms) {
  if (tms_->bind_dispatcher(
          request_id_, ZOT_Transport_Mux_Strategy::Dispatcher_Ptr(rd)) == -1)
    status_ = 1;
}

ZOT_Bind_Dispatcher_Guard::~ZOT_Bind_Dispatcher_Guard() {
  if (status_ == 0)
    (void)tms_->unbind_dispatcher(request_id_);
}

int ZOT_Bind_Dispatcher_Guard::unbind_dispatcher() {
  // Set whatever the call below returns, so the destructor does not unbind the same id a second
  // time.
  status_ = 1;
  return tms_->unbind_dispatcher(request_id_);
}
