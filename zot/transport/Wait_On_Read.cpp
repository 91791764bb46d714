#include "zot/transport/Wait_On_Read.h"

#include <cerrno>

#include "qel/Countdown_Time_T.h"
#include "qel/Reactor.h"
#include "zot/types/Debug.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Resume_Handle.h"
#include "zot/transport/LF_Event.h"
#include "zot/transport/Transport.h"

bool ZOT_Wait_On_Read::plain_client() const {
  return transport_->opened_as() == ZOT_CLIENT_ROLE &&
         transport_->bidirectional_flag() == -1;
}

int ZOT_Wait_On_Read::sending_request(ZOT_ORB_Core *,
                                      ZOT_Message_Semantics semantics) {
  if (plain_client() && semantics.type_ == ZOT_Message_Semantics::SEND_ONEWAY &&
      semantics.mode_ == 1 && !is_registered())
    (void)transport_->register_handler();
  return 0;
}

void ZOT_Wait_On_Read::finished_request() {
  if (plain_client() && !transport_->parts().use_cleanup_options &&
      is_registered())
    (void)transport_->remove_handler();
}

void ZOT_Wait_On_Read::register_for_cleanup() {
  const int id = static_cast<int>(transport_->id());
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - Wait_On_Read[%d]::wait (), registering handle "
               "for cleanup\n",
               id);
  QEL_Reactor *const reactor = transport_->parts().reactor;
  if (reactor != nullptr &&
      reactor->register_handler(transport_->event_handler_i(),
                                QEL_Event_Handler::READ_MASK) != -1) {
    is_registered(true);
    return;
  }
  ZOTLIB_TRACE(0, LM_ERROR,
               "ZOT (%P|%t) - Wait_On_Read[%d]::wait (), registration with "
               "reactor returned an error\n",
               id);
}

int ZOT_Wait_On_Read::wait(QEL_Time_Value *max_wait_time,
                           ZOT_Synch_Reply_Dispatcher &rd) {
  QEL_Countdown_Time countdown(max_wait_time);
  ZOT_LF_Event &event = ZOT::event_of(rd);
  // The caller reads its reply on its own thread: the event's changes need
  // no leader/follower lock.
  const ZOT_Leader_Follower::Own_Reply_Reader own(&event);
  if (ZOT_Leader_Follower *const lf = transport_->parts().leader_follower)
    event.state_changed(ZOT_LF_Event::LFS_ACTIVE, *lf);
  ZOT_Resume_Handle rh;
  int result = 0;
  int read_error = 0;
  while (!event.successful() && !event.error_detected()) {
    // A read that meets the end of the stream sets no errno.
    errno = 0;
    result = transport_->handle_input(rh, max_wait_time);
    if (result == -1) {
      read_error = errno;
      break;
    }
  }
  if (result == -1)
    transport_->close_connection(); // fails the event through the closure
  if (event.successful()) {
    if (transport_->parts().use_cleanup_options)
      register_for_cleanup();
    result = 0;
  } else {
    result = event.error_detected() || result == -1 ? -1 : 1;
    // ETIME only for a read whose time ran out: a connection that ended
    // or was closed under the read (the ORB shutting down) must not pass
    // an errno left by an earlier call, which the caller would take for
    // its time-out.
    errno = read_error != 0 ? read_error : ECONNRESET;
  }
  if (rh.flag() == ZOT_Resume_Handle::RESUME_ON_EXIT)
    rh.resume_handle();
  return result;
}
