// A peer that shuts its sending side down and reads on: what it asked for
// before is answered, then the connection closes (see "a peer that
// finished sending" in Transport.h).

#include "zot/transport/Transport.h"

#include "qel/Event_Handler.h"
#include "qel/Guard_T.h"
#include "qel/Lock.h"
#include "qel/Reactor.h"
#include "zot/transport/Resume_Handle.h"
#include "zot/types/Debug.h"

int ZOT_Transport::end_of_input(ZOT_Resume_Handle &rh) {
  // Only an accepted connection answers; a connection's own thread has
  // answered everything it read by now.
  if (!rh.reactor_upcall() || opened_as() != ZOT_SERVER_ROLE)
    return -1;
  // The lock of the queue is never taken while leading the reactor.
  rh.end_lead();
  if (!hold_for_answers())
    return -1;
  // Back to the reactor, for the output events alone.
  rh.resume_handle();
  return 0;
}

bool ZOT_Transport::hold_for_answers() {
  QEL_Guard<QEL_Lock> guard(*handler_lock_);
  // No reply can come any more for a call waiting here.
  if (!guard.locked() || awaits_reply())
    return false;
  // Written before the count is read: a message ending meanwhile either
  // counts here or sees the flag (In_Service).
  peer_finished_.store(true);
  const bool none_in_service = in_service_.load() == 0;
  if (none_in_service && head_ == nullptr)
    return false; // nothing due
  QEL_Event_Handler *const eh = event_handler_i();
  QEL_Reactor *const reactor = eh->reactor();
  // The socket stays readable at its end: without its read events the
  // reactor does not report it again and again.
  if (reactor == nullptr ||
      reactor->cancel_wakeup(eh, QEL_Event_Handler::READ_MASK) == -1)
    return false;
  // No message's end will ask the output upcall to look: asked now.
  if (none_in_service && schedule_output_i() == -1)
    return false;
  ZOTLIB_TRACE(3, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::hold_for_answers, the peer "
               "finished sending: %d messages in service, %u octets queued\n",
               static_cast<int>(id()), in_service_.load(),
               static_cast<unsigned>(queued_bytes()));
  return true;
}

void ZOT_Transport::close_when_answered() {
  bool asked = false;
  {
    QEL_Guard<QEL_Lock> guard(*handler_lock_);
    // A connection closing already needs nothing more.
    asked = guard.locked() && (!is_connected() || schedule_output_i() != -1);
  }
  // Without an output upcall to come, closed here.
  if (!asked)
    close_connection();
}

bool ZOT_Transport::all_answered() {
  if (!peer_finished_.load())
    return false;
  QEL_Guard<QEL_Lock> guard(*handler_lock_);
  return guard.locked() && head_ == nullptr && in_service_.load() == 0;
}
