#include "zot/invocation/Synch_Invocation.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "qel/Countdown_Time_T.h"
#include "qel/Guard_T.h"
#include "qel/Reactor.h"
#include "zot/invocation/Bind_Dispatcher_Guard.h"
#include "zot/orb/Client_Strategy_Factory.h"
#include "zot/types/Debug.h"
#include "zot/cdr/InputCDR.h"
#include "zot/invocation/Invocation_Retry_State.h"
#include "qel/OS_NS_sys_time.h"
#include "zot/transport/LF_Follower.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Time_Policy.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/orb/Service_Callbacks.h"
#include "zot/invocation/Stub.h"
#include "zot/invocation/Synch_Reply_Dispatcher.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Mux_Strategy.h"
#include "zot/types/UserException.h"
#include "zot/transport/Wait_Strategy.h"

namespace ZOT {
namespace {

typedef QEL_Countdown_Time_T<ORB_Time_Policy> Countdown;

// The kinds of system exception that may move a call to another profile.
struct Exception_Kind {
  const char *id;
  CORBA::ULong kind;
};
const Exception_Kind exception_kinds[] = {
    {"IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0", FOE_OBJECT_NOT_EXIST},
    {"IDL:omg.org/CORBA/COMM_FAILURE:1.0", FOE_COMM_FAILURE},
    {"IDL:omg.org/CORBA/TRANSIENT:1.0", FOE_TRANSIENT},
    {"IDL:omg.org/CORBA/INV_OBJREF:1.0", FOE_INV_OBJREF},
    {"IDL:omg.org/CORBA/OBJ_ADAPTER:1.0", 16},
    {"IDL:omg.org/CORBA/NO_RESPONSE:1.0", 32},
};

// A server asking for another addressing mode each time: there are three,
// so a third change in one call can only be a loop.
constexpr int max_addressing_mode_changes = 2;

CORBA::ULong kind_of(const char *id) {
  for (const Exception_Kind &k : exception_kinds)
    if (std::strcmp(k.id, id) == 0)
      return k.kind;
  return 0;
}

} // namespace

Synch_Twoway_Invocation::Synch_Twoway_Invocation(
    CORBA::Object_ptr target, Profile_Transport_Resolver &resolver,
    ZOT_Operation_Details &details, bool response_expected)
    : Remote_Invocation(target, resolver, details, response_expected) {}

template <class Body>
Invocation_Status Synch_Twoway_Invocation::with_interception(Body body) {
  Invocation_Status status = ZOT_INVOKE_START;
  try {
    status = body();
  } catch (CORBA::Exception &ex) {
    const PI_Reply_Status pi = handle_any_exception(&ex);
    if (pi == PI_LOCATION_FORWARD || pi == PI_TRANSPORT_RETRY)
      return ZOT_INVOKE_RESTART;
    if (pi == PI_SYSTEM_EXCEPTION || pi == PI_USER_EXCEPTION)
      throw;
  } catch (...) {
    const PI_Reply_Status pi = handle_all_exception();
    if (pi == PI_LOCATION_FORWARD || pi == PI_TRANSPORT_RETRY)
      return ZOT_INVOKE_RESTART;
    throw;
  }
  return status;
}

Invocation_Status
Synch_Twoway_Invocation::remote_twoway(QEL_Time_Value *max_wait_time) {
  Countdown countdown(max_wait_time);
  // The reply wakes the caller in the group its connection's wait strategy
  // waits in: the connection's, already at hand (the ORB core's lane,
  // looked up again, is the same one).
  ZOT_Transport *const transport = resolver_.transport();
  const ZOT_Synch_Reply_Dispatcher::Call call(
      orb_core(), details_.reply_service_info(),
      transport != nullptr ? transport->parts().leader_follower : nullptr);
  ZOT_Synch_Reply_Dispatcher *const rd = call.get();
  if (rd == nullptr) {
    errno = ENOMEM;
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
  Invocation_Status status = send_request_interception();
  if (status != ZOT_INVOKE_SUCCESS)
    return status;
  return with_interception([&] { return remote_twoway_i(*rd, max_wait_time); });
}

Invocation_Status
Synch_Twoway_Invocation::no_transport(const char *retry_text) {
  if (retry_state_ != nullptr &&
      retry_state_->forward_on_exception_increment(FOE_TRANSIENT)) {
    ZOTLIB_TRACE(0, LM_INFO, retry_text);
    retry_state_->next_profile_retry(*stub());
    (void)receive_other_interception();
    return ZOT_INVOKE_RESTART;
  }
  throw CORBA::TRANSIENT(0x4F4D0002, CORBA::COMPLETED_NO);
}

Invocation_Status
Synch_Twoway_Invocation::remote_twoway_i(ZOT_Synch_Reply_Dispatcher &rd,
                                         QEL_Time_Value *max_wait_time) {
  Countdown countdown(max_wait_time);
  ZOT_Transport *const transport = resolver_.transport();
  if (transport == nullptr)
    return no_transport("ZOT (%P|%t) - Synch_Twoway_Invocation::remote_twoway "
                        "retrying on TRANSIENT exception\n");
  const ZOT_Message_Semantics semantics(ZOT_Message_Semantics::SEND_TWOWAY);
  std::optional<ZOT_Bind_Dispatcher_Guard> bound;
  Invocation_Status status;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(transport->output_cdr_lock());
    if (!guard.locked())
      return ZOT_INVOKE_FAILURE;
    ZOT_OutputCDR &cdr = *transport->out_stream();
    cdr.set_send_attributes(details_.request_id(), stub(), semantics,
                            max_wait_time);
    status = write_request(cdr);
    if (status == ZOT_INVOKE_SUCCESS) {
      // Reachable by the reading thread before the request leaves.
      bound.emplace(details_.request_id(), &rd, transport->tms());
      if (bound->status() != 0) {
        transport->close_connection();
        throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
      }
      countdown.update();
      status = send_message(cdr, semantics, max_wait_time);
    }
  }
  if (status == ZOT_INVOKE_RESTART) {
    const Invocation_Status other = receive_other_interception();
    return other != ZOT_INVOKE_SUCCESS ? other : status;
  }
  if (status != ZOT_INVOKE_SUCCESS)
    return status;
  countdown.update();
  // Released here (its reply came before the send was done), the transport
  // may already be another caller's by the time this one has its reply:
  // released once only.
  const bool released_after_send = transport->idle_after_send();
  if (released_after_send)
    resolver_.transport_released();
  status = wait_for_reply(max_wait_time, rd, *bound);
  if (status == ZOT_INVOKE_SUCCESS && rd.successful())
    bound->dispatched();
  if (status == ZOT_INVOKE_RESTART) {
    const Invocation_Status other = receive_other_interception();
    return other != ZOT_INVOKE_SUCCESS ? other : status;
  }
  if (status != ZOT_INVOKE_SUCCESS)
    return status;
  status = check_reply_status(rd);
  if (!released_after_send && transport->idle_after_reply())
    resolver_.transport_released();
  if (status == ZOT_INVOKE_RESTART) {
    const Invocation_Status other = receive_other_interception();
    return other != ZOT_INVOKE_SUCCESS ? other : status;
  }
  if (status == ZOT_INVOKE_SUCCESS) {
    const Invocation_Status reply = receive_reply_interception();
    return reply != ZOT_INVOKE_SUCCESS ? reply : status;
  }
  return ZOT_INVOKE_FAILURE;
}

Invocation_Status
Synch_Twoway_Invocation::wait_for_reply(QEL_Time_Value *max_wait_time,
                                        ZOT_Synch_Reply_Dispatcher &rd,
                                        ZOT_Bind_Dispatcher_Guard &bd) {
  ZOT_Transport *const transport = resolver_.transport();
  int reply = -1;
  if (max_wait_time != nullptr && *max_wait_time == QEL_Time_Value::zero)
    errno = ETIME;
  else
    reply = transport->wait_strategy()->wait(max_wait_time, rd);
  const int error = errno;
  if (ZOT_debug_level > 0 && max_wait_time != nullptr)
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - Synch_Twoway_Invocation::wait_for_reply, "
               "timeout after recv is <%u> status <%d>\n",
               static_cast<unsigned>(max_wait_time->msec()), reply);
  if (reply != -1)
    return ZOT_INVOKE_SUCCESS;
  ZOTLIB_TRACE(3, LM_DEBUG,
               "ZOT (%P|%t) - Synch_Twoway_Invocation::"
               "wait_for_reply, recovering after an error\n");
  if (error == ETIME) {
    if (bd.unbind_dispatcher() == 0)
      throw CORBA::TIMEOUT(0x5A4F05BE, CORBA::COMPLETED_MAYBE);
    // Somebody else unbound the dispatcher: the reader that is handing it
    // its reply, or a closed connection telling every dispatcher. Which
    // one the event says, once it has been told; an event that timed out
    // itself is told nothing more, and is this call's time-out, not a
    // lost connection (which would close a connection others share).
    const Event_Outcome outcome = await_event(rd);
    if (outcome == Event_Outcome::REPLY)
      return ZOT_INVOKE_SUCCESS;
    if (outcome == Event_Outcome::TIMED_OUT)
      throw CORBA::TIMEOUT(0x5A4F05BE, CORBA::COMPLETED_MAYBE);
    errno = EPIPE;
    return connection_lost();
  }
  (void)bd.unbind_dispatcher();
  errno = error;
  return connection_lost();
}

Synch_Twoway_Invocation::Event_Outcome
Synch_Twoway_Invocation::await_event(ZOT_Synch_Reply_Dispatcher &rd) {
  // Whoever took the dispatcher tells its event under the leader/follower
  // lock and wakes the follower bound to it: this thread sleeps until then
  // (a generous second at most) instead of polling.
  ZOT_Leader_Follower &lf = rd.leader_follower() != nullptr
                                ? *rd.leader_follower()
                                : *orb_core()->leader_follower();
  ZOT_LF_Follower follower(lf);
  const QEL_Time_Value give_up = QEL_OS::gettimeofday() + QEL_Time_Value(1);
  QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
  const bool bound = rd.bind(&follower) == 0;
  Event_Outcome outcome = Event_Outcome::TIMED_OUT;
  for (;;) {
    if (rd.successful()) {
      outcome = Event_Outcome::REPLY;
      break;
    }
    if (rd.state() == ZOT_LF_Event::LFS_TIMEOUT)
      break;
    if (rd.error_detected()) {
      outcome = Event_Outcome::ERROR;
      break;
    }
    if (follower.wait(&give_up) == -1 && errno == ETIME)
      break;
  }
  if (bound)
    rd.unbind(&follower);
  return outcome;
}

Invocation_Status Synch_Twoway_Invocation::connection_lost() {
  ZOT_Transport *const transport = resolver_.transport();
  const int error = errno;
  // A connection that failed under a waiting call brings no more replies
  // to anyone. The request may have run, so trying the next profile is
  // only for a peer that closed the connection itself and only when the
  // retry policy asks for it; otherwise the failure is the caller's.
  transport->close_connection();
  if (retry_state_ != nullptr && transport->connection_closed_on_read() &&
      retry_state_->forward_on_reply_closed_increment()) {
    ZOTLIB_TRACE(4, LM_DEBUG,
                 "ZOT (%P|%t) - Synch_Twoway_Invocation::"
                 "wait_for_reply, forward profile on connection "
                 "closed\n");
    retry_state_->next_profile_retry(*stub());
    return ZOT_INVOKE_RESTART;
  }
  errno = error;
  try {
    return static_cast<Invocation_Status>(
        orb_core()->service_raise_comm_failure(request_service_context(),
                                               resolver_.profile()));
  } catch (...) {
    if (retry_state_ == nullptr ||
        !retry_state_->forward_on_exception_limit_used())
      stub()->reset_profiles();
    throw;
  }
}

Invocation_Status Synch_Twoway_Invocation::send_lost() {
  if (retry_state_ != nullptr &&
      retry_state_->forward_on_reply_closed_increment()) {
    retry_state_->next_profile_retry(*stub());
    return ZOT_INVOKE_RESTART;
  }
  return Remote_Invocation::send_lost();
}

Invocation_Status
Synch_Twoway_Invocation::check_reply_status(ZOT_Synch_Reply_Dispatcher &rd) {
  ZOT_InputCDR &cdr = rd.reply_cdr();
  resolver_.transport()->assign_translators(&cdr, nullptr);
  switch (rd.reply_status()) {
  case GIOP::NO_EXCEPTION:
    if (!details_.demarshal_args(cdr)) {
      invoke_status(ZOT_INVOKE_FAILURE);
      // The server ran the operation; only its results are lost.
      throw CORBA::MARSHAL(0, CORBA::COMPLETED_YES);
    }
    invoke_status(ZOT_INVOKE_SUCCESS);
    return ZOT_INVOKE_SUCCESS;
  case GIOP::USER_EXCEPTION:
    return handle_user_exception(cdr);
  case GIOP::SYSTEM_EXCEPTION:
    return handle_system_exception(cdr);
  case GIOP::LOCATION_FORWARD:
    return location_forward(cdr);
  case GIOP::LOCATION_FORWARD_PERM: {
    const Invocation_Status status = location_forward(cdr);
    ZOT_Service_Callbacks *const callback =
        orb_core()->fault_tolerance_service().service_callback();
    if (callback != nullptr && forwarded_reference() != nullptr &&
        callback->is_permanent_forward_condition(
            forwarded_reference(), details_.request_service_context())) {
      reply_status(GIOP::LOCATION_FORWARD_PERM);
      return status;
    }
    ZOTLIB_TRACE(3, LM_DEBUG,
                 "ZOT (%P|%t) - Synch_Twoway_Invocation::"
                 "check_reply_status: unexpected "
                 "LOCATION_FORWARD_PERM reply\n");
    invoke_status(ZOT_INVOKE_FAILURE);
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  }
  case GIOP::NEEDS_ADDRESSING_MODE:
    return change_addressing_mode(cdr, 0);
  }
  // The GIOP layer refuses a reply of any other status: the connection
  // that brought it closes under the call.
  invoke_status(ZOT_INVOKE_FAILURE);
  throw CORBA::INTERNAL(0, CORBA::COMPLETED_MAYBE);
}

Invocation_Status
Synch_Twoway_Invocation::change_addressing_mode(ZOT_InputCDR &cdr,
                                                CORBA::ULong unreadable_minor) {
  CORBA::Short mode = 0;
  if (!cdr.read_short(mode) || !cdr.good_bit()) {
    invoke_status(ZOT_INVOKE_FAILURE);
    throw CORBA::MARSHAL(unreadable_minor, CORBA::COMPLETED_MAYBE);
  }
  // Sending the request again in the form it had, or in one it cannot
  // have, would only bring the same answer, for ever; a server that asks
  // for yet another mode each time is cut short as well (there are three).
  ZOT_Profile *const profile = resolver_.profile();
  const bool sendable = mode >= GIOP::KeyAddr && mode <= GIOP::ReferenceAddr &&
                        !(profile->version() < ZOT_GIOP_Message_Version(1, 2));
  if (!sendable || mode == addressing_mode_ ||
      details_.count_addressing_mode_change() > max_addressing_mode_changes) {
    invoke_status(ZOT_INVOKE_FAILURE);
    throw CORBA::COMM_FAILURE(CORBA::SystemException::_zot_minor_code(
                                  RECV_REPLY_LOCATION_CODE, EPROTO),
                              CORBA::COMPLETED_NO);
  }
  profile->addressing_mode(mode);
  invoke_status(ZOT_INVOKE_RESTART);
  return ZOT_INVOKE_RESTART;
}

Invocation_Status Synch_Twoway_Invocation::location_forward(ZOT_InputCDR &cdr) {
  ZOTLIB_TRACE(3, LM_DEBUG,
               "ZOT (%P|%t) - Synch_Twoway_Invocation::"
               "location_forward being handled\n");
  CORBA::Object_ptr forward = nullptr;
  if (!(cdr >> forward)) {
    invoke_status(ZOT_INVOKE_FAILURE);
    throw CORBA::MARSHAL(0x5A4F0091, CORBA::COMPLETED_NO);
  }
  forwarded_reference(forward);
  reply_status(GIOP::LOCATION_FORWARD);
  invoke_status(ZOT_INVOKE_RESTART);
  return ZOT_INVOKE_RESTART;
}

Invocation_Status
Synch_Twoway_Invocation::handle_user_exception(ZOT_InputCDR &cdr) {
  ZOTLIB_TRACE(3, LM_DEBUG,
               "ZOT (%P|%t) - Synch_Twoway_Invocation::"
               "handle_user_exception\n");
  CORBA::String_var id;
  if (!cdr.read_string(id.out()) || !cdr.good_bit())
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_MAYBE);
  std::unique_ptr<CORBA::Exception> ex(details_.corba_exception(id.in()));
  ex->_zot_decode(cdr);
  ZOTLIB_TRACE(5, LM_DEBUG,
               "ZOT (%P|%t) - Synch_Twoway_Invocation::"
               "handle_user_exception - raising exception %C\n",
               id.in());
  invoke_status(ZOT_INVOKE_USER_EXCEPTION);
  ex->_raise();
  return ZOT_INVOKE_USER_EXCEPTION;
}

bool Synch_Twoway_Invocation::may_forward(CORBA::ULong kind,
                                          CORBA::ULong completion, bool &mark) {
  mark = false;
  if (completion == CORBA::COMPLETED_YES)
    return false;
  const ZOT_ORB_Parameters &params = *orb_core()->orb_params();
  const CORBA::ULong once = params.forward_once_flags();
  const bool first = !stub()->forwarded_on_exception();
  switch (kind) {
  case FOE_TRANSIENT:
  case FOE_COMM_FAILURE:
    if ((once & kind) == 0)
      return true;
    mark = first;
    return first;
  case FOE_OBJECT_NOT_EXIST:
    if (params.forward_invocation_on_object_not_exist())
      return true;
    mark = (once & kind) != 0 && first;
    return mark;
  case FOE_INV_OBJREF:
    mark = (once & kind) != 0 && first;
    return mark;
  case 16:
  case 32:
    return true;
  default:
    return false;
  }
}

Invocation_Status
Synch_Twoway_Invocation::handle_system_exception(ZOT_InputCDR &cdr) {
  ZOTLIB_TRACE(3, LM_DEBUG,
               "ZOT (%P|%t) - Synch_Twoway_Invocation::"
               "handle_system_exception\n");
  CORBA::String_var id;
  if (!cdr.read_string(id.out()) || !cdr.good_bit())
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_MAYBE);
  // The class of the id, UNKNOWN for an id of none, reads the rest; a
  // completion status none of the three raises UNKNOWN there, and no retry
  // is based on it.
  std::unique_ptr<CORBA::SystemException> ex(create_system_exception(id.in()));
  if (ex == nullptr)
    ex.reset(CORBA::UNKNOWN::_zot_create());
  if (ex == nullptr) {
    errno = ENOMEM;
    return ZOT_INVOKE_FAILURE;
  }
  try {
    ex->_zot_decode(cdr);
  } catch (const CORBA::MARSHAL &) {
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_MAYBE);
  }
  const CORBA::ULong completion = ex->completed();
  const CORBA::ULong kind = kind_of(id.in());

  bool forward = false;
  bool mark = false;
  if (retry_state_ != nullptr &&
      retry_state_->forward_on_exception_limit_used() &&
      completion == CORBA::COMPLETED_NO) {
    forward = retry_state_->forward_on_exception_increment(kind);
    if (forward)
      retry_state_->sleep_at_starting_profile(*stub());
  } else {
    forward = may_forward(kind, completion, mark);
  }

  if (forward) {
    ZOTLIB_TRACE(4, LM_DEBUG,
                 "ZOT (%P|%t) - Synch_Twoway_Invocation::"
                 "handle_system_exception, profile forwarding on "
                 "exception %C \n",
                 id.in());
    if (mark)
      stub()->forwarded_on_exception(true);
    const int status = orb_core()->service_raise_transient_failure(
        request_service_context(), resolver_.profile());
    if (status == ZOT_INVOKE_RESTART) {
      invoke_status(ZOT_INVOKE_RESTART);
      return ZOT_INVOKE_RESTART;
    }
    if (completion != CORBA::COMPLETED_MAYBE && stub()->next_profile_retry()) {
      invoke_status(ZOT_INVOKE_RESTART);
      return ZOT_INVOKE_RESTART;
    }
  }

  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - Synch_Twoway_Invocation::"
               "handle_system_exception, about to raise\n");
  invoke_status(ZOT_INVOKE_SYSTEM_EXCEPTION);
  ex->_raise();
  return ZOT_INVOKE_SYSTEM_EXCEPTION;
}

Synch_Oneway_Invocation::Synch_Oneway_Invocation(
    CORBA::Object_ptr target, Profile_Transport_Resolver &resolver,
    ZOT_Operation_Details &details)
    : Synch_Twoway_Invocation(target, resolver, details, false) {}

Invocation_Status
Synch_Oneway_Invocation::remote_oneway(QEL_Time_Value *max_wait_time) {
  const CORBA::Octet scope = details_.response_flags();
  // "server" and "target": the server replies and the call waits for it.
  if (scope == 2 || scope == 3)
    return remote_twoway(max_wait_time);
  const Invocation_Status status = send_request_interception();
  if (status != ZOT_INVOKE_SUCCESS)
    return status;
  return with_interception([&] { return send_oneway(max_wait_time); });
}

Invocation_Status
Synch_Oneway_Invocation::send_oneway(QEL_Time_Value *max_wait_time) {
  Countdown countdown(max_wait_time);
  ZOT_Transport *const transport = resolver_.transport();
  if (transport == nullptr)
    return no_transport("ZOT (%P|%t) - Synch_Oneway_Invocation::remote_oneway "
                        "retrying on TRANSIENT exception\n");
  const ZOT_Message_Semantics semantics(ZOT_Message_Semantics::SEND_ONEWAY);
  Invocation_Status status = ZOT_INVOKE_SUCCESS;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(transport->output_cdr_lock());
    if (!guard.locked())
      return ZOT_INVOKE_FAILURE;
    // Decided before anything is written: on a connection still being
    // made (a connect that did not block) the request waits in the queue,
    // and so do the fragments the marshalling sends (the transport queues
    // a oneway's message while it is not open).
    const bool connected = transport_connected();
    ZOT_OutputCDR &cdr = *transport->out_stream();
    cdr.set_send_attributes(details_.request_id(), stub(), semantics,
                            max_wait_time);
    status = write_request(cdr);
    countdown.update();
    if (status == ZOT_INVOKE_SUCCESS && connected) {
      status = send_message(cdr, semantics, max_wait_time);
      register_for_cleanup(*transport);
    } else if (status == ZOT_INVOKE_SUCCESS) {
      ZOTLIB_TRACE(4, LM_DEBUG,
                   "ZOT (%P|%t) - Synch_Oneway_Invocation::"
                   "remote_oneway, queueing message\n");
      if (transport->format_queue_message(cdr, max_wait_time, stub()) != 0)
        status = ZOT_INVOKE_FAILURE;
    }
  }
  const Invocation_Status other = receive_other_interception();
  return other != ZOT_INVOKE_SUCCESS ? other : status;
}

void Synch_Oneway_Invocation::register_for_cleanup(ZOT_Transport &transport) {
  ZOT_Wait_Strategy *const ws = transport.wait_strategy();
  ZOT_Client_Strategy_Factory *const factory = orb_core()->client_factory();
  if (ws->non_blocking() || factory == nullptr ||
      !factory->use_cleanup_options() || ws->is_registered())
    return;
  if (orb_core()->reactor()->register_handler(
          transport.event_handler_i(), QEL_Event_Handler::READ_MASK) == -1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Synch_Oneway_Invocation::remote_oneway "
                 "transport[%d] registration withreactor returned an error\n",
                 static_cast<int>(transport.id()));
    return;
  }
  ws->is_registered(true);
}

} // namespace ZOT
