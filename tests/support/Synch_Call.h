#ifndef QEL_TEST_SUPPORT_SYNCH_CALL_H
#define QEL_TEST_SUPPORT_SYNCH_CALL_H

// One synchronous call's reply dispatcher, as an invocation makes it: the
// held pointer is its only reference, ready to bind to a request id.

#include "zot/invocation/Synch_Reply_Dispatcher.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Transport_Mux_Strategy.h"

namespace qel_test {

struct Synch_Call {
  explicit Synch_Call(ZOT_Leader_Follower &lf)
      : rd(new ZOT_Synch_Reply_Dispatcher(nullptr, contexts, &lf)), held(rd) {
    ZOT_Reply_Dispatcher::intrusive_remove_ref(rd);
  }
  IOP::ServiceContextList contexts;
  ZOT_Synch_Reply_Dispatcher *rd;
  ZOT_Transport_Mux_Strategy::Dispatcher_Ptr held;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_SYNCH_CALL_H
