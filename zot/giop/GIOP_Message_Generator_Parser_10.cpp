/*
 * Writes and reads the headers of GIOP 1.0, which the 1.1 class inherits. Writers and parsers must
 * agree on the field order, since nothing in the stream marks where a field begins. A reply to a
 * dynamically dispatched request gets its contexts from write_dsi_contexts, other replies get the
 * list as it is. A writer that returns false may have left part of a header in the stream, so the
 * caller must not send it.
 */
#include "zot/giop/GIOP_Message_Generator_Parser_10.h"

#include "zot/types/Debug.h"
#include "zot/giop/GIOP_Locate_Request_Header.h"
#include "zot/giop/GIOP_Locate_Status_Msg.h"
#include "zot/cdr/InputCDR.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"
#include "zot/requests/Target_Specification.h"

namespace {

// The context that pads the reply of a dynamically dispatched request.
const IOP::ServiceId alignment_context_id = 0x5A4F5400;

// A twoway call is the only one whose 1.0 request expects a response.
const CORBA::Octet twoway_flags = 255;

void unable_to_handle() {
  ZOTLIB_TRACE(0, LM_ERROR, "(%N |%l) Unable to handle this request\n");
}

} // namespace

bool ZOT_GIOP_Message_Generator_Parser_10::write_request_header(
    const ZOT_Operation_Details &details, ZOT_Target_Specification &spec,
    ZOT_OutputCDR &msg) {
  if (!(msg << details.request_service_context().service_info()) ||
      !(msg << details.request_id()))
    return false;
  const CORBA::Octet response =
      details.response_flags() == twoway_flags ? 1 : 0;
  if (!msg.write_octet(response))
    return false;
  const ZOT::ObjectKey *const key = spec.object_key();
  // The contexts, the request id and the response octet are already in msg when a missing key is
  // found.
  if (key == nullptr) {
    unable_to_handle();
    return false;
  }
  // Every later write counts too: a request whose tail failed would go
  // out corrupt.
  const CORBA::OctetSeq no_principal;
  // The empty principal still has to be written: parse_request_header reads one after the
  // operation and fails without it.
  return (msg << *key) &&
         msg.write_string(details.opname_len(), details.opname()) &&
         (msg << no_principal) && msg.good_bit();
}

bool ZOT_GIOP_Message_Generator_Parser_10::write_locate_request_header(
    CORBA::ULong request_id, ZOT_Target_Specification &spec,
    ZOT_OutputCDR &msg) {
  const ZOT::ObjectKey *const key = spec.object_key();
  if (!(msg << request_id))
    return false;
  if (key == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR, "(%N | %l) Unable to handle this request\n");
    return false;
  }
  return (msg << *key) && msg.good_bit();
}

bool ZOT_GIOP_Message_Generator_Parser_10::write_dsi_contexts(
    ZOT_OutputCDR &output, const ZOT_Pluggable_Reply_Params_Base &reply) {
  const IOP::ServiceContextList *const list = reply.service_context_notowned();
  const CORBA::ULong n = list != nullptr ? list->length() : 0;
  // Starts at 1 for the alignment context written last. Both loops must skip the same entries: of
  // three contexts, one of them an old alignment context, two are copied and the count is 3.
  CORBA::ULong count = 1;
  for (CORBA::ULong i = 0; i < n; ++i)
    if ((*list)[i].context_id != alignment_context_id)
      ++count;
  if (!(output << count))
    return false;
  for (CORBA::ULong i = 0; i < n; ++i)
    if ((*list)[i].context_id != alignment_context_id &&
        !(output << (*list)[i]))
      return false;
  // The request id and the status follow; the body then starts on a
  // multiple of 8 whatever the position is now.
  const size_t position = output.current_alignment();
  // With dsi_nvlist_align_ 0 and position 4, pad is 4: the context id takes octets 4 to 7, the pad
  // count 8 to 11, the zeros 12 to 15, the request id 16 to 19 and the status 20 to 23, so the
  // body starts at 24.
  CORBA::ULong pad = 0;
  if (reply.dsi_nvlist_align_ == 0)
    pad = position >= 1 && position <= 4 ? 4 : 0;
  else if (reply.dsi_nvlist_align_ == 4)
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
  else
    pad = position > 4 ? 4 : 0;
  if (!(output << alignment_context_id) || !(output << pad))
    return false;
  static const CORBA::Octet zeros[4] = {0, 0, 0, 0};
  // The count and these octets together form the context's data; pad must not exceed the size of
  // zeros.
  return output.write_octet_array(zeros, pad);
}

bool ZOT_GIOP_Message_Generator_Parser_10::write_reply_header(
    ZOT_OutputCDR &output, ZOT_Pluggable_Reply_Params_Base &reply) {
  if (reply.is_dsi_) {
    if (!write_dsi_contexts(output, reply))
      return false;
  } else {
    // Stands in for a null list, as the reader expects a context count in every reply.
    const IOP::ServiceContextList none;
    const IOP::ServiceContextList *const list =
        reply.service_context_notowned();
    if (!(output << (list != nullptr ? *list : none)))
      return false;
  }
  return output.write_ulong(reply.request_id_) &&
         output.write_ulong(reply.reply_status_) && output.good_bit();
}

bool ZOT_GIOP_Message_Generator_Parser_10::write_locate_reply_mesg(
    ZOT_OutputCDR &output, CORBA::ULong request_id,
    ZOT_GIOP_Locate_Status_Msg &status) {
  if (!output.write_ulong(request_id) || !output.write_ulong(status.status_))
    return false;
  if (status.status_ != GIOP::OBJECT_FORWARD)
    return output.good_bit();
  // The OBJECT_FORWARD status is already in the output, so a reference that cannot be written
  // fails the whole message.
  if (!(output << status.forward_location())) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t|%N|%l) write_locate_reply_mesg- "
                 "cannot marshal object reference\n");
    return false;
  }
  return output.good_bit();
}

bool ZOT_GIOP_Message_Generator_Parser_10::write_fragment_header(
    ZOT_OutputCDR &, CORBA::ULong) {
  return false;
}

int ZOT_GIOP_Message_Generator_Parser_10::parse_request_header(
    ZOT_ServerRequest &request) {
  ZOT_InputCDR &input = *request.incoming();
  if (!(input >> request.request_service_info()))
    return -1;
  CORBA::ULong request_id = 0;
  if (!(input >> request_id))
    return -1;
  request.request_id(request_id);
  CORBA::Octet response = 0;
  if (!(input >> response))
    return -1;
  // Any non-zero octet asks for a response; it cannot ask for synchronisation with the server, so
  // that is cleared.
  request.response_expected(response != 0);
  request.sync_with_server(false);
  if (!request.profile().unmarshall_object_key(input))
    return -1;
  if (!read_operation(input, request))
    return -1;
  // Must be consumed even when empty, because the arguments follow it directly, without the
  // alignment to 8 that 1.2 does.
  CORBA::OctetSeq principal;
  if (!(input >> principal))
    return -1;
  request.requesting_principal(principal);
  return input.good_bit() ? 0 : -1;
}

int ZOT_GIOP_Message_Generator_Parser_10::parse_locate_header(
    ZOT_GIOP_Locate_Request_Header &header) {
  ZOT_InputCDR &input = header.incoming_stream();
  CORBA::ULong request_id = 0;
  const bool id_read = input >> request_id;
  // Stored before the result is tested, so the header keeps the id when the key cannot be read.
  header.request_id(request_id);
  if (!id_read || !header.profile().unmarshall_object_key(input))
    return -1;
  return 0;
}

int ZOT_GIOP_Message_Generator_Parser_10::parse_reply(
    ZOT_InputCDR &input, ZOT_Pluggable_Reply_Params &params) {
  // The contexts precede the request id here but follow the status in 1.2; in the wrong order
  // their count would be taken for the id.
  if (!(input >> params.svc_ctx())) {
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) parse_reply, extracting context\n");
    return -1;
  }
  return ZOT_GIOP_Message_Generator_Parser::parse_reply(input, params);
}
