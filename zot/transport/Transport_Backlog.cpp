// The output backlog's hold on a connection's input: a peer that leaves
// its replies unread stops being read (see "the output backlog" in
// Transport.h).

#include "zot/transport/Transport.h"

#include "qel/Event_Handler.h"
#include "qel/Guard_T.h"
#include "qel/Lock.h"
#include "qel/Reactor.h"
#include "zot/transport/Queued_Message.h"
#include "zot/transport/Resume_Handle.h"
#include "zot/transport/Transport_Mux_Strategy.h"
#include "zot/types/Debug.h"

bool ZOT_Transport::pause_input_for_backlog(ZOT_Resume_Handle &rh) {
  // Only input the reactor dispatches stops: a connection's own thread
  // waits in its writes already, and a caller reading its own reply reads
  // on for it.
  if (!rh.reactor_upcall())
    return false;
  // The lock of the queue is never taken while leading the reactor.
  rh.end_lead();
  QEL_Guard<QEL_Lock> guard(*handler_lock_);
  if (!guard.locked())
    return false;
  const bool paused = input_paused_.load(std::memory_order_relaxed);
  const size_t queued = queued_bytes_.load(std::memory_order_relaxed);
  if (!paused && queued <= parts_.output_backlog_bound)
    return false; // taken down meanwhile
  if (awaits_reply()) {
    if (paused)
      resume_input_i();
    return false;
  }
  QEL_Event_Handler *const eh = event_handler_i();
  QEL_Reactor *const reactor = eh->reactor();
  // A handler the reactor no longer holds reads on: its connection
  // closes.
  if (reactor == nullptr ||
      reactor->cancel_wakeup(eh, QEL_Event_Handler::READ_MASK) == -1)
    return false;
  input_paused_.store(true, std::memory_order_relaxed);
  // Given back under the lock, which whoever restarts the input holds: it
  // finds the handle with the reactor, no longer this upcall's.
  rh.resume_handle();
  ZOTLIB_TRACE(3, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::pause_input_for_backlog, %u "
               "octets wait to go out: input stops\n",
               static_cast<int>(id()), static_cast<unsigned>(queued));
  return true;
}

bool ZOT_Transport::awaits_reply() const {
  return tms_ != nullptr && tms_->has_request();
}

void ZOT_Transport::resume_input_i() {
  input_paused_.store(false, std::memory_order_relaxed);
  QEL_Event_Handler *const eh = event_handler_i();
  QEL_Reactor *const reactor = eh->reactor();
  // A connection closing leaves the reactor anyway.
  if (reactor == nullptr || !is_connected())
    return;
  ZOTLIB_TRACE(3, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::resume_input_i, %u octets wait "
               "to go out: input goes on\n",
               static_cast<int>(id()),
               static_cast<unsigned>(queued_bytes_.load()));
  if (reactor->schedule_wakeup(eh, QEL_Event_Handler::READ_MASK) == -1)
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::resume_input_i, the reactor "
                 "refused read events - %m\n",
                 static_cast<int>(id()));
}

void ZOT_Transport::enqueue_i(ZOT_Queued_Message *message, bool back) {
  if (back)
    message->push_back(head_, tail_);
  else
    message->push_front(head_, tail_);
  message->counted(message->footprint());
  count_queued_i(message->counted(), 0);
}

void ZOT_Transport::dequeue_i(ZOT_Queued_Message *message) {
  if (message->prev() == nullptr && head_ != message)
    return; // not queued (any more)
  message->remove_from_list(head_, tail_);
  count_queued_i(0, message->counted());
}
