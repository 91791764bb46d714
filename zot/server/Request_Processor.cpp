#include "zot/server/Request_Processor.h"

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/giop/GIOP_Locate_Request_Header.h"
#include "zot/giop/GIOP_Locate_Status_Msg.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/giop/GIOP_Message_Generator_Parser.h"
#include "zot/orb/Codeset_Manager.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Request_Dispatcher.h"
#include "zot/requests/Message_Sender.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/requests/ServerRequest.h"
#include "zot/server/Nested_Upcall_Bound.h"
#include "zot/transport/Transport.h"
#include "zot/types/Debug.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace {

const ZOT_Message_Semantics reply_semantics(ZOT_Message_Semantics::SEND_REPLY);

// The OMG's TRANSIENT minor code for a request discarded for want of
// resources: the client may send it again.
constexpr CORBA::ULong nested_upcall_refused = CORBA::OMGVMCID | 1;

// The request's code-set context to the ORB's code-set manager;
// negotiation is switched off when the ORB has none.
void negotiate_codesets(ZOT_ORB_Core *core, ZOT_ServerRequest &request) {
  if (core == nullptr || !core->orb_params()->negotiate_codesets())
    return;
  ZOT_Codeset_Manager *const manager = core->codeset_manager();
  if (manager == nullptr) {
    core->orb_params()->negotiate_codesets(false); // nothing to ask
    return;
  }
  manager->read_codeset_context(request);
  // The context may have chosen the connection's code sets just now.
  if (request.transport() != nullptr)
    request.transport()->assign_translators(request.incoming(),
                                            request.outgoing());
}

// A whole received request, up to the ORB's request dispatcher (looked up
// per request: it may be replaced while the ORB runs).
void dispatch(ZOT_ORB_Core *core, ZOT_ServerRequest &request,
              CORBA::Object_ptr &forward_to) {
  ZOT_Request_Dispatcher *const dispatcher =
      core != nullptr ? core->request_dispatcher() : nullptr;
  if (dispatcher == nullptr)
    throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
  dispatcher->dispatch(core, request, forward_to);
}

// The reply of a forwarded request; nothing is sent when its header or
// reference cannot be written (-1).
int send_forward_reply(ZOT_GIOP_Message_Base &messaging,
                       ZOT_Transport *transport, ZOT_ServerRequest &request,
                       CORBA::Object_ptr forward_to, ZOT_OutputCDR &output) {
  ZOT_Pluggable_Reply_Params_Base params;
  params.request_id_ = request.request_id();
  params.reply_status_ = ZOT_ServerRequest::forward_status(
      messaging.orb_core(), forward_to, request.request_service_context());
  params.service_context_notowned(&request.reply_service_info());
  // The reference is the body: aligned as one in GIOP 1.2.
  params.argument_flag_ = true;
  output.set_send_attributes(request.request_id(), nullptr, reply_semantics,
                             nullptr);
  // A header that could not be written would go out corrupt.
  if (messaging.generate_reply_header(output, params) == -1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) ERROR: Unable to write the forward "
                 "reply header.\n");
    return -1;
  }
  if (!(output << forward_to)) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) ERROR: Unable to marshal forward reference.\n");
    return -1;
  }
  output.set_more_fragments(false);
  if (ZOT::sender_of(transport)->send_message(output, nullptr, &request,
                                              reply_semantics, nullptr) == -1) {
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT: (%P|%t|%N|%l) %p: cannot send reply\n",
                 "ZOT_GIOP_Message_Base::process_request");
    return -1;
  }
  return 0;
}

int send_reply_exception(ZOT_GIOP_Message_Base &messaging,
                         ZOT_Transport *transport, ZOT_OutputCDR &output,
                         CORBA::ULong request_id,
                         IOP::ServiceContextList *svc_info,
                         const CORBA::Exception *ex) {
  ZOT_Pluggable_Reply_Params_Base params;
  params.request_id_ = request_id;
  params.service_context_notowned(svc_info);
  params.reply_status_ =
      dynamic_cast<const CORBA::SystemException *>(ex) != nullptr
          ? GIOP::SYSTEM_EXCEPTION
          : GIOP::USER_EXCEPTION;
  if (messaging.generate_exception_reply(output, params, *ex) == -1)
    return -1;
  output.set_more_fragments(false);
  return ZOT::sender_of(transport)->send_message(output, nullptr, nullptr,
                                                 reply_semantics, nullptr);
}

// A forward that cannot be written goes out as UNKNOWN_OBJECT.
int make_send_locate_reply(ZOT_GIOP_Message_Base &messaging,
                           ZOT_Transport *transport,
                           ZOT_GIOP_Locate_Request_Header &request,
                           ZOT_GIOP_Locate_Status_Msg &status_info,
                           ZOT_OutputCDR &output,
                           ZOT_GIOP_Message_Generator_Parser *parser) {
  const ZOT_GIOP_Message_Version version(parser->major_version(),
                                         parser->minor_version());
  bool written =
      messaging.write_protocol_header(GIOP::LocateReply, version, output) &&
      parser->write_locate_reply_mesg(output, request.request_id(),
                                      status_info);
  if (!written && status_info.status_ == GIOP::OBJECT_FORWARD) {
    // A forward whose reference cannot be written would go out cut short:
    // the client learns only that the object is not here.
    status_info.status_ = GIOP::UNKNOWN_OBJECT;
    status_info.forward_location(CORBA::Object::_nil());
    written =
        messaging.write_protocol_header(GIOP::LocateReply, version, output) &&
        parser->write_locate_reply_mesg(output, request.request_id(),
                                        status_info);
  }
  if (!written) {
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT: (%P|%t) %p: cannot write locate reply\n",
                 "ZOT_GIOP_Message_Base::make_send_locate_reply");
    return -1;
  }
  output.set_more_fragments(false);
  const int result = ZOT::sender_of(transport)->send_message(
      output, nullptr, nullptr, reply_semantics, nullptr);
  if (result == -1)
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT: (%P|%t) %p: cannot send reply\n",
                 "ZOT_GIOP_Message_Base::make_send_locate_reply");
  return result;
}

} // namespace

int ZOT_Request_Processor::process_request(
    ZOT_GIOP_Message_Base &messaging, ZOT_Transport *transport,
    ZOT_InputCDR &cdr, ZOT_OutputCDR &output,
    ZOT_GIOP_Message_Generator_Parser *parser) const {
  ZOT_ServerRequest request(&messaging, cdr, output, transport,
                            messaging.orb_core());
  // Until the header is read, nobody waits for an answer.
  CORBA::ULong request_id = 0;
  bool response_required = false;
  try {
    const int parsed = parser->parse_request_header(request);
    // The connection's input may go on in other threads from here on.
    if (transport != nullptr)
      transport->request_header_read();
    if (parsed != 0)
      return messaging.refuse_message(transport, "unreadable message");
    negotiate_codesets(orb_core_, request);
    request_id = request.request_id();
    response_required = request.response_expected();
    // Past the bound the servant does not run on top of the upcalls this
    // thread already holds: the client hears at once that it may retry,
    // and a oneway is dropped as any oneway that fails.
    const ZOT::Nested_Upcall_Bound upcall;
    if (!upcall.admitted()) {
      ZOTLIB_TRACE(0, LM_WARNING,
                   "ZOT (%P|%t) - Request_Processor::process_request, "
                   "request %u refused: %d upcalls deep with %zu octets of "
                   "stack left\n",
                   request_id, ZOT::Nested_Upcall_Bound::depth(),
                   ZOT::Nested_Upcall_Bound::stack_left());
      throw CORBA::TRANSIENT(nested_upcall_refused, CORBA::COMPLETED_NO);
    }
    CORBA::Object_var forward_to;
    dispatch(orb_core_, request, forward_to.out());
    if (CORBA::is_nil(forward_to.in()))
      return 0;
    return send_forward_reply(messaging, transport, request, forward_to.in(),
                              output);
  } catch (const CORBA::Exception &ex) {
    if (response_required) {
      const int result =
          send_reply_exception(messaging, transport, output, request_id,
                               &request.reply_service_info(), &ex);
      if (result == -1 && ZOT_debug_level > 0) {
        ZOTLIB_LOG(LM_ERROR, "ZOT: (%P|%t|%N|%l) %p: cannot send exception\n",
                   "process_connector_request ()");
        ex._zot_print_exception("ZOT_GIOP_Message_Base::process_request[1]");
      }
      return result;
    }
    if (ZOT_debug_level > 0) {
      ZOTLIB_LOG(LM_ERROR, "(%P|%t) exception thrown but client is not "
                           "waiting a response\n");
      ex._zot_print_exception("ZOT_GIOP_Message_Base::process_request[2]");
    }
    return 0;
  } catch (...) {
    // Whatever the servant raised that is not a CORBA exception reaches
    // the client as UNKNOWN: the operation may have run.
    if (response_required) {
      const CORBA::UNKNOWN unknown(
          ZOT::VMCID | ZOT::UNHANDLED_SERVER_EXCEPTION_LOCATION_CODE,
          CORBA::COMPLETED_MAYBE);
      if (send_reply_exception(messaging, transport, output, request_id,
                               &request.reply_service_info(), &unknown) == -1 &&
          ZOT_debug_level > 0) {
        ZOTLIB_LOG(LM_ERROR,
                   "ZOT (%P|%t) - ZOT_GIOP_Message_Base::process_request[3], "
                   "%p: cannot send exception\n",
                   "process_request ()");
        unknown._zot_print_exception(
            "ZOT_GIOP_Message_Base::process_request[3]");
      }
    } else {
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) exception thrown but client is not "
                   "waiting a response\n");
    }
    return 0;
  }
}

int ZOT_Request_Processor::process_locate_request(
    ZOT_GIOP_Message_Base &messaging, ZOT_Transport *transport,
    ZOT_InputCDR &input, ZOT_OutputCDR &output,
    ZOT_GIOP_Message_Generator_Parser *parser) const {
  ZOT_GIOP_Locate_Request_Header locate_request(input, messaging.orb_core());
  ZOT_GIOP_Locate_Status_Msg status_info;
  status_info.status_ = GIOP::UNKNOWN_OBJECT;
  try {
    // As for a Request: a header that cannot be read has no request id
    // that the client sent to answer.
    if (parser->parse_locate_header(locate_request) != 0)
      return messaging.refuse_message(transport, "unreadable message");
    ZOT::ObjectKey &key =
        const_cast<ZOT::ObjectKey &>(locate_request.profile().object_key());
    // Refers to the octets of the message.
    ZOT::ObjectKey tmp_key(key.length(), key.length(), key.get_buffer(), false);
    int parse_error = 0;
    ZOT_ServerRequest server_request(
        &messaging, locate_request.request_id(), true, true, tmp_key,
        "_non_existent", output, transport, messaging.orb_core(), parse_error);
    if (parse_error != 0)
      throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
    CORBA::Object_var forward_to;
    dispatch(orb_core_, server_request, forward_to.out());
    if (!CORBA::is_nil(forward_to.in())) {
      status_info.status_ = GIOP::OBJECT_FORWARD;
      status_info.forward_location(forward_to._retn());
      ZOTLIB_TRACE(0, LM_DEBUG,
                   "ZOT (%P|%t) - ZOT_GIOP_Message_Base::"
                   "process_locate_request, called: forwarding\n");
    } else if (server_request.reply_status() != GIOP::NO_EXCEPTION) {
      status_info.status_ = GIOP::UNKNOWN_OBJECT;
      ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - ZOT_GIOP_Message_Base::"
                           "process_locate_request, not here\n");
    } else {
      status_info.status_ = GIOP::OBJECT_HERE;
      ZOTLIB_TRACE(0, LM_DEBUG,
                   "ZOT (%P|%t) - ZOT_GIOP_Message_Base::"
                   "process_locate_request, found\n");
    }
  } catch (const CORBA::Exception &) {
    status_info.status_ = GIOP::UNKNOWN_OBJECT;
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_GIOP_Message_Base::"
                 "process_locate_request, CORBA exception raised\n");
  } catch (...) {
    status_info.status_ = GIOP::UNKNOWN_OBJECT;
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_GIOP_Message_Base::"
                 "process_locate_request, non-CORBA exception raised\n");
  }
  return make_send_locate_reply(messaging, transport, locate_request,
                                status_info, output, parser);
}
