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
// Receiving: it cuts the bytes the transport read into messages
// (parse_next_message, extract_next_message, consolidate_node), keeps the
// fragments of a message until its last part arrives and joins them
// (consolidate_fragmented_message), and drops those of a cancelled request.
// No message larger than the ORB's maximum incoming message size is
// accepted, nor more fragment octets than that kept per connection.
//
// Processing (GIOP_Message_Base_Processing.cpp): a whole request gets its
// input and reply streams here, then goes to the server side's request
// processor, which dispatches and answers it; whole replies go to the
// connection's multiplexing strategy.
//
// What it needs of the ORB (allocators, settings, the fragmentation
// strategy, the compression library, the service-context registry, the
// request processor) it is given at construction, as a record of parts.

#include <cstddef>
#include <optional>

#include "zot/standard/GIOP.h"
#include "zot/giop/GIOP_Message_Generator_Parser_Impl.h"
#include "zot/giop/GIOP_Message_Version.h"
#include "zot/giop/GIOP_Parts.h"
#include "zot/giop/Incoming_Message_Stack.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"

class QEL_Data_Block;
class ZOT_GIOP_Fragmentation_Strategy;
class ZOT_ORB_Core;
class ZOT_Operation_Details;
class ZOT_Pluggable_Reply_Params;
class ZOT_Pluggable_Reply_Params_Base;
class ZOT_Queued_Data;
class ZOT_ServerRequest;
class ZOT_Stub;
class ZOT_Target_Specification;
class ZOT_Transport;

namespace CORBA {
class Exception;
} // namespace CORBA

class ZOT_GIOP_Message_Base {
public:
  // The output stream gets a first block of `input_cdr_size` octets, the
  // host's byte order, the parts' output allocators and memcpy trade-off,
  // the strategy they make for `transport`, and GIOP 1.2. The streams over
  // received messages and the server requests refer to `orb_core`.
  ZOT_GIOP_Message_Base(ZOT_ORB_Core *orb_core, ZOT_Transport *transport,
                        size_t input_cdr_size, const ZOT_GIOP_Parts &parts);
  virtual ~ZOT_GIOP_Message_Base();

  ZOT_GIOP_Message_Base(const ZOT_GIOP_Message_Base &) = delete;
  ZOT_GIOP_Message_Base &operator=(const ZOT_GIOP_Message_Base &) = delete;

  // The connection's GIOP version, once known.
  void init(CORBA::Octet major, CORBA::Octet minor);
  ZOT_OutputCDR &out_stream() { return out_stream_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }
  const ZOT_GIOP_Parts &parts() const { return parts_; }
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
  // order at offset 8. A request for `stub` or a reply to `request` is
  // first offered to the compression library ("ZIOP_Loader") when one is
  // loaded. 0, or -1 when the stream holds no whole header.
  int format_message(ZOT_OutputCDR &msg, ZOT_Stub *stub,
                     ZOT_ServerRequest *request);

  // At debug level 10 and above: a line naming the message (label,
  // version, size, byte order, type, request id), then a hex dump when
  // LM_DEBUG is enabled.
  void dump_msg(const char *label, const unsigned char *ptr, size_t len);
  // The dump of a whole output stream (its blocks joined), labelled
  // "send". Always 0.
  int dump_consolidated_msg(ZOT_OutputCDR &stream);

  // --- receiving ---

  // Frames the message at the start of `qd`'s block: 1 with the node's
  // state and missing data and `message_length` (header and body) set; 0
  // when the header is incomplete (missing data -1); -1 for a bad or too
  // large header.
  int parse_next_message(ZOT_Queued_Data &qd, size_t &message_length);
  // Cuts the next message out of `incoming` into a new node, advancing
  // `incoming` past what it took: 1 with a node for a whole header (its
  // missing data says what the body lacks); 0 with a 512-octet node and
  // missing data -1 for a part of a header, or with none when `incoming`
  // is empty; -1 for a bad header or no memory.
  int extract_next_message(QEL_Message_Block &incoming, ZOT_Queued_Data *&qd);
  // Moves octets from `incoming` into the incomplete `qd`: the rest of its
  // header (then as much of the body as is there), or the missing body
  // octets. 0, or -1 (nothing to move, a bad header, no memory).
  int consolidate_node(ZOT_Queued_Data *qd, QEL_Message_Block &incoming);
  // A node for a message of `size` octets (8 more for alignment); null.
  ZOT_Queued_Data *make_queued_data(size_t size);
  // Takes `qd` (a whole message that has more fragments or is one): 1 when
  // it waits for its last part, 0 with the joined message in `msg` (a last
  // Fragment that completes nothing comes back alone), -1 when refused
  // (then released with whatever was joined to it).
  int consolidate_fragmented_message(ZOT_Queued_Data *qd,
                                     ZOT_Queued_Data *&msg);
  // Drops the waiting fragments of the request a CancelRequest names.
  // 0, or -1 when its request id cannot be read.
  int discard_fragmented_message(const ZOT_Queued_Data *cancel_request);
  // The request id of a message, by version and type. 0, or -1.
  int parse_request_id(const ZOT_Queued_Data *qd,
                       CORBA::ULong &request_id) const;
  // Octets of the fragments waiting for their last part.
  size_t pending_fragment_octets() const { return pending_fragment_octets_; }
  size_t max_incoming_message_size() const {
    return max_incoming_message_size_;
  }

  // --- processing whole received messages ---

  // A Request or LocateRequest: its streams made, then handed to the
  // parts' request processor, which dispatches and answers it (unless no
  // response is expected). 0, or -1 when the connection should close.
  virtual int process_request_message(ZOT_Transport *transport,
                                      ZOT_Queued_Data *qd);
  // A Reply or LocateReply: its header read into `params`, whose
  // transport's multiplexing strategy then gets it. -1 for a header that
  // cannot be read, otherwise the strategy's result.
  virtual int process_reply_message(ZOT_Pluggable_Reply_Params &params,
                                    ZOT_Queued_Data *qd);

  // Sends the 12 octets of a MessageError. The send's result.
  int send_error(ZOT_Transport *transport);
  // A received message that cannot be parsed, or may not come on this
  // connection: sends a MessageError and gives -1, so that the connection
  // closes. `why` is for the log.
  int refuse_message(ZOT_Transport *transport, const char *why);
  // Sends a CloseConnection of `version`, then closes the connection, even
  // when the send failed.
  void send_close_connection(const ZOT_GIOP_Message_Version &version,
                             ZOT_Transport *transport);

private:
  // Offers the message to the compression library, when one is loaded
  // and a stub or a server request is given; false when the library left
  // it uncompressed (then it is already dumped).
  bool compress(ZOT_OutputCDR &msg, ZOT_Stub *stub, ZOT_ServerRequest *request);
  // The decompressed form of a compressed message: `db` the block holding
  // the header and the body, a reference the caller then owns. Without the
  // compression library: logged, false.
  bool decompress(QEL_Data_Block *&db, ZOT_Queued_Data &qd);
  // The stream over a received message's body (after its header), sharing
  // the message's block; dumped at debug level 10. 0, or -1.
  int prepare_input(ZOT_Queued_Data &qd, const ZOT_Transport *transport,
                    std::optional<ZOT_InputCDR> &input);
  // -1 (logged) for a message longer than the maximum.
  int check_message_size(size_t message_length) const;
  void push_fragment(ZOT_Queued_Data *qd);
  int pop_fragment(ZOT_Queued_Data *&qd);

  ZOT_ORB_Core *orb_core_;
  const ZOT_GIOP_Parts parts_;
  ZOT_GIOP_Message_Generator_Parser_Impl tgen_;
  ZOT_GIOP_Fragmentation_Strategy *const fragmentation_strategy_;
  ZOT_OutputCDR out_stream_;
  const size_t max_incoming_message_size_;
  ZOT::Incoming_Message_Stack fragment_stack_;
  size_t pending_fragment_octets_ = 0;
};

#endif // ZOT_GIOP_MESSAGE_BASE_H
