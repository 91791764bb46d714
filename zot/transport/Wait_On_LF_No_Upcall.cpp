/*
 * Holds this thread's upcalls back for the length of a leader/follower wait, so that
 * can_process_upcalls answers false for accepted connections and defer_upcall can park their
 * handlers on the leader/follower.
 */
#include "zot/transport/Wait_On_LF_No_Upcall.h"

#include <cerrno>

#include "zot/types/Debug.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Nested_Upcall_Guard.h"
#include "zot/transport/ORB_Core_Slots.h"
#include "zot/transport/Transport.h"

int ZOT::Wait_On_LF_No_Upcall::wait(QEL_Time_Value *max_wait_time,
                                    ZOT_Synch_Reply_Dispatcher &rd) {
  // The guard's scope must enclose the whole wait, since the suspension ends with it.
  Nested_Upcall_Guard guard(transport(), true);
  return ZOT_Wait_On_Leader_Follower::wait(max_wait_time, rd);
}

bool ZOT::Wait_On_LF_No_Upcall::can_process_upcalls() const {
  ZOT_Transport *const t = transport();
  // Client and bidirectional connections may carry the awaited reply, so their input is let
  // through.
  if (t->opened_as() != ZOT_SERVER_ROLE || t->bidirectional_flag() != -1 ||
      t->orb_core() == nullptr)
    return true;
  const bool *const suspended = upcalls_suspended_flag(*t->orb_core());
  // A thread without the flag counts as not suspended.
  return suspended == nullptr || !*suspended;
}

int ZOT::Wait_On_LF_No_Upcall::defer_upcall(QEL_Event_Handler *handler) {
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Wait_On_LF_No_Upcall[%d]::defer_upcall, "
               "deferring upcall on transport because upcalls temporarily "
               "suspended on this thread\n",
               static_cast<int>(transport()->id()));
  ZOT_Leader_Follower *const lf = transport()->parts().leader_follower;
  if (lf == nullptr) {
    errno = ENOTSUP;
    return -1;
  }
  return lf->defer_event(handler);
}
