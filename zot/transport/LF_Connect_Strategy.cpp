/*
 * Has the reactor complete a connect while the calling thread waits in the leader/follower group.
 * The wait's result counts only if the event shows no error afterwards; a missing transport,
 * event, ORB core or group fails before any waiting.
 */
#include "zot/transport/LF_Connect_Strategy.h"

#include "qel/Synch_Options.h"
#include "qel/Time_Value.h"
#include "zot/transport/LF_Event.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Nested_Upcall_Guard.h"
#include "zot/transport/ORB_Core_Slots.h"

void ZOT_LF_Connect_Strategy::synch_options(QEL_Time_Value *time_out,
                                            QEL_Synch_Options &options) {
  options.set(QEL_Synch_Options::USE_REACTOR,
              time_out != nullptr ? *time_out : QEL_Time_Value::zero, nullptr);
}

int ZOT_LF_Connect_Strategy::wait_i(ZOT_LF_Event *event,
                                    ZOT_Transport *transport,
                                    QEL_Time_Value *max_wait_time) {
  if (transport == nullptr || event == nullptr || orb_core_ == nullptr)
    return -1;
  ZOT_Leader_Follower *const lf = ZOT::leader_follower_of(*orb_core_);
  if (lf == nullptr)
    return -1;
  int result;
  {
    const ZOT::Nested_Upcall_Guard guard(transport, no_upcall_);
    result = lf->wait_for_event(event, transport, max_wait_time);
  }
  // A connection closed while connecting gives -1 here, even if the wait itself returned without
  // failure.
  return event->error_detected() != 0 ? -1 : result;
}
