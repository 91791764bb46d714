/*
 * Writes and parses the framing of GIOP messages. Going out, a generate function puts the protocol
 * header and the version's own header into a stream, and once the body has been added
 * format_message fills in the flags and the size, left zero until then. Coming in,
 * extract_next_message cuts a message out of the input and consolidate_node completes a partial
 * one. Fragments wait on fragment_stack_ until the last one lets consolidate_fragmented_message
 * join them. pending_fragment_octets_ counts the octets on that stack, so the stack must be
 * changed through push_fragment and pop_fragment.
 */
#include "zot/giop/GIOP_Message_Base.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "qel/CDR_Base.h"
#include "qel/Message_Block.h"
#include "zot/types/Debug.h"
#include "zot/cdr/GIOP_Fragmentation_Strategy.h"
#include "zot/requests/Operation_Details.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/giop/Queued_Data.h"
#include "zot/types/SystemException.h"
#include "zot/giop/ZIOP_Adapter.h"

namespace {

// Offsets in the 12-octet GIOP header: magic at 0-3, version at 4 and 5, flags at 6, type at 7,
// body size at 8-11.
const size_t flags_offset = 6;
const size_t type_offset = 7;
const size_t size_offset = 8;

// The factory function is optional; without it the output stream is given a null strategy.
ZOT_GIOP_Fragmentation_Strategy *strategy_of(const ZOT_GIOP_Parts &parts,
                                             ZOT_Transport *transport) {
  return parts.make_fragmentation_strategy
             ? parts.make_fragmentation_strategy(transport)
             : nullptr;
}

// Indexed by the type octet of the header, so the order must stay that of the GIOP message types,
// Request 0 to Fragment 7.
const char *const message_names[] = {
    "Request",     "Reply",           "CancelRequest", "LocateRequest",
    "LocateReply", "CloseConnection", "MessageError",  "Fragment"};

// A 4-octet value at `p` in the given byte order (1: little-endian).
CORBA::ULong ulong_at(const unsigned char *p, int little_endian) {
  // Built octet by octet, so p needs no alignment and the host's order does not matter. The octets
  // 2C 01 00 00 read as little-endian, or 00 00 01 2C as big-endian, both give 300.
  if (little_endian)
    return CORBA::ULong{p[0]} | CORBA::ULong{p[1]} << 8 |
           CORBA::ULong{p[2]} << 16 | CORBA::ULong{p[3]} << 24;
  return CORBA::ULong{p[3]} | CORBA::ULong{p[2]} << 8 |
         CORBA::ULong{p[1]} << 16 | CORBA::ULong{p[0]} << 24;
}

} // namespace

// out_stream_ is built with fragmentation_strategy_, so the class has to declare the strategy
// first: members are initialised in order of declaration, not in the order written here. The
// stream starts out as GIOP 1.2 until init sets another version.
ZOT_GIOP_Message_Base::ZOT_GIOP_Message_Base(ZOT_ORB_Core *orb_core,
                                             ZOT_Transport *transport,
                                             size_t input_cdr_size,
                                             const ZOT_GIOP_Parts &parts)
    : orb_core_(orb_core), parts_(parts),
      fragmentation_strategy_(strategy_of(parts, transport)),
      out_stream_(nullptr, input_cdr_size, QEL_CDR::BYTE_ORDER_NATIVE,
                  parts.buffer_allocator, parts.dblock_allocator,
                  parts.msgblock_allocator, parts.cdr_tradeoff,
                  fragmentation_strategy_, 1, 2),
      max_incoming_message_size_(parts.max_incoming_message_size) {}

ZOT_GIOP_Message_Base::~ZOT_GIOP_Message_Base() {
  // The strategy made in the constructor belongs to this object.
  delete fragmentation_strategy_;
}

void ZOT_GIOP_Message_Base::init(CORBA::Octet major, CORBA::Octet minor) {
  out_stream_.set_version(major, minor);
}

size_t ZOT_GIOP_Message_Base::fragment_header_length(
    const ZOT_GIOP_Message_Version &version) {
  return get_parser(version)->fragment_header_length();
}

// The parser returned is a part of tgen_ and stays owned by this object. Versions other than 1.0,
// 1.1 and 1.2 raise INTERNAL, so callers get no null to check for.
ZOT_GIOP_Message_Generator_Parser *
ZOT_GIOP_Message_Base::get_parser(const ZOT_GIOP_Message_Version &version) {
  if (version.major_version() == 1) {
    switch (version.minor_version()) {
    case 0:
      return &tgen_.giop_10;
    case 1:
      return &tgen_.giop_11;
    case 2:
      return &tgen_.giop_12;
    default:
      break;
    }
  }
  throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
}

namespace {

// The version travels in the stream itself, so each header is written in the version its stream
// was set to.
ZOT_GIOP_Message_Version version_of(const ZOT_OutputCDR &msg) {
  CORBA::Octet major = 1, minor = 2;
  msg.get_version(major, minor);
  return ZOT_GIOP_Message_Version(major, minor);
}

} // namespace

bool ZOT_GIOP_Message_Base::is_ready_for_bidirectional(
    const ZOT_OutputCDR &msg) {
  return get_parser(version_of(msg))->is_ready_for_bidirectional();
}

// Drops whatever the stream held, so it must come before anything else of the message. Flags and
// size are written as 0 for set_giop_flags and format_message to fill in.
bool ZOT_GIOP_Message_Base::write_protocol_header(
    GIOP::MsgType type, const ZOT_GIOP_Message_Version &version,
    ZOT_OutputCDR &msg) {
  msg.reset();
  const CORBA::Octet header[12] = {'G',
                                   'I',
                                   'O',
                                   'P',
                                   version.major_version(),
                                   version.minor_version(),
                                   0,
                                   static_cast<CORBA::Octet>(type),
                                   0,
                                   0,
                                   0,
                                   0};
  return msg.write_octet_array(header, sizeof header) && msg.good_bit();
}

int ZOT_GIOP_Message_Base::generate_request_header(
    ZOT_Operation_Details &details, ZOT_Target_Specification &spec,
    ZOT_OutputCDR &msg) {
  const ZOT_GIOP_Message_Version version = version_of(msg);
  if (!write_protocol_header(GIOP::Request, version, msg)) {
    ZOTLIB_TRACE(0, LM_ERROR, "(%P|%t) Error in writing GIOP header\n");
    return -1;
  }
  if (!get_parser(version)->write_request_header(details, spec, msg)) {
    ZOTLIB_TRACE(0, LM_ERROR, "(%P|%t) Error in writing request header\n");
    return -1;
  }
  return 0;
}

int ZOT_GIOP_Message_Base::generate_locate_request_header(
    ZOT_Operation_Details &details, ZOT_Target_Specification &spec,
    ZOT_OutputCDR &msg) {
  const ZOT_GIOP_Message_Version version = version_of(msg);
  // An unknown version raises before anything is written.
  ZOT_GIOP_Message_Generator_Parser *const parser = get_parser(version);
  if (!write_protocol_header(GIOP::LocateRequest, version, msg)) {
    ZOTLIB_TRACE(0, LM_ERROR, "(%P|%t) Error in writing GIOP header\n");
    return -1;
  }
  // Of the operation details a locate request needs just the request id.
  if (!parser->write_locate_request_header(details.request_id(), spec, msg)) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "(%P|%t) Error in writing locate request header\n");
    return -1;
  }
  return 0;
}

int ZOT_GIOP_Message_Base::generate_reply_header(
    ZOT_OutputCDR &cdr, ZOT_Pluggable_Reply_Params_Base &params) {
  const ZOT_GIOP_Message_Version version = version_of(cdr);
  if (!write_protocol_header(GIOP::Reply, version, cdr)) {
    ZOTLIB_TRACE(0, LM_ERROR, "(%P|%t) Error in writing GIOP header\n");
    return -1;
  }
  // The parser lookup is inside the try block, so here an unsupported version is reported as -1,
  // whereas the request functions let INTERNAL through.
  try {
    if (!get_parser(version)->write_reply_header(cdr, params)) {
      ZOTLIB_TRACE(4, LM_ERROR, "(%P|%t) Error in writing reply header\n");
      return -1;
    }
  } catch (const CORBA::Exception &ex) {
    if (ZOT_debug_level > 4)
      ex._zot_print_exception("ZOT_GIOP_Message_Base::generate_reply_header");
    return -1;
  }
  return 0;
}

int ZOT_GIOP_Message_Base::generate_exception_reply(
    ZOT_OutputCDR &cdr, ZOT_Pluggable_Reply_Params_Base &params,
    const CORBA::Exception &ex) {
  try {
    generate_reply_header(cdr, params);
    ex._zot_encode(cdr);
  } catch (const CORBA::BAD_PARAM &) {
    throw;
  } catch (const CORBA::Exception &) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "(%P|%t|%N|%l) cannot marshal exception, "
                 "generate_exception_reply ()\n");
    return -1;
  }
  return 0;
}

int ZOT_GIOP_Message_Base::generate_fragment_header(ZOT_OutputCDR &cdr,
                                                    CORBA::ULong request_id) {
  const ZOT_GIOP_Message_Version version = version_of(cdr);
  // Versions 1.0 and 1.1 are refused before the stream is touched.
  if (version.major_version() == 1 && version.minor_version() < 2)
    return -1;
  if (!write_protocol_header(GIOP::Fragment, version, cdr) ||
      !get_parser(version)->write_fragment_header(cdr, request_id)) {
    ZOTLIB_TRACE(0, LM_ERROR, "(%P|%t) Error in writing GIOP header\n");
    return -1;
  }
  return 0;
}

int ZOT_GIOP_Message_Base::generate_locate_reply_header(
    ZOT_OutputCDR &, ZOT_Pluggable_Reply_Params_Base &) {
  return 0;
}

// Adds bits to the flags octet and clears none, relying on the 0 that write_protocol_header left
// there. A little-endian 1.2 message with more fragments to come gets 0x03, a big-endian last one
// 0x00.
void ZOT_GIOP_Message_Base::set_giop_flags(ZOT_OutputCDR &msg) {
  const QEL_Message_Block *const first = msg.begin();
  if (first->length() < header_length())
    return;
  char *const header = first->rd_ptr();
  CORBA::Octet flags = static_cast<CORBA::Octet>(header[flags_offset]);
  if (msg.byte_order() == QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN)
    flags |= 0x01;
  const CORBA::Octet major = static_cast<CORBA::Octet>(header[4]);
  const CORBA::Octet minor = static_cast<CORBA::Octet>(header[5]);
  // Version 1.0 has no fragments, so bit 1 stays clear for it.
  if ((major > 1 || minor != 0) && msg.more_fragments())
    flags |= 0x02;
  header[flags_offset] = static_cast<char>(flags);
}

// Returns whether format_message should still dump the message: true when no compression was tried
// or when it succeeded, false when the adapter left the message alone, since that form was dumped
// before the attempt. A stub marks the message as a request; otherwise the server request marks it
// as a reply.
bool ZOT_GIOP_Message_Base::compress(ZOT_OutputCDR &msg, ZOT_Stub *stub,
                                     ZOT_ServerRequest *request) {
  ZOT_ZIOP_Adapter *const ziop = parts_.compression && orb_core_ != nullptr &&
                                         (stub != nullptr || request != nullptr)
                                     ? parts_.compression()
                                     : nullptr;
  if (ziop == nullptr)
    return true;
  if (ZOT_debug_level > 9)
    dump_consolidated_msg(msg);
  const bool compressed = stub != nullptr
                              ? ziop->compress_request(msg, *stub)
                              : ziop->compress_reply(msg, *orb_core_, *request);
  if (!compressed)
    ZOTLIB_TRACE(9, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_GIOP_Message_Base::format_message, "
                 "GIOP message not compressed\n");
  return compressed;
}

int ZOT_GIOP_Message_Base::format_message(ZOT_OutputCDR &msg, ZOT_Stub *stub,
                                          ZOT_ServerRequest *request) {
  // The header sits at the start of the first block.
  if (msg.begin()->length() < header_length())
    return -1;
  // Goes before compress, so that the adapter is handed a message whose flags already give the
  // byte order.
  set_giop_flags(msg);
  // A message the compression library left as it was has been dumped.
  const bool dump = compress(msg, stub, request);
  // Taken after compress, which may have changed the length.
  const size_t total = msg.total_length();
  const CORBA::ULong body = static_cast<CORBA::ULong>(total - header_length());
  // The size in the order flags bit 0 gives: the stream's.
  unsigned char size[4];
  // The size leaves out the 12 header octets. A message of 112 octets has body 100, stored as 64
  // 00 00 00 (hex) in little-endian order and 00 00 00 64 in big-endian order.
  for (size_t i = 0; i < 4; ++i) {
    const size_t shift =
        8 * (msg.byte_order() == QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN ? i : 3 - i);
    size[i] = static_cast<unsigned char>(body >> shift);
  }
  std::memcpy(msg.begin()->rd_ptr() + size_offset, size, 4);
  if (dump && ZOT_debug_level > 9)
    dump_consolidated_msg(msg);
  return 0;
}

// Serves diagnostics alone, so it returns 0 even when the copy cannot be made.
int ZOT_GIOP_Message_Base::dump_consolidated_msg(ZOT_OutputCDR &stream) {
  const QEL_Message_Block *const first = stream.begin();
  const size_t total = stream.total_length();
  // With everything in the first block the message is already contiguous and needs no copy.
  if (stream.current() == first) {
    dump_msg("send", reinterpret_cast<const unsigned char *>(first->rd_ptr()),
             total);
    return 0;
  }
  // The extra octets make up for those mb_align may skip to reach an aligned start.
  QEL_Message_Block *const joined =
      new (std::nothrow) QEL_Message_Block(total + QEL_CDR::MAX_ALIGNMENT);
  if (joined == nullptr || joined->data_block() == nullptr) {
    QEL_Message_Block::release(joined);
    errno = ENOMEM;
    return 0;
  }
  QEL_CDR::mb_align(joined);
  if (QEL_CDR::consolidate(joined, first) == 0)
    dump_msg("send", reinterpret_cast<const unsigned char *>(joined->rd_ptr()),
             total);
  joined->release();
  return 0;
}

// Expects the whole message contiguous at ptr, header included, and prints nothing below debug
// level 10.
void ZOT_GIOP_Message_Base::dump_msg(const char *label,
                                     const unsigned char *ptr, size_t len) {
  if (ZOT_debug_level < 10 || ptr == nullptr || len < header_length())
    return;
  const CORBA::Octet type = ptr[type_offset];
  const char *const name = type < sizeof message_names / sizeof *message_names
                               ? message_names[type]
                               : "UNKNOWN MESSAGE";
  const int little_endian = ptr[flags_offset] & 0x01;
  const bool early = ptr[4] == 1 && ptr[5] < 2;
  size_t id_offset = 0;
  // Offset 12 is the first word of the body. In an early Request or Reply the service-context
  // count stands there, and 16 is the word after it, which holds the id when the list is empty.
  if (type == GIOP::Request || type == GIOP::Reply || type == GIOP::Fragment)
    id_offset = early ? 16 : 12;
  else if (type == GIOP::CancelRequest || type == GIOP::LocateRequest ||
           type == GIOP::LocateReply)
    id_offset = 12;
  // A message too short for its request id shows 0.
  const CORBA::ULong request_id = id_offset != 0 && len >= id_offset + 4
                                      ? ulong_at(ptr + id_offset, little_endian)
                                      : 0;
  static const char digits[] = "0123456789ABCD";
  // The size includes the terminating zero, hence the - 1; version numbers beyond the table print
  // as '?'.
  const char major = ptr[4] < sizeof digits - 1 ? digits[ptr[4]] : '?';
  const char minor = ptr[5] < sizeof digits - 1 ? digits[ptr[5]] : '?';
  const bool mine = little_endian == QEL_CDR::BYTE_ORDER_NATIVE;
  ZOTLIB_LOG(LM_DEBUG,
             "ZOT (%P|%t) - GIOP_Message_Base::dump_msg, %C GIOP message "
             "v%c.%c, %d data bytes, %s endian, Type %C[%u]\n",
             label, major, minor, static_cast<int>(len - header_length()),
             mine ? "my" : "other", name, request_id);
  QEL_Log_Category_TSS *const record = ZOT_log_category().per_thr_obj();
  if (record != nullptr && record->log_priority_enabled(LM_DEBUG))
    record->logger()->log_hexdump(LM_DEBUG, reinterpret_cast<const char *>(ptr),
                                  len, "GIOP message", record);
}

// --- receiving ---

namespace {

const size_t giop_header_length = ZOT_GIOP_Message_State::HEADER_LENGTH;
// A node for the start of a header: room enough for it to grow in place
// into most messages.
const size_t partial_node_size = 512;

bool is_early(const ZOT_GIOP_Message_Version &v) {
  return v.major_version() == 1 && v.minor_version() < 2;
}

// Reads the aligned unsigned longs of one message's first block, aligned
// from the message's start, never past its end.
class Id_Reader {
public:
  // Looks at the first block alone, so an id that lies in a continuation block counts as
  // unreadable.
  Id_Reader(const QEL_Message_Block &mb, CORBA::Octet byte_order)
      : p_(reinterpret_cast<const unsigned char *>(mb.rd_ptr())),
        length_(mb.length()), little_endian_(byte_order) {}
  bool read(CORBA::ULong &x) {
    // Alignment is counted from the start of the message, not from the memory address: position 29
    // moves on to 32.
    pos_ = QEL_CDR::align_binary(pos_, 4);
    // pos_ can pass the end through alignment; testing that first keeps the unsigned subtraction
    // from wrapping. On failure x is left as it was.
    if (pos_ > length_ || length_ - pos_ < 4)
      return false;
    x = ulong_at(p_ + pos_, little_endian_);
    pos_ += 4;
    return true;
  }
  bool skip(CORBA::ULong n) {
    // n comes from the message, so it is compared with what remains instead of being added to
    // pos_, where the sum could overflow.
    if (pos_ > length_ || length_ - pos_ < n)
      return false;
    pos_ += n;
    return true;
  }
  // A service-context list: a count, then an id and an octet sequence
  // for each.
  bool skip_service_contexts() {
    CORBA::ULong count = 0;
    if (!read(count))
      return false;
    // A huge count costs little: each context takes at least 8 octets, so the loop stops at the
    // end of the block. One context with 5 octets of data moves the position from 12 to 16, 20, 24
    // and 29.
    for (CORBA::ULong i = 0; i < count; ++i) {
      CORBA::ULong id = 0, octets = 0;
      if (!read(id) || !read(octets) || !skip(octets))
        return false;
    }
    return true;
  }

private:
  const unsigned char *const p_;
  const size_t length_;
  const int little_endian_;
  // Starts behind the protocol header, at the first octet of the body.
  size_t pos_ = giop_header_length;
};

} // namespace

// A length equal to the maximum is accepted. Used both for the length a header announces and for
// the sum of the fragments kept.
int ZOT_GIOP_Message_Base::check_message_size(size_t message_length) const {
  if (message_length <= max_incoming_message_size_)
    return 0;
  ZOTLIB_TRACE(0, LM_ERROR,
               "ZOT (%P|%t) - ZOT_GIOP_Message_Base::check_message_size, "
               "%Q octets announced, more than the %Q accepted\n",
               static_cast<uint64_t>(message_length),
               static_cast<uint64_t>(max_incoming_message_size_));
  // Set after the trace, so that logging cannot overwrite it.
  errno = EMSGSIZE;
  return -1;
}

// Returns 1 when the header was read, 0 when it is still incomplete and -1 when it is bad or
// announces too much. The state and message_length are set for 1 alone.
int ZOT_GIOP_Message_Base::parse_next_message(ZOT_Queued_Data &qd,
                                              size_t &message_length) {
  const QEL_Message_Block &mb = *qd.msg_block();
  if (mb.length() < giop_header_length) {
    qd.missing_data(ZOT_MISSING_DATA_UNDEFINED);
    return 0;
  }
  ZOT_GIOP_Message_State state;
  if (state.parse_message_header_i(mb) == -1 ||
      check_message_size(state.message_length()) == -1)
    return -1;
  const size_t length = state.message_length();
  // Of a 100-octet message with 40 present, 60 are missing. A block that holds more than this
  // message gives 0, and message_length then tells where the next one starts.
  qd.missing_data(length > mb.length()
                      ? static_cast<ZOT_Missing_Data>(length - mb.length())
                      : 0);
  qd.state(state);
  message_length = length;
  return 1;
}

// Copies one message, or its beginning, into a new node and moves incoming past the octets taken.
// Returns 1 once the header was read, even if body octets are still missing, and -1 on failure,
// with incoming not advanced. A return of 0 means either no input, with qd null, or a partial
// header kept in qd.
int ZOT_GIOP_Message_Base::extract_next_message(QEL_Message_Block &incoming,
                                                ZOT_Queued_Data *&qd) {
  qd = nullptr;
  const size_t available = incoming.length();
  if (available < giop_header_length) {
    if (available == 0)
      return 0;
    qd = make_queued_data(partial_node_size);
    if (qd == nullptr) {
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - ZOT_GIOP_Message_Base::"
                   "extract_next_message, out of memory\n");
      return -1;
    }
    qd->msg_block()->copy(incoming.rd_ptr(), available);
    incoming.rd_ptr(available);
    // Without a full header the length is unknown; this mark makes consolidate_node complete the
    // header first.
    qd->missing_data(ZOT_MISSING_DATA_UNDEFINED);
    return 0;
  }
  ZOT_GIOP_Message_State state;
  if (state.parse_message_header_i(incoming) == -1 ||
      check_message_size(state.message_length()) == -1)
    return -1;
  const size_t length = state.message_length();
  // Room for what came only: the rest grows the node as it arrives (the
  // transport's input path), never on the header's word alone.
  const size_t taken = available < length ? available : length;
  // With 300 octets announced and 120 arrived, the node takes 120 and records 180 as missing.
  qd = make_queued_data(taken);
  if (qd == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - ZOT_GIOP_Message_Base::"
                 "extract_next_message, out of memory\n");
    return -1;
  }
  qd->msg_block()->copy(incoming.rd_ptr(), taken);
  incoming.rd_ptr(taken);
  qd->missing_data(static_cast<ZOT_Missing_Data>(length - taken));
  qd->state(state);
  return 1;
}

// The size is the room wanted for message octets; MAX_ALIGNMENT is added so that aligning the
// start does not eat into it.
ZOT_Queued_Data *ZOT_GIOP_Message_Base::make_queued_data(size_t size) {
  // The allocators of the input streams belong to the ORB's lane
  // resources; until those exist the heap serves.
  QEL_Data_Block *const db = QEL_Data_Block::make(
      size + QEL_CDR::MAX_ALIGNMENT, QEL_Message_Block::MSG_DATA, nullptr,
      nullptr, nullptr, 0, nullptr);
  ZOT_Queued_Data *const qd =
      db == nullptr ? nullptr
                    : ZOT_Queued_Data::make_queued_data(nullptr, nullptr, db);
  if (qd == nullptr) {
    ZOTLIB_TRACE(
        0, LM_ERROR,
        "ZOT (%P|%t) - ZOT_GIOP_Message_Base::make_queued_data, out of "
        "memory, failed to allocate queued data object\n");
    // When the node could not be made, the data block still belongs to this function.
    if (db != nullptr)
      db->release();
    errno = ENOMEM;
  }
  return qd;
}

// Moves octets from incoming into a partial message, in one of two states: the missing amount is
// known, or the header itself is incomplete. Returns 0 on progress, which need not mean the
// message is complete; the caller has to look at missing_data. Octets beyond the message stay in
// incoming.
int ZOT_GIOP_Message_Base::consolidate_node(ZOT_Queued_Data *qd,
                                            QEL_Message_Block &incoming) {
  QEL_Message_Block &mb = *qd->msg_block();
  if (qd->missing_data() != ZOT_MISSING_DATA_UNDEFINED) {
    const size_t missing = static_cast<size_t>(qd->missing_data());
    const size_t n = missing < incoming.length() ? missing : incoming.length();
    // Nothing to add, because nothing is missing or nothing came, is an error, so a caller looping
    // on this function cannot spin.
    if (n == 0 || ZOT_Queued_Data::make_room(mb, n) == -1 ||
        mb.copy(incoming.rd_ptr(), n) == -1)
      return -1;
    incoming.rd_ptr(n);
    qd->missing_data(static_cast<ZOT_Missing_Data>(missing - n));
    return 0;
  }
  // The header first.
  if (mb.length() >= giop_header_length || incoming.length() == 0)
    return -1;
  // Takes no more than the header lacks, as the body length is unknown until the header is parsed.
  // A node with 5 octets takes 7 first; if 200 came in and the body is 250 long, it then takes the
  // other 193 and 57 stay missing.
  const size_t lacking = giop_header_length - mb.length();
  const size_t n = lacking < incoming.length() ? lacking : incoming.length();
  if (ZOT_Queued_Data::make_room(mb, n) == -1 ||
      mb.copy(incoming.rd_ptr(), n) == -1)
    return -1;
  incoming.rd_ptr(n);
  // Still short of a header: the missing amount stays undefined and the next call resumes here.
  if (mb.length() < giop_header_length)
    return 0;
  ZOT_GIOP_Message_State state;
  if (state.parse_message_header(mb) == -1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - ZOT_GIOP_Message_Base::"
                 "consolidate_node, error parsing header\n");
    return -1;
  }
  if (check_message_size(state.message_length()) == -1)
    return -1;
  // Then as much of the body as came with it; the node grows with the
  // rest as it arrives.
  const size_t body = state.message_size();
  const size_t taken = body < incoming.length() ? body : incoming.length();
  if (ZOT_Queued_Data::make_room(mb, taken) == -1)
    return -1;
  // taken is 0 when the message has no body or when the input ended with the header.
  if (taken != 0 && mb.copy(incoming.rd_ptr(), taken) == -1)
    return -1;
  incoming.rd_ptr(taken);
  qd->missing_data(static_cast<ZOT_Missing_Data>(body - taken));
  qd->state(state);
  return 0;
}

// Counts the whole block chain of the node. pop_fragment subtracts the same sum, so a node's
// blocks must not change while it is on the stack.
void ZOT_GIOP_Message_Base::push_fragment(ZOT_Queued_Data *qd) {
  pending_fragment_octets_ += QEL_CDR::total_length(qd->msg_block(), nullptr);
  fragment_stack_.push(qd);
}

int ZOT_GIOP_Message_Base::pop_fragment(ZOT_Queued_Data *&qd) {
  if (fragment_stack_.pop(qd) == -1)
    return -1;
  pending_fragment_octets_ -= QEL_CDR::total_length(qd->msg_block(), nullptr);
  return 0;
}

namespace {

// Puts the current message's block, past its fragment header, behind the
// earlier part's; the earlier part's node carries the chain from then on.
ZOT_Queued_Data *chain(ZOT_Queued_Data *earlier, ZOT_Queued_Data *current,
                       size_t header_adjustment) {
  QEL_Message_Block *const tail = current->msg_block();
  // Only the first block is trimmed: if current already heads a chain, the blocks behind it lost
  // their headers when they joined.
  tail->rd_ptr(header_adjustment);
  QEL_Message_Block *end = earlier->msg_block();
  while (end->cont() != nullptr)
    end = end->cont();
  end->cont(tail);
  // Detached first, so that releasing the node does not free the blocks now linked to the earlier
  // part.
  current->msg_block(nullptr);
  ZOT_Queued_Data::release(current);
  return earlier;
}

} // namespace

// Returns 1 when qd was kept to wait for more fragments, 0 with the whole message in msg, and -1
// on failure. A qd that is not null is taken over in each case, so the caller must not use or
// release it afterwards.
int ZOT_GIOP_Message_Base::consolidate_fragmented_message(
    ZOT_Queued_Data *qd, ZOT_Queued_Data *&msg) {
  msg = nullptr;
  if (qd == nullptr)
    return -1;
  const ZOT_GIOP_Message_Version version = qd->giop_version();
  if (version.major_version() == 1 && version.minor_version() == 0) {
    ZOT_Queued_Data::release(qd); // 1.0 has no fragments
    return -1;
  }
  // Fragments kept, and the joined message, stay within the maximum.
  const size_t octets = QEL_CDR::total_length(qd->msg_block(), nullptr);
  // The sum covers fragments of all pending messages, not just this one: with a maximum of 1000
  // and 800 pending, a fragment of 300 is refused.
  if (check_message_size(pending_fragment_octets_ + octets) == -1) {
    ZOT_Queued_Data::release(qd);
    return -1;
  }
  if (qd->more_fragments()) {
    push_fragment(qd);
    return 1;
  }
  // What chain cuts from a later part: the protocol header and the version's fragment header, in
  // GIOP 1.2 12 octets plus the 4 of the request id.
  const size_t header_adjustment =
      giop_header_length + fragment_header_length(version);
  if (qd->msg_block()->length() < header_adjustment) {
    ZOT_Queued_Data::release(qd);
    return -1;
  }
  CORBA::ULong request_id = 0;
  // Early fragments carry no request id and are matched by version alone.
  if (!is_early(version) && parse_request_id(qd, request_id) == -1) {
    ZOT_Queued_Data::release(qd);
    return -1;
  }
  // Set aside, the most recent on the bottom: popped back in their order.
  ZOT::Incoming_Message_Stack aside;
  ZOT_Queued_Data *current = qd;
  ZOT_Queued_Data *popped = nullptr;
  // Goes from the newest part to the oldest, putting each match in front of what is joined so far.
  // With A1, B1, A2 on the stack and A3 arriving last, A2 joins A3, B1 is set aside, and A1
  // completes A1 A2 A3; B1 then goes back.
  while (pop_fragment(popped) == 0) {
    const ZOT_GIOP_Message_Version pv = popped->giop_version();
    const bool long_enough = popped->msg_block()->length() >= header_adjustment;
    bool joins = false;
    // Fragments of early messages cannot interleave, so each pending 1.1 part belongs to the
    // current message.
    if (is_early(version)) {
      joins = popped->more_fragments() && pv.major_version() == 1 &&
              pv.minor_version() == 1 && long_enough;
    } else if (popped->more_fragments() && pv.major_version() != 0 &&
               pv.minor_version() >= 2 && long_enough) {
      CORBA::ULong popped_id = 0;
      if (parse_request_id(popped, popped_id) == -1) {
        ZOT_Queued_Data::release(popped);
        ZOT_Queued_Data::release(current);
        // Nodes set aside so far are released with `aside`.
        return -1;
      }
      joins = popped_id == request_id;
    }
    if (joins)
      current = chain(popped, current, header_adjustment);
    else
      aside.push(popped);
  }
  // Goes through push_fragment so that the octet count, lowered by the pops, is right again.
  while (aside.pop(popped) == 0)
    push_fragment(popped);
  // Merges the chain into the node's message; on failure the parts are gone, but the other pending
  // messages are already back on the stack.
  if (current->consolidate() == -1) {
    ZOT_Queued_Data::release(current);
    return -1;
  }
  msg = current;
  return 0;
}

// Drops the pending parts of the message that cancel_request names. The request itself stays with
// the caller, and finding no match is still a success.
int ZOT_GIOP_Message_Base::discard_fragmented_message(
    const ZOT_Queued_Data *cancel_request) {
  CORBA::ULong cancelled = 0;
  if (parse_request_id(cancel_request, cancelled) == -1)
    return -1;
  // Oldest on top.
  ZOT::Incoming_Message_Stack oldest_first;
  ZOT_Queued_Data *qd = nullptr;
  // Reverses the stack. The first part of an early message, the one that holds the id, is thus
  // seen before its fragments, and pushing the survivors back restores their order.
  while (pop_fragment(qd) == 0)
    oldest_first.push(qd);
  // An early (1.0, 1.1) message cannot interleave: once it is cancelled,
  // every later early fragment is one of its own.
  bool early_cancelled = false;
  while (oldest_first.pop(qd) == 0) {
    const ZOT_GIOP_Message_Version v = qd->giop_version();
    CORBA::ULong id = 0;
    bool drop = false;
    if (is_early(v) && qd->msg_type() != GIOP::Fragment) {
      if (parse_request_id(qd, id) == 0 && id == cancelled) {
        drop = true;
        early_cancelled = true;
      } else {
        drop = early_cancelled;
      }
    } else if (is_early(v)) {
      // An early Fragment has no id of its own and shares the fate of the message begun before it.
      drop = early_cancelled;
    } else if (v.major_version() != 0 && v.minor_version() >= 2) {
      // A part whose id cannot be read is kept.
      drop = parse_request_id(qd, id) == 0 && id == cancelled;
    }
    if (drop)
      ZOT_Queued_Data::release(qd);
    else
      push_fragment(qd);
  }
  return 0;
}

// Reads the id without moving the block's read pointer, so the message can still be parsed or
// chained afterwards. Returns -1 when the type has no id or the first block ends too soon.
int ZOT_GIOP_Message_Base::parse_request_id(const ZOT_Queued_Data *qd,
                                            CORBA::ULong &request_id) const {
  if (qd == nullptr || qd->msg_block() == nullptr)
    return -1;
  Id_Reader reader(*qd->msg_block(), qd->byte_order());
  const CORBA::Long type = qd->msg_type();
  if (is_early(qd->giop_version())) {
    switch (type) {
    case GIOP::Request:
    case GIOP::Reply:
      // Before 1.2 the service contexts come ahead of the id, so they have to be stepped over.
      return reader.skip_service_contexts() && reader.read(request_id) ? 0 : -1;
    case GIOP::CancelRequest:
    case GIOP::LocateRequest:
    case GIOP::LocateReply:
      return reader.read(request_id) ? 0 : -1;
    // Includes Fragment, which has no request id before 1.2.
    default:
      return -1;
    }
  }
  switch (type) {
  case GIOP::Request:
  case GIOP::Reply:
  case GIOP::CancelRequest:
  case GIOP::LocateRequest:
  case GIOP::LocateReply:
  case GIOP::Fragment:
    // From 1.2 on the id is the first word of the body in each of these types, Fragment included.
    return reader.read(request_id) ? 0 : -1;
  // CloseConnection and MessageError carry no request id.
  default:
    return -1;
  }
}
