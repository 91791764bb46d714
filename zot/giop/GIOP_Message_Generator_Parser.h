#ifndef ZOT_GIOP_MESSAGE_GENERATOR_PARSER_H
#define ZOT_GIOP_MESSAGE_GENERATOR_PARSER_H

// Writes and reads the headers that follow the 12-octet GIOP header, one
// object per GIOP version: Request, Reply, LocateRequest, LocateReply and
// Fragment. Writers return false as soon as a write fails; readers return
// -1, leaving what they read so far in the request or the reply params.
// None raises (but see the dynamically dispatched reply of 1.0 and 1.1).

#include <cstddef>

#include "zot/types/Basic_Types.h"

class ZOT_GIOP_Locate_Request_Header;
class ZOT_GIOP_Locate_Status_Msg;
class ZOT_InputCDR;
class ZOT_Operation_Details;
class ZOT_OutputCDR;
class ZOT_Pluggable_Reply_Params;
class ZOT_Pluggable_Reply_Params_Base;
class ZOT_ServerRequest;
class ZOT_Target_Specification;

class ZOT_GIOP_Message_Generator_Parser {
public:
  virtual ~ZOT_GIOP_Message_Generator_Parser() = default;

  virtual bool write_request_header(const ZOT_Operation_Details &details,
                                    ZOT_Target_Specification &spec,
                                    ZOT_OutputCDR &msg) = 0;
  virtual bool write_locate_request_header(CORBA::ULong request_id,
                                           ZOT_Target_Specification &spec,
                                           ZOT_OutputCDR &msg) = 0;
  virtual bool write_reply_header(ZOT_OutputCDR &output,
                                  ZOT_Pluggable_Reply_Params_Base &reply) = 0;
  virtual bool write_locate_reply_mesg(ZOT_OutputCDR &output,
                                       CORBA::ULong request_id,
                                       ZOT_GIOP_Locate_Status_Msg &status) = 0;
  virtual bool write_fragment_header(ZOT_OutputCDR &cdr,
                                     CORBA::ULong request_id) = 0;
  virtual int parse_request_header(ZOT_ServerRequest &request) = 0;
  virtual int parse_locate_header(ZOT_GIOP_Locate_Request_Header &header) = 0;
  // The request id and the reply status; -1 also for a status GIOP does
  // not define (past NEEDS_ADDRESSING_MODE, in every version).
  virtual int parse_reply(ZOT_InputCDR &input,
                          ZOT_Pluggable_Reply_Params &params);
  // The request id and the locate status; -1 also for a status GIOP does
  // not define (past LOC_NEEDS_ADDRESSING_MODE, in every version).
  virtual int parse_locate_reply(ZOT_InputCDR &input,
                                 ZOT_Pluggable_Reply_Params &params);
  virtual CORBA::Octet major_version() const = 0;
  virtual CORBA::Octet minor_version() const = 0;
  // Whether listen points for bidirectional GIOP can go with a request.
  virtual bool is_ready_for_bidirectional() const;
  // The octets that follow the GIOP header of a Fragment.
  virtual size_t fragment_header_length() const = 0;

protected:
  // The operation name in place: a count that includes the terminating
  // zero, which must be the last octet. False for a count of 0, one past
  // the data or a name without its zero; the request is left alone then.
  static bool read_operation(ZOT_InputCDR &input, ZOT_ServerRequest &request);
};

#endif // ZOT_GIOP_MESSAGE_GENERATOR_PARSER_H
