#include "zot/transport/Connection_Handler.h"

#include <cerrno>
#include <sys/socket.h>

#include "qel/Event_Handler.h"
#include "qel/Reactor.h"
#include "qel/SOCK.h"
#include "qel/Time_Value.h"
#include "zot/types/Debug.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/ORB_Core_Slots.h"
#include "zot/transport/Resume_Handle.h"
#include "zot/transport/Transport.h"

namespace {

int log_id(const ZOT_Transport *t) {
  return t != nullptr ? static_cast<int>(t->id()) : 0;
}

// A size of 0 leaves the buffer alone; a refusal is logged and accepted.
void set_buffer_size(QEL_SOCK &sock, int option, const char *name, int size) {
  if (size != 0 &&
      sock.set_option(SOL_SOCKET, option, &size, sizeof size) == -1)
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Connection_Handler::set_socket_option, setting "
                 "%C failed '%m'\n",
                 name);
}

} // namespace

ZOT_Connection_Handler::ZOT_Connection_Handler(ZOT_ORB_Core *orb_core)
    : orb_core_(orb_core) {
  // Nobody can wait on the event yet: no leader/follower lock is needed.
  state_changed_i(LFS_CONNECTION_WAIT);
}

void ZOT_Connection_Handler::transport(ZOT_Transport *transport) {
  transport_ = transport;
  if (transport != nullptr)
    transport->event_handler_i()->reference_counting_policy().value(
        QEL_Event_Handler::Reference_Counting_Policy::ENABLED);
}

size_t ZOT_Connection_Handler::transport_id() const {
  return transport_ != nullptr ? transport_->id() : 0;
}

ZOT_Leader_Follower *ZOT_Connection_Handler::leader_follower() const {
  return transport_ != nullptr ? transport_->parts().leader_follower : nullptr;
}

void ZOT_Connection_Handler::change_state(int new_state) {
  if (ZOT_Leader_Follower *const lf = leader_follower()) {
    state_changed(new_state, *lf);
  } else if (!is_state_final()) {
    // Without a leader/follower no thread waits through one.
    state_changed_i(new_state);
  }
}

bool ZOT_Connection_Handler::orb_has_shutdown() const {
  return orb_core_ != nullptr && ZOT::orb_has_shutdown(*orb_core_);
}

void ZOT_Connection_Handler::connection_pending(bool pending) {
  if (pending) {
    if (!connection_pending_.exchange(true) && transport_ != nullptr)
      transport_->add_reference();
  } else {
    drop_pending_reference();
  }
}

void ZOT_Connection_Handler::drop_pending_reference() {
  if (connection_pending_.exchange(false) && transport_ != nullptr)
    transport_->remove_reference();
}

int ZOT_Connection_Handler::shared_open() {
  drop_pending_reference();
  return 0;
}

int ZOT_Connection_Handler::close_handler(unsigned long) {
  if (closed_.exchange(true)) {
    // Closed already by the reactor's close: a connect left pending still
    // holds its transport reference, which only this close gives back.
    drop_pending_reference();
    return 0;
  }
  change_state(LFS_CONNECTION_CLOSED);
  drop_pending_reference();
  if (transport_ != nullptr)
    (void)transport_->purge_entry();
  return 0;
}

int ZOT_Connection_Handler::set_socket_option(QEL_SOCK &sock,
                                              int send_buffer_size,
                                              int receive_buffer_size) {
  set_buffer_size(sock, SO_SNDBUF, "SO_SNDBUF", send_buffer_size);
  set_buffer_size(sock, SO_RCVBUF, "SO_RCVBUF", receive_buffer_size);
  (void)sock.enable(QEL_IPC_SAP::CLOSE_ON_EXEC);
  return 0;
}

// Input and output

int ZOT_Connection_Handler::handle_input_eh(int h, QEL_Event_Handler *eh) {
  if (transport_ == nullptr)
    return -1; // nothing to read with
  ZOT_Wait_Strategy *const ws = transport_->wait_strategy();
  if (ws != nullptr && !ws->can_process_upcalls()) {
    ZOTLIB_TRACE(6, LM_DEBUG,
                 "ZOT (%P|%t) - Connection_Handler[%d]::handle_input_eh, not "
                 "going to handle_input on transport because upcalls "
                 "temporarily suspended on this thread\n",
                 log_id(transport_));
    ZOT_Resume_Handle(transport_->parts().reactor).end_lead();
    if (ws->defer_upcall(eh) == 0)
      return 0;
    ZOTLIB_TRACE(5, LM_ERROR,
                 "ZOT (%P|%t) - Connection_Handler[%d]::handle_input_eh, "
                 "Error deferring upcall handler[%d]\n",
                 log_id(transport_), eh->get_handle());
    return -1;
  }
  const int result = handle_input_internal(h, eh);
  if (result == -1) {
    close_connection();
    return 0;
  }
  return result;
}

int ZOT_Connection_Handler::handle_input_internal(int h,
                                                  QEL_Event_Handler *eh) {
  // The transport may be gone when the input has been processed.
  const int id = log_id(transport_);
  const int handle = eh->get_handle();
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Connection_Handler[%d]::handle_input_internal, "
               "handle = %d/%d\n",
               id, handle, h);
  ZOT_Resume_Handle rh(transport_->parts().reactor, handle);
  int result = 0;
  pre_io_hook(result);
  if (result != 0) {
    rh.resume_handle();
    (void)transport_->update_transport();
    return result;
  }
  result = transport_->handle_input(rh);
  // Whatever the input path left undone runs without the reactor's lead.
  rh.end_lead();
  // Marked used only now: the cache's lock is never taken while leading,
  // as its holder may wait, through a connection's lock, for the token. A
  // request marked it before its servant ran.
  if (result != -1 && !rh.was_marked_used())
    (void)transport_->update_transport();
  pos_io_hook(result);
  rh.handle_input_return_value_hook(result);
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Connection_Handler[%d]::handle_input_internal, "
               "handle = %d/%d, retval = %d\n",
               id, handle, h, result);
  if (result == 0 && rh.flag() == ZOT_Resume_Handle::RESUME_ON_EXIT)
    rh.resume_handle();
  return result;
}

int ZOT_Connection_Handler::handle_output_eh(int, QEL_Event_Handler *eh) {
  if (transport_ == nullptr)
    return -1;
  (void)transport_->update_transport();
  ZOT_Resume_Handle rh(transport_->parts().reactor, eh->get_handle());
  int result = 0;
  pre_io_hook(result);
  if (result != 0)
    return result;
  if (transport_->handle_output(ZOT::Transport::Drain_Constraints()) ==
      ZOT::Transport::Drain_Result::DRAIN_FAILED)
    result = -1;
  // A peer that finished sending has all it asked for: the connection
  // closes as after a failed write.
  else if (transport_->all_answered())
    result = -1;
  pos_io_hook(result);
  if (result == 0)
    rh.resume_handle();
  return result;
}

// Closing

void ZOT_Connection_Handler::remove_from_reactor(QEL_Event_Handler *eh) {
  const bool shutdown = orb_has_shutdown();
  QEL_Reactor *reactor = eh->reactor();
  if (reactor == nullptr && !shutdown)
    reactor = transport_->parts().reactor;
  if (reactor == nullptr)
    return;
  const int id = log_id(transport_);
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - Connection_Handler[%d]::close_connection_eh, "
               "removing from the reactor\n",
               id);
  const unsigned long mask =
      QEL_Event_Handler::ALL_EVENTS_MASK | QEL_Event_Handler::DONT_CALL;
  // After the shut-down the handle may be closed already: the id is the
  // handle the connection had when it opened.
  if (shutdown)
    reactor->remove_handler(id, mask);
  else
    reactor->remove_handler(eh, mask);
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - Connection_Handler[%d]::close_connection_eh, "
               "cancel all timers\n",
               id);
  reactor->cancel_timer(eh, 1);
}

int ZOT_Connection_Handler::close_connection_eh(QEL_Event_Handler *eh) {
  if (closed_.exchange(true))
    return 1;
  const int id = log_id(transport_);
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - Connection_Handler[%d]::close_connection_eh, "
               "purging entry from cache\n",
               eh->get_handle());
  // A handler whose transport was never made (its set-up failed) has
  // nothing to take apart: it only ends closed.
  if (transport_ != nullptr) {
    transport_->pre_close();
    ZOT_Wait_Strategy *const ws = transport_->wait_strategy();
    if (ws != nullptr && ws->is_registered()) {
      remove_from_reactor(eh);
      ws->is_registered(false);
    }
    // Only now: the notifications may run application code that invokes
    // again, which must not find this connection any more.
    transport_->send_connection_closed_notifications();
  }
  change_state(LFS_CONNECTION_CLOSED);
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - Connection_Handler[%d]::close_connection_eh "
               "end\n",
               id);
  return 1;
}

// A connection's own thread

bool ZOT_Connection_Handler::thread_per_connection_timeout(
    QEL_Time_Value &timeout) const {
  return orb_core_ != nullptr &&
         ZOT::thread_per_connection_timeout(*orb_core_, timeout);
}

int ZOT_Connection_Handler::svc_i() {
  if (transport_ == nullptr)
    return -1;
  ZOTLIB_TRACE(0, LM_DEBUG, "ZOT (%P|%t) - Connection_Handler::svc_i begin\n");
  QEL_Time_Value timeout;
  const bool use_timeout = thread_per_connection_timeout(timeout);
  QEL_Time_Value current = timeout;
  QEL_Time_Value *const max_wait_time = use_timeout ? &current : nullptr;
  ZOT_Resume_Handle rh;
  int result = 0;
  while (!orb_has_shutdown() && result >= 0) {
    (void)transport_->update_transport();
    result = transport_->handle_input(rh, max_wait_time);
    if (result == -1) {
      // A read that timed out only serves to look at the shut-down again.
      if (errno != ETIME)
        return -1;
      errno = 0;
      result = 0;
    }
    current = timeout;
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - Connection_Handler::svc_i - loop <%d> "
                 "shutdown = %d\n",
                 static_cast<int>(timeout.msec()), is_closed() ? 1 : 0);
    if (is_closed())
      return result;
  }
  ZOTLIB_TRACE(0, LM_DEBUG, "ZOT (%P|%t) - Connection_Handler::svc_i - end\n");
  return result;
}
