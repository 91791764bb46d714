/*
 * Hands the wait to the transport's leader/follower group, with registration done before sending
 * rather than in the wait itself.
 */
#include "zot/transport/Wait_On_Leader_Follower.h"

#include <cerrno>

#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Transport.h"

int ZOT_Wait_On_Leader_Follower::wait(QEL_Time_Value *max_wait_time,
                                      ZOT_Synch_Reply_Dispatcher &rd) {
  ZOT_Leader_Follower *const lf = transport_->parts().leader_follower;
  if (lf == nullptr) {
    errno = ENOTSUP;
    return -1;
  }
  // The group waits on the event, not the dispatcher, because another thread may read the reply
  // and complete it.
  return lf->wait_for_event(&ZOT::event_of(rd), transport_, max_wait_time);
}

int ZOT_Wait_On_Leader_Follower::register_handler() {
  return is_registered() ? 1 : transport_->register_handler();
}

int ZOT_Wait_On_Leader_Follower::sending_request(ZOT_ORB_Core *,
                                                 ZOT_Message_Semantics) {
  if (!is_registered())
    (void)transport_->register_handler();
  return 0;
}
