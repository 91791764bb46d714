#include "zot/giop/GIOP_Message_Generator_Parser_12.h"

#include "zot/types/Debug.h"
#include "zot/giop/GIOP_Locate_Request_Header.h"
#include "zot/giop/GIOP_Locate_Status_Msg.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/cdr/InputCDR.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/requests/ServerRequest.h"
#include "zot/requests/Target_Specification.h"

namespace {

// The response flags octet of a 1.2 request for the operation's flags; -1
// for flags that have none.
int response_octet(CORBA::Octet flags) {
  switch (flags) {
  case 0:   // oneway, no sync scope
  case 1:   // sync with transport
  case 254: // oneway without response
    return 0;
  case 2: // sync with server
    return 1;
  case 3:   // sync with target
  case 255: // twoway
    return 3;
  default:
    return -1;
  }
}

// Unless the data has all been read, the next value starts on 8.
void align_body(ZOT_InputCDR &input) {
  // Octets that stop short of the boundary cannot hold a body: the failed
  // alignment leaves the stream failed, so that reading one fails, while a
  // message without a body is taken as it always was.
  if (input.length() != 0)
    (void)input.align_read(QEL_CDR::MAX_ALIGNMENT);
}

// A forward reference written aside, at the stream position it will have
// (after the request id and status), so that its octets can be appended
// as they are, or dropped when it cannot be written.
class Forward_Reference {
public:
  Forward_Reference(const ZOT_OutputCDR &output, CORBA::Object_ptr forward)
      : aside_(size_t{0}, output.byte_order()) {
    CORBA::Octet major = 1, minor = 2;
    output.get_version(major, minor);
    aside_.set_version(major, minor);
    // The status ends 4-aligned, 4 octets after where the stream is now.
    lead_ = (QEL_CDR::align_binary(output.current_alignment(), 4) + 4) %
            QEL_CDR::MAX_ALIGNMENT;
    static const CORBA::Octet zeros[QEL_CDR::MAX_ALIGNMENT] = {};
    written_ = aside_.write_octet_array(zeros, lead_) && (aside_ << forward) &&
               aside_.good_bit();
  }

  bool written() const { return written_; }

  bool append_to(ZOT_OutputCDR &output) const {
    size_t skip = lead_;
    const QEL_Message_Block *const last = aside_.current();
    for (const QEL_Message_Block *mb = aside_.begin(); mb != nullptr;
         mb = mb->cont()) {
      const size_t n = mb->length();
      const size_t from = skip < n ? skip : n;
      skip -= from;
      if (n > from &&
          !output.write_octet_array(
              reinterpret_cast<const CORBA::Octet *>(mb->rd_ptr() + from),
              static_cast<CORBA::ULong>(n - from)))
        return false;
      if (mb == last)
        break;
    }
    return true;
  }

private:
  ZOT_OutputCDR aside_;
  size_t lead_;
  bool written_;
};

} // namespace

bool ZOT_GIOP_Message_Generator_Parser_12::write_request_header(
    const ZOT_Operation_Details &details, ZOT_Target_Specification &spec,
    ZOT_OutputCDR &msg) {
  if (!(msg << details.request_id()))
    return false;
  const int response = response_octet(details.response_flags());
  if (response == -1)
    return false;
  const CORBA::Octet flags_and_reserved[4] = {
      static_cast<CORBA::Octet>(response), 0, 0, 0};
  if (!msg.write_octet_array(flags_and_reserved, 4) ||
      !marshall_target_spec(spec, msg) ||
      !msg.write_string(details.opname_len(), details.opname()) ||
      !(msg << details.request_service_context().service_info()))
    return false;
  // The body starts on 8, when there is one (the return value counts
  // among the arguments but is not sent).
  if (details.has_in_args() && details.args_num() > 1 &&
      msg.align_write(QEL_CDR::MAX_ALIGNMENT) == -1)
    return false;
  return msg.good_bit();
}

bool ZOT_GIOP_Message_Generator_Parser_12::write_locate_request_header(
    CORBA::ULong request_id, ZOT_Target_Specification &spec,
    ZOT_OutputCDR &msg) {
  return (msg << request_id) && marshall_target_spec(spec, msg) &&
         msg.good_bit();
}

bool ZOT_GIOP_Message_Generator_Parser_12::marshall_target_spec(
    ZOT_Target_Specification &spec, ZOT_OutputCDR &msg) {
  const CORBA::Short mode = static_cast<CORBA::Short>(spec.specifier());
  if (!(msg << mode))
    return false;
  switch (spec.specifier()) {
  case ZOT_Target_Specification::Key_Addr:
    if (const ZOT::ObjectKey *const key = spec.object_key())
      return msg << *key;
    break;
  case ZOT_Target_Specification::Profile_Addr:
    if (const IOP::TaggedProfile *const profile = spec.profile())
      return msg << *profile;
    break;
  case ZOT_Target_Specification::Reference_Addr: {
    CORBA::ULong index = 0;
    if (const IOP::IOR *const ior = spec.iop_ior(index))
      return (msg << index) && (msg << *ior);
    break;
  }
  default:
    break;
  }
  ZOTLIB_TRACE(0, LM_DEBUG, "(%N |%l) Unable to handle this request\n");
  return false;
}

bool ZOT_GIOP_Message_Generator_Parser_12::write_reply_header(
    ZOT_OutputCDR &output, ZOT_Pluggable_Reply_Params_Base &reply) {
  const IOP::ServiceContextList none;
  const IOP::ServiceContextList *const list = reply.service_context_notowned();
  if (!output.write_ulong(reply.request_id_) ||
      !output.write_ulong(reply.reply_status_) ||
      !(output << (list != nullptr ? *list : none)))
    return false;
  if (reply.argument_flag_ && output.align_write(QEL_CDR::MAX_ALIGNMENT) == -1)
    return false;
  return output.good_bit();
}

bool ZOT_GIOP_Message_Generator_Parser_12::write_locate_reply_mesg(
    ZOT_OutputCDR &output, CORBA::ULong request_id,
    ZOT_GIOP_Locate_Status_Msg &status) {
  if (!output.write_ulong(request_id))
    return false;
  const bool forward = status.status_ == GIOP::OBJECT_FORWARD ||
                       status.status_ == GIOP::OBJECT_FORWARD_PERM;
  if (!forward)
    return output.write_ulong(status.status_);
  const Forward_Reference reference(output, status.forward_location());
  if (!reference.written()) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t|%N|%l) write_locate_reply_mesg- "
                 "cannot marshal object reference\n");
    return output.write_ulong(GIOP::UNKNOWN_OBJECT);
  }
  return output.write_ulong(status.status_) && reference.append_to(output);
}

bool ZOT_GIOP_Message_Generator_Parser_12::write_fragment_header(
    ZOT_OutputCDR &cdr, CORBA::ULong request_id) {
  return cdr << request_id;
}

int ZOT_GIOP_Message_Generator_Parser_12::parse_request_header(
    ZOT_ServerRequest &request) {
  ZOT_InputCDR &input = *request.incoming();
  CORBA::ULong request_id = 0;
  bool ok = input >> request_id;
  request.request_id(request_id);
  CORBA::Octet flags = 0;
  ok = ok && (input >> flags);
  request.response_expected(flags != 0);
  request.sync_with_server(flags == 1);
  ok = ok && input.skip_bytes(3) &&
       request.profile().unmarshall_target_address(input) &&
       read_operation(input, request);
  // The contexts are read whatever happened before.
  if (!(input >> request.request_service_info())) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) parse_request_header, extracting context\n");
    return -1;
  }
  ZOT_GIOP_Message_Base *const messaging = request.messaging_object();
  if (request.request_service_info().length() != 0 && messaging != nullptr &&
      messaging->parts().process_service_contexts &&
      request.transport() != nullptr)
    messaging->parts().process_service_contexts(request);
  align_body(input);
  return ok ? 0 : -1;
}

int ZOT_GIOP_Message_Generator_Parser_12::parse_locate_header(
    ZOT_GIOP_Locate_Request_Header &header) {
  ZOT_InputCDR &input = header.incoming_stream();
  CORBA::ULong request_id = 0;
  const bool id_read = input >> request_id;
  header.request_id(request_id);
  if (!id_read || !header.profile().unmarshall_target_address(input))
    return -1;
  align_body(input);
  return 0;
}

int ZOT_GIOP_Message_Generator_Parser_12::parse_reply(
    ZOT_InputCDR &input, ZOT_Pluggable_Reply_Params &params) {
  if (ZOT_GIOP_Message_Generator_Parser::parse_reply(input, params) == -1)
    return -1;
  if (!(input >> params.svc_ctx())) {
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) parse_reply, extracting context\n");
    return -1;
  }
  align_body(input);
  return 0;
}
