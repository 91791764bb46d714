#ifndef ZOT_GIOP_MESSAGE_BASE_H
#define ZOT_GIOP_MESSAGE_BASE_H

// The GIOP messaging object of one connection, and the only place where
// GIOP messages are framed: it writes the 12-octet header and the
// version's header of every request, locate request, reply, exception
// reply and fragment, and once the body is marshalled it fills in the
// flags and the size (format_message) just before the transport sends the
// octets. It owns the connection's fragmentation strategy and the output
// stream of the requests the connection originates, and prints the dump
// of messages sent and received.
//
// Every generate operation writes into the stream it is given, in that
// stream's GIOP version.
//
// Built so far: the sending half. Receiving (framing, fragments, request
// and reply processing) arrives with the transport's input path.

#include <cstddef>

#include "zot/GIOP.h"
#include "zot/GIOP_Message_Generator_Parser_Impl.h"
#include "zot/GIOP_Message_Version.h"
#include "zot/OutputCDR.h"

class ZOT_GIOP_Fragmentation_Strategy;
class ZOT_ORB_Core;
class ZOT_Operation_Details;
class ZOT_Pluggable_Reply_Params_Base;
class ZOT_ServerRequest;
class ZOT_Stub;
class ZOT_Target_Specification;
class ZOT_Transport;

namespace CORBA {
class Exception;
}

class ZOT_GIOP_Message_Base {
public:
  // The output stream gets a first block of `input_cdr_size` octets, the
  // host's byte order, the core's output allocators and memcpy trade-off,
  // the strategy the core makes for `transport`, and GIOP 1.2.
  ZOT_GIOP_Message_Base(ZOT_ORB_Core *orb_core, ZOT_Transport *transport,
                        size_t input_cdr_size);
  ~ZOT_GIOP_Message_Base();

  ZOT_GIOP_Message_Base(const ZOT_GIOP_Message_Base &) = delete;
  ZOT_GIOP_Message_Base &operator=(const ZOT_GIOP_Message_Base &) = delete;

  // The connection's GIOP version, once known.
  void init(CORBA::Octet major, CORBA::Octet minor);
  ZOT_OutputCDR &out_stream() { return out_stream_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }
  static size_t header_length() { return 12; }
  size_t fragment_header_length(const ZOT_GIOP_Message_Version &version);
  ZOT_GIOP_Fragmentation_Strategy *fragmentation_strategy() const {
    return fragmentation_strategy_;
  }

  // The header writer and reader of 1.0, 1.1 or 1.2; CORBA::INTERNAL
  // (minor 0, COMPLETED_NO) for any other version.
  ZOT_GIOP_Message_Generator_Parser *
  get_parser(const ZOT_GIOP_Message_Version &version);
  // True only for GIOP 1.2 streams.
  bool is_ready_for_bidirectional(const ZOT_OutputCDR &msg);

  // Starts a new message in `msg`: the stream is reset, then "GIOP", the
  // version, flags 0, the type and a size of 0 are written as one array
  // (without the fragmentation offer). The stream's good bit.
  bool write_protocol_header(GIOP::MsgType type,
                             const ZOT_GIOP_Message_Version &version,
                             ZOT_OutputCDR &msg);

  // Each: the 12-octet header, then the version's header. 0, or -1.
  int generate_request_header(ZOT_Operation_Details &details,
                              ZOT_Target_Specification &spec,
                              ZOT_OutputCDR &msg);
  int generate_locate_request_header(ZOT_Operation_Details &details,
                                     ZOT_Target_Specification &spec,
                                     ZOT_OutputCDR &msg);
  int generate_reply_header(ZOT_OutputCDR &cdr,
                            ZOT_Pluggable_Reply_Params_Base &params);
  // The reply header and the exception's CDR form; the reply status must
  // already say which kind. CORBA::BAD_PARAM passes on; another CORBA
  // exception while writing gives -1.
  int generate_exception_reply(ZOT_OutputCDR &cdr,
                               ZOT_Pluggable_Reply_Params_Base &params,
                               const CORBA::Exception &ex);
  // -1 at once, writing nothing, for GIOP 1.0 and 1.1.
  int generate_fragment_header(ZOT_OutputCDR &cdr, CORBA::ULong request_id);
  // Writes nothing: the locate reply is written whole elsewhere.
  int generate_locate_reply_header(ZOT_OutputCDR &cdr,
                                   ZOT_Pluggable_Reply_Params_Base &params);

  // Flags bit 0: the stream's byte order; bit 1 (not in GIOP 1.0): the
  // stream's more-fragments flag.
  void set_giop_flags(ZOT_OutputCDR &msg);
  // The flags, then the body size (total minus 12) in the stream's byte
  // order at offset 8. 0, or -1 when the stream holds no whole header.
  int format_message(ZOT_OutputCDR &msg, ZOT_Stub *stub,
                     ZOT_ServerRequest *request);

  // At debug level 10 and above: a line naming the message (label,
  // version, size, byte order, type, request id), then a hex dump when
  // LM_DEBUG is enabled.
  void dump_msg(const char *label, const unsigned char *ptr, size_t len);
  // The dump of a whole output stream (its blocks joined), labelled
  // "send". Always 0.
  int dump_consolidated_msg(ZOT_OutputCDR &stream);

private:
  ZOT_ORB_Core *orb_core_;
  ZOT_GIOP_Message_Generator_Parser_Impl tgen_;
  ZOT_GIOP_Fragmentation_Strategy *const fragmentation_strategy_;
  ZOT_OutputCDR out_stream_;
};

#endif // ZOT_GIOP_MESSAGE_BASE_H
