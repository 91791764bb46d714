#include "zot/invocation/LocateRequest_Invocation.h"

#include <cerrno>
#include <memory>
#include <new>
#include <optional>

#include "qel/Countdown_Time_T.h"
#include "qel/Guard_T.h"
#include "zot/invocation/Bind_Dispatcher_Guard.h"
#include "zot/types/Debug.h"
#include "zot/standard/GIOP.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/ORB_Time_Policy.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/invocation/Synch_Reply_Dispatcher.h"
#include "zot/types/SystemException.h"
#include "zot/requests/Target_Specification.h"
#include "zot/transport/Transport.h"

namespace ZOT {
namespace {

typedef QEL_Countdown_Time_T<ORB_Time_Policy> Countdown;

// The attempt's reference on its reply dispatcher.
struct Drop_Dispatcher {
  void operator()(ZOT_Synch_Reply_Dispatcher *rd) const {
    ZOT_Reply_Dispatcher::intrusive_remove_ref(rd);
  }
};

} // namespace

First_Request_Guard::First_Request_Guard(ZOT_Transport &transport)
    : transport_(transport), first_request_(transport.first_request()) {}

First_Request_Guard::~First_Request_Guard() {
  transport_.first_request(first_request_);
}

LocateRequest_Invocation::LocateRequest_Invocation(
    CORBA::Object_ptr target, Profile_Transport_Resolver &resolver,
    ZOT_Operation_Details &details)
    : Synch_Twoway_Invocation(target, resolver, details, true) {}

LocateRequest_Invocation::~LocateRequest_Invocation() = default;

Invocation_Status
LocateRequest_Invocation::invoke(QEL_Time_Value *max_wait_time) {
  Countdown countdown(max_wait_time);
  std::unique_ptr<ZOT_Synch_Reply_Dispatcher, Drop_Dispatcher> rd(
      new (std::nothrow) ZOT_Synch_Reply_Dispatcher(
          orb_core(), details_.reply_service_info()));
  if (!rd) {
    errno = ENOMEM;
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
  rd->expect_locate_reply();
  ZOT_Transport *const transport = resolver_.transport();
  const ZOT_Message_Semantics semantics(ZOT_Message_Semantics::SEND_TWOWAY);
  std::optional<ZOT_Bind_Dispatcher_Guard> bound;
  Invocation_Status status;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(transport->output_cdr_lock());
    if (!guard.locked())
      return ZOT_INVOKE_FAILURE;
    // Whatever happens to the message, the next real request still finds
    // the flag as it was.
    const First_Request_Guard first(*transport);
    ZOT_OutputCDR &cdr = *transport->out_stream();
    cdr.set_send_attributes(details_.request_id(), stub(), semantics,
                            max_wait_time);
    // The id is final only under the output lock, where requests decide
    // a bidirectional connection's parity: bound before, a renewed id
    // would leave the old one bound and the reply unheard.
    take_connections_parity(cdr);
    ZOT_Target_Specification spec;
    init_target_spec(spec);
    if (transport->generate_locate_request(spec, details_, cdr) == -1)
      return cdr.fragment_send_error() != 0
                 ? send_failed(cdr.fragment_send_error(),
                               transport->first_request())
                 : ZOT_INVOKE_FAILURE;
    bound.emplace(details_.request_id(), rd.get(), transport->tms());
    if (bound->status() != 0) {
      transport->close_connection();
      throw CORBA::INTERNAL(0x5A4F0000, CORBA::COMPLETED_NO);
    }
    countdown.update();
    status = send_message(cdr, semantics, max_wait_time);
  }
  if (status != ZOT_INVOKE_SUCCESS)
    return status;
  countdown.update();
  if (transport->idle_after_send())
    resolver_.transport_released();
  status = wait_for_reply(max_wait_time, *rd, *bound);
  if (status != ZOT_INVOKE_SUCCESS)
    return status;
  if (rd->successful())
    bound->dispatched();
  status = check_reply(*rd);
  if (transport->idle_after_reply())
    resolver_.transport_released();
  return status;
}

Invocation_Status
LocateRequest_Invocation::check_reply(ZOT_Synch_Reply_Dispatcher &rd) {
  ZOT_InputCDR &cdr = rd.reply_cdr();
  resolver_.transport()->assign_translators(&cdr, nullptr);
  switch (rd.locate_reply_status()) {
  case GIOP::UNKNOWN_OBJECT:
    throw CORBA::OBJECT_NOT_EXIST(0x5A4F0000, CORBA::COMPLETED_YES);
  case GIOP::OBJECT_HERE:
    return ZOT_INVOKE_SUCCESS;
  case GIOP::OBJECT_FORWARD:
  case GIOP::OBJECT_FORWARD_PERM:
    // Both come back as LOCATION_FORWARD: a locate reply alone never
    // replaces the reference's profiles for good.
    return location_forward(cdr);
  case GIOP::LOC_SYSTEM_EXCEPTION: {
    // The exception is the server's trouble in answering, not the
    // object's: only its readability matters.
    CORBA::String_var id;
    if (!cdr.read_string(id.out()) || !cdr.good_bit())
      throw CORBA::MARSHAL(0x5A4F0000, CORBA::COMPLETED_MAYBE);
    throw CORBA::UNKNOWN(0x5A4F0000, CORBA::COMPLETED_YES);
  }
  case GIOP::LOC_NEEDS_ADDRESSING_MODE:
    return change_addressing_mode(cdr, 0x5A4F0000);
  }
  // The GIOP layer refuses a locate reply of any other status: the
  // connection that brought it closes under the request.
  throw CORBA::INTERNAL(0x5A4F0000, CORBA::COMPLETED_MAYBE);
}

} // namespace ZOT
