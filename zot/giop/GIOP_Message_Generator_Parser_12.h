#ifndef ZOT_GIOP_MESSAGE_GENERATOR_PARSER_12_H
#define ZOT_GIOP_MESSAGE_GENERATOR_PARSER_12_H

// The headers of GIOP 1.2:
//
//   Request       request id, response flags (octet), 3 reserved octets,
//                 target address, operation, service contexts, and padding
//                 to 8 when a body follows
//   Reply         request id, reply status, service contexts, padding to 8
//                 when a body follows
//   LocateRequest request id, target address
//   LocateReply   request id, locate status [, forward reference]
//   Fragment      request id
//
// A target address is a short discriminator: 0 an object key, 1 a tagged
// profile, 2 a profile index and a whole IOR.

#include "zot/giop/GIOP_Message_Generator_Parser.h"

class ZOT_GIOP_Message_Generator_Parser_12
    : public ZOT_GIOP_Message_Generator_Parser {
public:
  // Response flags 0, 1 and 254 travel as 0, 2 (sync with server) as 1,
  // 3 (sync with target) and 255 (twoway) as 3; others fail the writer.
  bool write_request_header(const ZOT_Operation_Details &details,
                            ZOT_Target_Specification &spec,
                            ZOT_OutputCDR &msg) override;
  bool write_locate_request_header(CORBA::ULong request_id,
                                   ZOT_Target_Specification &spec,
                                   ZOT_OutputCDR &msg) override;
  bool write_reply_header(ZOT_OutputCDR &output,
                          ZOT_Pluggable_Reply_Params_Base &reply) override;
  // A forward reference that cannot be written turns the reply into
  // UNKNOWN_OBJECT, which a client can act on, instead of a forward
  // without its reference.
  bool write_locate_reply_mesg(ZOT_OutputCDR &output, CORBA::ULong request_id,
                               ZOT_GIOP_Locate_Status_Msg &status) override;
  bool write_fragment_header(ZOT_OutputCDR &cdr,
                             CORBA::ULong request_id) override;
  int parse_request_header(ZOT_ServerRequest &request) override;
  int parse_locate_header(ZOT_GIOP_Locate_Request_Header &header) override;
  int parse_reply(ZOT_InputCDR &input,
                  ZOT_Pluggable_Reply_Params &params) override;
  CORBA::Octet major_version() const override { return 1; }
  CORBA::Octet minor_version() const override { return 2; }
  bool is_ready_for_bidirectional() const override { return true; }
  size_t fragment_header_length() const override { return 4; }

  // The target address of a request or locate request: the discriminator
  // of the target's addressing mode, then what that mode
  // names (which must be there).
  bool marshall_target_spec(ZOT_Target_Specification &spec, ZOT_OutputCDR &msg);
};

#endif // ZOT_GIOP_MESSAGE_GENERATOR_PARSER_12_H
