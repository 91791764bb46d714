#ifndef ZOT_GIOP_MESSAGE_GENERATOR_PARSER_10_H
#define ZOT_GIOP_MESSAGE_GENERATOR_PARSER_10_H

// The headers of GIOP 1.0 (GIOP 1.1 uses the same layouts):
//
//   Request       service contexts, request id, response expected (octet),
//                 object key, operation, requesting principal
//   Reply         service contexts, request id, reply status
//   LocateRequest request id, object key
//   LocateReply   request id, locate status [, forward reference]
//
// There is no Fragment header and only the object key can name a target.

#include "zot/giop/GIOP_Message_Generator_Parser.h"

class ZOT_GIOP_Message_Generator_Parser_10
    : public ZOT_GIOP_Message_Generator_Parser {
public:
  bool write_request_header(const ZOT_Operation_Details &details,
                            ZOT_Target_Specification &spec,
                            ZOT_OutputCDR &msg) override;
  bool write_locate_request_header(CORBA::ULong request_id,
                                   ZOT_Target_Specification &spec,
                                   ZOT_OutputCDR &msg) override;
  // A reply to a dynamically dispatched request ends its contexts with
  // one that pads the body to a multiple of 8; an argument alignment of 4
  // raises CORBA::MARSHAL.
  bool write_reply_header(ZOT_OutputCDR &output,
                          ZOT_Pluggable_Reply_Params_Base &reply) override;
  bool write_locate_reply_mesg(ZOT_OutputCDR &output, CORBA::ULong request_id,
                               ZOT_GIOP_Locate_Status_Msg &status) override;
  // Writes nothing: false.
  bool write_fragment_header(ZOT_OutputCDR &cdr,
                             CORBA::ULong request_id) override;
  int parse_request_header(ZOT_ServerRequest &request) override;
  int parse_locate_header(ZOT_GIOP_Locate_Request_Header &header) override;
  int parse_reply(ZOT_InputCDR &input,
                  ZOT_Pluggable_Reply_Params &params) override;
  CORBA::Octet major_version() const override { return 1; }
  CORBA::Octet minor_version() const override { return 0; }
  size_t fragment_header_length() const override { return 0; }

private:
  bool write_dsi_contexts(ZOT_OutputCDR &output,
                          const ZOT_Pluggable_Reply_Params_Base &reply);
};

class ZOT_GIOP_Message_Generator_Parser_11
    : public ZOT_GIOP_Message_Generator_Parser_10 {
public:
  CORBA::Octet minor_version() const override { return 1; }
};

#endif // ZOT_GIOP_MESSAGE_GENERATOR_PARSER_10_H
