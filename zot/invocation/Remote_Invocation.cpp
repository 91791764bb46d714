#include "zot/invocation/Remote_Invocation.h"

#include <cerrno>

#include "zot/types/Debug.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/orb/Service_Context_Registry.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"
#include "zot/requests/Target_Specification.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Mux_Strategy.h"

namespace ZOT {

Remote_Invocation::Remote_Invocation(CORBA::Object_ptr target,
                                     Profile_Transport_Resolver &resolver,
                                     ZOT_Operation_Details &details,
                                     bool response_expected)
    : Invocation_Base(target, resolver.object(), resolver.stub(), details,
                      response_expected, true),
      resolver_(resolver) {}

void Remote_Invocation::generate_service_contexts(
    ZOT_Target_Specification &spec, ZOT_OutputCDR &cdr) {
  ZOT_Transport *const transport = resolver_.transport();
  orb_core()->service_context_registry().generate_service_context(
      stub(), *transport, details_, spec, cdr);
  take_connections_parity(cdr);
}

void Remote_Invocation::take_connections_parity(ZOT_OutputCDR &cdr) {
  ZOT_Transport *const transport = resolver_.transport();
  const int flag = transport->bidirectional_flag();
  const bool odd = (details_.request_id() & 1U) != 0;
  if ((flag == 1 && odd) || (flag == 0 && !odd))
    details_.request_id(transport->tms()->request_id());
  if (cdr.request_id() != details_.request_id())
    cdr.set_send_attributes(details_.request_id(), cdr.stub(),
                            cdr.message_semantics(), cdr.timeout());
}

void Remote_Invocation::init_target_spec(ZOT_Target_Specification &spec) {
  ZOT_Profile *const profile = resolver_.profile();
  switch (profile->addressing_mode()) {
  case ZOT_Target_Specification::Profile_Addr:
    if (const IOP::TaggedProfile *tagged = profile->create_tagged_profile()) {
      spec.target_specifier(*tagged);
      addressing_mode_ = ZOT_Target_Specification::Profile_Addr;
      return;
    }
    break;
  case ZOT_Target_Specification::Reference_Addr: {
    IOP::IOR *ior = nullptr;
    CORBA::ULong index = 0;
    if (stub()->create_ior_info(ior, index) == 0 && ior != nullptr) {
      spec.target_specifier(*ior, index);
      addressing_mode_ = ZOT_Target_Specification::Reference_Addr;
      return;
    }
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Remote_Invocation::init_target_spec, "
                 "Error in finding index for IOP::IOR\n");
    break;
  }
  default:
    break;
  }
  spec.target_specifier(profile->object_key());
}

Invocation_Status Remote_Invocation::write_request(ZOT_OutputCDR &cdr) {
  const bool first = resolver_.transport()->first_request();
  if (write_header(cdr) && marshal_data(cdr))
    return ZOT_INVOKE_SUCCESS;
  return send_failed(cdr.fragment_send_error(), first);
}

bool Remote_Invocation::failed_step(const ZOT_OutputCDR &cdr) {
  if (cdr.fragment_send_error() != 0)
    return false;
  throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
}

bool Remote_Invocation::write_header(ZOT_OutputCDR &cdr) {
  ZOT_Transport *const transport = resolver_.transport();
  transport->clear_translators(nullptr, &cdr);
  ZOT_Target_Specification spec;
  generate_service_contexts(spec, cdr);
  init_target_spec(spec);
  if (transport->generate_request_header(details_, spec, cdr) == -1)
    return failed_step(cdr);
  transport->assign_translators(nullptr, &cdr);
  return true;
}

bool Remote_Invocation::marshal_data(ZOT_OutputCDR &cdr) {
  // The arguments outlive the request's send: a twoway's caller waits
  // until it has gone out, and what is queued beyond the call (oneways,
  // a socket that stays full) is copied. Long arrays and strings go out
  // from the caller's memory then, not from a copy; but a connection that
  // sends from its mapped output allocator with sendfile wants every
  // octet in the mapped file.
  struct Refer_To_Arguments {
    Refer_To_Arguments(ZOT_OutputCDR &c, bool refer) : cdr(c) {
      cdr.refer_to_caller_arrays(refer);
    }
    ~Refer_To_Arguments() { cdr.refer_to_caller_arrays(false); }
    ZOT_OutputCDR &cdr;
  } refer(cdr, resolver_.transport()->parts().mmap_allocator == nullptr);
  return details_.marshal_args(cdr) || failed_step(cdr);
}

bool Remote_Invocation::transport_connected() const {
  // The flag is atomic, set with release after the connection is set up
  // and cleared before the transport closes, and closing takes no lock:
  // taking the handler lock to read it would add nothing but a lock pair
  // per call, since the connection may close right after either way.
  return resolver_.transport()->is_connected();
}

Invocation_Status
Remote_Invocation::send_message(ZOT_OutputCDR &cdr,
                                ZOT_Message_Semantics semantics,
                                QEL_Time_Value *max_wait_time) {
  ZOT_Transport *const transport = resolver_.transport();
  if (!transport_connected())
    throw CORBA::TRANSIENT(0x4F4D0002, CORBA::COMPLETED_NO);
  const bool first = transport->first_request();
  if (transport->send_request(stub(), orb_core(), cdr, semantics,
                              max_wait_time) == -1) {
    // A send without a time limit has none to run out of: an ETIME is one
    // that an earlier wait of this thread left, and the send failed for
    // another reason (the connection closed or was shut down under it).
    const int error =
        errno == ETIME && max_wait_time == nullptr ? ECONNRESET : errno;
    return send_failed(error, first);
  }
  stub()->set_valid_profile();
  return ZOT_INVOKE_SUCCESS;
}

Invocation_Status Remote_Invocation::send_failed(int error,
                                                 bool first_request) {
  if (error == ETIME)
    throw CORBA::TIMEOUT(0x5A4F053E, CORBA::COMPLETED_MAYBE);
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - Remote_Invocation::send_message, "
               "failure while sending message\n");
  // Cut off mid-message, the connection cannot frame another request: it
  // is closed. The request did not leave whole, so the call starts over
  // from the reference's own profiles (a forwarded location that could
  // not be written to may be gone for good).
  resolver_.transport()->close_connection();
  if (first_request) {
    errno = error;
    return send_lost();
  }
  stub()->reset_profiles();
  return ZOT_INVOKE_RESTART;
}

Invocation_Status Remote_Invocation::send_lost() {
  try {
    return static_cast<Invocation_Status>(
        orb_core()->service_raise_comm_failure(request_service_context(),
                                               resolver_.profile()));
  } catch (...) {
    stub()->reset_profiles();
    throw;
  }
}

} // namespace ZOT
