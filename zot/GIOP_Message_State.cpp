/*
 * Turns the fixed header at the front of received octets into the version, byte order, fragment
 * and compression marks, type and body size of one message. The entry point returns 1 while the
 * header is still incomplete, 0 once it is accepted and -1 when a check rejects it. Later steps
 * read members that earlier steps set, so their order matters. A rejected header can leave some
 * members already changed.
 */
#include "zot/GIOP_Message_State.h"

#include "qel/Message_Block.h"
#include "zot/Debug.h"
#include "zot/GIOP.h"

namespace {

const size_t magic_offset = 0;
const size_t version_offset = 4;
const size_t flags_offset = 6;
const size_t type_offset = 7;
const size_t size_offset = 8;

} // namespace

int ZOT_GIOP_Message_State::parse_message_header(
    const QEL_Message_Block &incoming) {
  // Too few octets is not an error: nothing has been changed yet, so the caller can try again when
  // more have arrived.
  if (incoming.length() < HEADER_LENGTH)
    return 1;
  return parse_message_header_i(incoming);
}

int ZOT_GIOP_Message_State::parse_message_header_i(
    const QEL_Message_Block &incoming) {
  if (ZOT_debug_level > 8)
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - GIOP_Message_State::parse_message_header_i\n");
  const char *const buf = incoming.rd_ptr();
  // The version must come before the flags, whose meaning depends on it. The || stops at the first
  // failure, so the flags are not read under a version that was refused.
  if (parse_magic_bytes(buf) == -1 || get_version_info(buf) == -1 ||
      get_byte_order_info(buf) == -1)
    return -1;
  // Set before get_payload_size, which needs the type to decide whether an empty body is
  // acceptable.
  message_type_ = static_cast<unsigned char>(buf[type_offset]);
  return get_payload_size(buf);
}

int ZOT_GIOP_Message_State::parse_magic_bytes(const char *buf) {
  const char *const magic = buf + magic_offset;
  if ((magic[0] == 'G' || magic[0] == 'Z') && magic[1] == 'I' &&
      magic[2] == 'O' && magic[3] == 'P')
    return 0;
  if (ZOT_debug_level > 0)
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - ZOT_GIOP_Message_State::parse_magic_bytes, "
               "bad %cIOP header: magic word [%02x,%02x,%02x,%02x]\n",
               magic[0], static_cast<unsigned char>(magic[0]),
               static_cast<unsigned char>(magic[1]),
               static_cast<unsigned char>(magic[2]),
               static_cast<unsigned char>(magic[3]));
  return -1;
}

int ZOT_GIOP_Message_State::get_version_info(const char *buf) {
  if (ZOT_debug_level > 8)
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - GIOP_Message_State::get_version_info\n");
  const CORBA::Octet major = static_cast<CORBA::Octet>(buf[version_offset]);
  const CORBA::Octet minor = static_cast<CORBA::Octet>(buf[version_offset + 1]);
  // Accepts 1.0, 1.1 and 1.2; version_ is stored only after this test.
  if (major != 1 || minor > 2) {
    if (ZOT_debug_level > 0)
      ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - bad version <%d.%d>\n",
                 static_cast<int>(major), static_cast<int>(minor));
    return -1;
  }
  version_.set_version(major, minor);
  return 0;
}

int ZOT_GIOP_Message_State::get_byte_order_info(const char *buf) {
  if (ZOT_debug_level > 8)
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - GIOP_Message_State::get_byte_order_info\n");
  const CORBA::Octet flags = static_cast<CORBA::Octet>(buf[flags_offset]);
  if (version_.minor_version() == 0) {
    // GIOP 1.0: the whole octet is the byte order.
    if (flags > 1) {
      if (ZOT_debug_level > 2)
        ZOTLIB_LOG(LM_DEBUG,
                   "ZOT (%P|%t) - GIOP_Message_State::get_byte_order_info, "
                   "invalid byte order <%d> for version <1.0>\n",
                   static_cast<int>(flags));
      return -1;
    }
    byte_order_ = flags;
    return 0;
  }
  // From 1.1 on the octet is a bit set: flags 3 give byte order 1 with more fragments to follow,
  // and higher bits are ignored.
  byte_order_ = flags & 0x01;
  more_fragments_ = (flags & 0x02) != 0;
  // The first magic octet, not a flag bit, tells that the body is compressed.
  compressed_ = buf[magic_offset] == 'Z';
  return 0;
}

int ZOT_GIOP_Message_State::get_payload_size(const char *buf) {
  // The size excludes the 12-octet header, so a message of 40 octets carries 28 here.
  payload_size_ = read_ulong(buf + size_offset);
  if (payload_size_ != 0)
    return 0;
  // Some ORBs (omniORB) end a fragmented 1.1 message with an empty
  // Fragment when its last part filled their buffer exactly; a 1.2 Fragment
  // always carries its request id.
  if (message_type_ == GIOP::Fragment && !more_fragments_ &&
      version_.major_version() == 1 && version_.minor_version() == 1)
    return 0;
  // Only the control messages may have no body.
  if (message_type_ == GIOP::CloseConnection ||
      message_type_ == GIOP::MessageError) {
    if (ZOT_debug_level > 0)
      ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - GIOP %C received\n",
                 message_type_ == GIOP::CloseConnection ? "CloseConnection"
                                                        : "MessageError");
    return 0;
  }
  if (ZOT_debug_level > 0)
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - ZOT_GIOP_Message_State::parse_magic_bytes, "
               "Message of size zero recd.\n");
  return -1;
}

// Builds the value octet by octet, so neither the host's byte order nor the alignment of buf
// matters. With byte order 1, 1C 00 00 00 gives 28; with 0, the same number arrives as 00 00 00
// 1C. Going through unsigned char keeps octets above 7F from being sign-extended.
CORBA::ULong ZOT_GIOP_Message_State::read_ulong(const char *buf) const {
  const unsigned char *const b = reinterpret_cast<const unsigned char *>(buf);
  if (byte_order_ == 1)
    return CORBA::ULong{b[0]} | CORBA::ULong{b[1]} << 8 |
           CORBA::ULong{b[2]} << 16 | CORBA::ULong{b[3]} << 24;
  return CORBA::ULong{b[3]} | CORBA::ULong{b[2]} << 8 |
         CORBA::ULong{b[1]} << 16 | CORBA::ULong{b[0]} << 24;
}
