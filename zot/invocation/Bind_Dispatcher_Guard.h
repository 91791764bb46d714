#ifndef ZOT_BIND_DISPATCHER_GUARD_H
#define ZOT_BIND_DISPATCHER_GUARD_H

// Keeps a reply dispatcher bound to its request id for the length of a
// call: unbinds at the end unless the binding failed or was undone.

#include "zot/types/Basic_Types.h"

class ZOT_Reply_Dispatcher;
class ZOT_Transport_Mux_Strategy;

class ZOT_Bind_Dispatcher_Guard {
public:
  ZOT_Bind_Dispatcher_Guard(CORBA::ULong request_id, ZOT_Reply_Dispatcher *rd,
                            ZOT_Transport_Mux_Strategy *tms);
  ~ZOT_Bind_Dispatcher_Guard();

  ZOT_Bind_Dispatcher_Guard(const ZOT_Bind_Dispatcher_Guard &) = delete;
  ZOT_Bind_Dispatcher_Guard &
  operator=(const ZOT_Bind_Dispatcher_Guard &) = delete;

  // 0 while bound (the destructor unbinds), 1 when there is nothing to
  // unbind.
  int status() const { return status_; }
  // 0 when the dispatcher was still bound (no reply reaches it now), -1
  // when it was not; nothing is left to unbind either way.
  int unbind_dispatcher();
  // The reply reached the dispatcher: every mux strategy unbinds a
  // dispatcher before handing it its reply, so nothing is left to unbind.
  void dispatched() { status_ = 1; }

private:
  int status_ = 0;
  CORBA::ULong request_id_;
  ZOT_Transport_Mux_Strategy *const tms_;
};

#endif // ZOT_BIND_DISPATCHER_GUARD_H
