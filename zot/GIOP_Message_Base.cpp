/*
 * Writes and finishes GIOP messages for one transport and dumps them for debugging. A generate
 * call takes the version from the output stream, resets the stream, writes a 12-octet protocol
 * header with flags and size still zero, and lets the parser for that version add the message
 * header. Once the body is marshalled, format_message fills in the flags and size in place, so it
 * must come last. The writers report a failed write as -1, but an unsupported version can also
 * leave as an INTERNAL exception.
 */
#include "zot/GIOP_Message_Base.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "qel/CDR_Base.h"
#include "qel/Message_Block.h"
#include "zot/Debug.h"
#include "zot/GIOP_Fragmentation_Strategy.h"
#include "zot/ORB_Core.h"
#include "zot/Operation_Details.h"
#include "zot/Pluggable_Reply_Params.h"
#include "zot/SystemException.h"

namespace {

// Offsets in the 12-octet GIOP header, after the four magic octets and the major and minor version
// at 4 and 5.
const size_t flags_offset = 6;
const size_t type_offset = 7;
const size_t size_offset = 8;

// Reached without an ORB core: no strategy, default settings.
ZOT_GIOP_Fragmentation_Strategy *strategy_of(ZOT_ORB_Core *core,
                                             ZOT_Transport *transport) {
  return core != nullptr ? core->fragmentation_strategy(transport) : nullptr;
}

// Indexed by the type octet of the header, so the order must follow the GIOP message type numbers
// 0 to 7.
const char *const message_names[] = {
    "Request",     "Reply",           "CancelRequest", "LocateRequest",
    "LocateReply", "CloseConnection", "MessageError",  "Fragment"};

// A 4-octet value at `p` in the given byte order (1: little-endian).
CORBA::ULong ulong_at(const unsigned char *p, int little_endian) {
  // Building the value from single octets needs no alignment and does not depend on the host's
  // byte order: 00 00 01 02 read as big-endian gives 258.
  if (little_endian)
    return CORBA::ULong{p[0]} | CORBA::ULong{p[1]} << 8 |
           CORBA::ULong{p[2]} << 16 | CORBA::ULong{p[3]} << 24;
  return CORBA::ULong{p[3]} | CORBA::ULong{p[2]} << 8 |
         CORBA::ULong{p[1]} << 16 | CORBA::ULong{p[0]} << 24;
}

} // namespace

// out_stream_ is built from fragmentation_strategy_, so the class must declare the strategy first:
// members are initialised in declaration order, not in the order listed here. The stream starts as
// GIOP 1.2 until init sets another version.
ZOT_GIOP_Message_Base::ZOT_GIOP_Message_Base(ZOT_ORB_Core *orb_core,
                                             ZOT_Transport *transport,
                                             size_t input_cdr_size)
    : orb_core_(orb_core),
      fragmentation_strategy_(strategy_of(orb_core, transport)),
      out_stream_(
          nullptr, input_cdr_size, QEL_CDR::BYTE_ORDER_NATIVE,
          orb_core != nullptr ? orb_core->output_cdr_buffer_allocator()
                              : nullptr,
          orb_core != nullptr ? orb_core->output_cdr_dblock_allocator()
                              : nullptr,
          orb_core != nullptr ? orb_core->output_cdr_msgblock_allocator()
                              : nullptr,
          orb_core != nullptr
              ? static_cast<size_t>(orb_core->orb_params()->cdr_tradeoff())
              : QEL_DEFAULT_CDR_MEMCPY_TRADEOFF,
          fragmentation_strategy_, 1, 2) {}

ZOT_GIOP_Message_Base::~ZOT_GIOP_Message_Base() {
  // The strategy obtained in the constructor is owned here; deleting a null one does nothing.
  delete fragmentation_strategy_;
}

void ZOT_GIOP_Message_Base::init(CORBA::Octet major, CORBA::Octet minor) {
  out_stream_.set_version(major, minor);
}

size_t ZOT_GIOP_Message_Base::fragment_header_length(
    const ZOT_GIOP_Message_Version &version) {
  return get_parser(version)->fragment_header_length();
}

// The result points into tgen_, so it lives as long as this object and must not be deleted by the
// caller. Versions other than 1.0, 1.1 and 1.2 raise INTERNAL, so the pointer is never null.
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

ZOT_GIOP_Message_Version version_of(const ZOT_OutputCDR &msg) {
  CORBA::Octet major = 1, minor = 2;
  msg.get_version(major, minor);
  return ZOT_GIOP_Message_Version(major, minor);
}

// Refusals of the writers, logged at debug level above 0.
#define ZOT_GIOP_WRITE_ERROR(TEXT)                                             \
  do {                                                                         \
    if (ZOT_debug_level > 0)                                                   \
      ZOTLIB_LOG(LM_ERROR, TEXT);                                              \
  } while (0)

} // namespace

bool ZOT_GIOP_Message_Base::is_ready_for_bidirectional(
    const ZOT_OutputCDR &msg) {
  return get_parser(version_of(msg))->is_ready_for_bidirectional();
}

bool ZOT_GIOP_Message_Base::write_protocol_header(
    GIOP::MsgType type, const ZOT_GIOP_Message_Version &version,
    ZOT_OutputCDR &msg) {
  // Whatever the stream held is discarded, which puts the header at the very start, where
  // format_message later patches it.
  msg.reset();
  // Flags and size are placeholders: set_giop_flags only sets bits, so the flags octet has to
  // begin as zero, and the body length is not known yet.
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
  // Copied out before the header is written, so the header and the parser chosen below use the
  // same version.
  const ZOT_GIOP_Message_Version version = version_of(msg);
  if (!write_protocol_header(GIOP::Request, version, msg)) {
    ZOT_GIOP_WRITE_ERROR("(%P|%t) Error in writing GIOP header\n");
    return -1;
  }
  if (!get_parser(version)->write_request_header(details, spec, msg)) {
    ZOT_GIOP_WRITE_ERROR("(%P|%t) Error in writing request header\n");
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
    ZOT_GIOP_WRITE_ERROR("(%P|%t) Error in writing GIOP header\n");
    return -1;
  }
  // Of the details, only the request id goes into a locate request.
  if (!parser->write_locate_request_header(details.request_id(), spec, msg)) {
    ZOT_GIOP_WRITE_ERROR("(%P|%t) Error in writing locate request header\n");
    return -1;
  }
  return 0;
}

int ZOT_GIOP_Message_Base::generate_reply_header(
    ZOT_OutputCDR &cdr, ZOT_Pluggable_Reply_Params_Base &params) {
  const ZOT_GIOP_Message_Version version = version_of(cdr);
  if (!write_protocol_header(GIOP::Reply, version, cdr)) {
    ZOT_GIOP_WRITE_ERROR("(%P|%t) Error in writing GIOP header\n");
    return -1;
  }
  // CORBA exceptions, including the INTERNAL that get_parser raises for an unsupported version,
  // become -1 here, unlike in the two request writers. Both kinds of failure are logged only above
  // debug level 4.
  try {
    if (!get_parser(version)->write_reply_header(cdr, params)) {
      if (ZOT_debug_level > 4)
        ZOTLIB_LOG(LM_ERROR, "(%P|%t) Error in writing reply header\n");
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
    // The exception's own encoding follows the reply header as the body of the message.
    ex._zot_encode(cdr);
  } catch (const CORBA::BAD_PARAM &) {
    throw;
  } catch (const CORBA::Exception &) {
    if (ZOT_debug_level > 0)
      ZOTLIB_LOG(LM_DEBUG, "(%P|%t|%N|%l) cannot marshal exception, "
                           "generate_exception_reply ()\n");
    return -1;
  }
  return 0;
}

int ZOT_GIOP_Message_Base::generate_fragment_header(ZOT_OutputCDR &cdr,
                                                    CORBA::ULong request_id) {
  const ZOT_GIOP_Message_Version version = version_of(cdr);
  // Versions 1.0 and 1.1 are refused before anything is written, so the stream keeps its contents.
  if (version.major_version() == 1 && version.minor_version() < 2)
    return -1;
  if (!write_protocol_header(GIOP::Fragment, version, cdr) ||
      !get_parser(version)->write_fragment_header(cdr, request_id)) {
    ZOT_GIOP_WRITE_ERROR("(%P|%t) Error in writing GIOP header\n");
    return -1;
  }
  return 0;
}

int ZOT_GIOP_Message_Base::generate_locate_reply_header(
    ZOT_OutputCDR &, ZOT_Pluggable_Reply_Params_Base &) {
  return 0;
}

void ZOT_GIOP_Message_Base::set_giop_flags(ZOT_OutputCDR &msg) {
  const QEL_Message_Block *const first = msg.begin();
  // A first block shorter than the header has no complete header to patch; format_message makes
  // the same test and reports it as -1.
  if (first->length() < header_length())
    return;
  char *const header = first->rd_ptr();
  CORBA::Octet flags = static_cast<CORBA::Octet>(header[flags_offset]);
  if (msg.byte_order() == QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN)
    flags |= 0x01;
  // The version comes from the octets already written, so the flags agree with the header that is
  // sent.
  const CORBA::Octet major = static_cast<CORBA::Octet>(header[4]);
  const CORBA::Octet minor = static_cast<CORBA::Octet>(header[5]);
  // GIOP 1.0 has a plain byte-order boolean in this octet, so the more-fragments bit is set only
  // for later versions. A little-endian 1.2 message with fragments to follow gets 0x03.
  if ((major > 1 || minor != 0) && msg.more_fragments())
    flags |= 0x02;
  header[flags_offset] = static_cast<char>(flags);
}

// Call this after the whole body is in the stream, since the size is taken from the stream's
// length at this point.
int ZOT_GIOP_Message_Base::format_message(ZOT_OutputCDR &msg, ZOT_Stub *,
                                          ZOT_ServerRequest *) {
  // The header sits at the start of the first block.
  if (msg.begin()->length() < header_length())
    return -1;
  set_giop_flags(msg);
  // Compression would come here; no compression support is part of this
  // system.
  const size_t total = msg.total_length();
  // The GIOP size field leaves out the header: a stream of 44 octets records 32.
  const CORBA::ULong body = static_cast<CORBA::ULong>(total - header_length());
  // The size in the order flags bit 0 gives: the stream's.
  unsigned char size[4];
  // A body of 300 octets (0x12C) is stored as 2C 01 00 00 in a little-endian stream and as 00 00
  // 01 2C in a big-endian one.
  for (size_t i = 0; i < 4; ++i) {
    const size_t shift =
        8 * (msg.byte_order() == QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN ? i : 3 - i);
    size[i] = static_cast<unsigned char>(body >> shift);
  }
  // The length test above ensures that the size field lies wholly inside the first block.
  std::memcpy(msg.begin()->rd_ptr() + size_offset, size, 4);
  if (ZOT_debug_level > 9)
    dump_consolidated_msg(msg);
  return 0;
}

// Serves debugging only and returns 0 even when memory runs out, so a failed dump does not stop
// the message. A message in several blocks is first copied into one, because dump_msg needs
// contiguous octets.
int ZOT_GIOP_Message_Base::dump_consolidated_msg(ZOT_OutputCDR &stream) {
  const QEL_Message_Block *const first = stream.begin();
  const size_t total = stream.total_length();
  if (stream.current() == first) {
    dump_msg("send", reinterpret_cast<const unsigned char *>(first->rd_ptr()),
             total);
    return 0;
  }
  // The extra MAX_ALIGNMENT octets leave room for mb_align to move the start of the data forward.
  QEL_Message_Block *const joined =
      new (std::nothrow) QEL_Message_Block(total + QEL_CDR::MAX_ALIGNMENT);
  // The block can exist while its data block could not be allocated, so both are tested.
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

void ZOT_GIOP_Message_Base::dump_msg(const char *label,
                                     const unsigned char *ptr, size_t len) {
  // Besides saving work at low debug levels, this keeps the fixed header offsets read below inside
  // the buffer.
  if (ZOT_debug_level < 10 || ptr == nullptr || len < header_length())
    return;
  const CORBA::Octet type = ptr[type_offset];
  // A type above 7 would index past the table, so it gets a fixed text.
  const char *const name = type < sizeof message_names / sizeof *message_names
                               ? message_names[type]
                               : "UNKNOWN MESSAGE";
  const int little_endian = ptr[flags_offset] & 0x01;
  const bool early = ptr[4] == 1 && ptr[5] < 2;
  // Zero marks a type for which no request id is read, such as CloseConnection or MessageError.
  size_t id_offset = 0;
  if (type == GIOP::Request || type == GIOP::Reply || type == GIOP::Fragment)
    id_offset = early ? 16 : 12;
  else if (type == GIOP::CancelRequest || type == GIOP::LocateRequest ||
           type == GIOP::LocateReply)
    id_offset = 12;
  // A message too short for its request id shows 0.
  const CORBA::ULong request_id = id_offset != 0 && len >= id_offset + 4
                                      ? ulong_at(ptr + id_offset, little_endian)
                                      : 0;
  // The table holds 14 characters, so version numbers 0 to 13 print as one character and larger
  // ones as '?'.
  static const char digits[] = "0123456789ABCD";
  const char major = ptr[4] < sizeof digits - 1 ? digits[ptr[4]] : '?';
  const char minor = ptr[5] < sizeof digits - 1 ? digits[ptr[5]] : '?';
  // The flag bit is compared with the host's own order, so "my" in the log means that sender and
  // host agree.
  const bool mine = little_endian == QEL_CDR::BYTE_ORDER_NATIVE;
  ZOTLIB_LOG(LM_DEBUG,
             "ZOT (%P|%t) - GIOP_Message_Base::dump_msg, %C GIOP message "
             "v%c.%c, %d data bytes, %s endian, Type %C[%u]\n",
             label, major, minor, static_cast<int>(len - header_length()),
             mine ? "my" : "other", name, request_id);
  // The hex dump goes straight to the logger, so the null record and the LM_DEBUG priority have to
  // be checked here.
  QEL_Log_Category_TSS *const record = ZOT_log_category().per_thr_obj();
  if (record != nullptr && record->log_priority_enabled(LM_DEBUG))
    record->logger()->log_hexdump(LM_DEBUG, reinterpret_cast<const char *>(ptr),
                                  len, "GIOP message", record);
}
