#include "zot/giop/GIOP_Message_State.h"

#include "qel/Message_Block.h"
#include "zot/types/Debug.h"
#include "zot/standard/GIOP.h"

namespace {

const size_t magic_offset = 0;
const size_t version_offset = 4;
const size_t flags_offset = 6;
const size_t type_offset = 7;
const size_t size_offset = 8;

// -1 (logged) for a header that does not start with "GIOP" or "ZIOP".
int parse_magic_bytes(const char *buf) {
  const char *const magic = buf + magic_offset;
  if ((magic[0] == 'G' || magic[0] == 'Z') && magic[1] == 'I' &&
      magic[2] == 'O' && magic[3] == 'P')
    return 0;
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_GIOP_Message_State::parse_magic_bytes, "
               "bad %cIOP header: magic word [%02x,%02x,%02x,%02x]\n",
               magic[0], static_cast<unsigned char>(magic[0]),
               static_cast<unsigned char>(magic[1]),
               static_cast<unsigned char>(magic[2]),
               static_cast<unsigned char>(magic[3]));
  return -1;
}

int bad_version(CORBA::Octet major, CORBA::Octet minor) {
  ZOTLIB_TRACE(0, LM_DEBUG, "ZOT (%P|%t) - bad version <%d.%d>\n",
               static_cast<int>(major), static_cast<int>(minor));
  return -1;
}

int bad_byte_order(CORBA::Octet flags) {
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - GIOP_Message_State::get_byte_order_info, "
               "invalid byte order <%d> for version <1.0>\n",
               static_cast<int>(flags));
  return -1;
}

} // namespace

int ZOT_GIOP_Message_State::parse_message_header(
    const QEL_Message_Block &incoming) {
  if (incoming.length() < HEADER_LENGTH)
    return 1;
  return parse_message_header_i(incoming);
}

int ZOT_GIOP_Message_State::parse_message_header_i(
    const QEL_Message_Block &incoming) {
  // One pass over the header, each field stored as soon as it is checked;
  // the helpers above only report what is wrong.
  ZOTLIB_TRACE(8, LM_DEBUG,
               "ZOT (%P|%t) - GIOP_Message_State::parse_message_header_i\n");
  const char *const buf = incoming.rd_ptr();
  if (parse_magic_bytes(buf) == -1)
    return -1;
  const CORBA::Octet major = static_cast<CORBA::Octet>(buf[version_offset]);
  const CORBA::Octet minor = static_cast<CORBA::Octet>(buf[version_offset + 1]);
  if (major != 1 || minor > 2)
    return bad_version(major, minor);
  version_.set_version(major, minor);
  const CORBA::Octet flags = static_cast<CORBA::Octet>(buf[flags_offset]);
  if (minor == 0) {
    // GIOP 1.0: the whole octet is the byte order.
    if (flags > 1)
      return bad_byte_order(flags);
    byte_order_ = flags;
  } else {
    byte_order_ = flags & 0x01;
    more_fragments_ = (flags & 0x02) != 0;
    compressed_ = buf[magic_offset] == 'Z';
  }
  message_type_ = static_cast<unsigned char>(buf[type_offset]);
  payload_size_ = read_ulong(buf + size_offset, byte_order_);
  return payload_size_ != 0 ? 0 : check_empty_body();
}

int ZOT_GIOP_Message_State::check_empty_body() const {
  // Some ORBs (omniORB) end a fragmented 1.1 message with an empty
  // Fragment when its last part filled their buffer exactly; a 1.2 Fragment
  // always carries its request id.
  if (message_type_ == GIOP::Fragment && !more_fragments_ &&
      version_.major_version() == 1 && version_.minor_version() == 1)
    return 0;
  // A whole Request or LocateRequest without a body is framed like any
  // other: its header's reader then refuses it with a MessageError, as it
  // refuses every header it cannot read.
  if ((message_type_ == GIOP::Request ||
       message_type_ == GIOP::LocateRequest) &&
      !more_fragments_)
    return 0;
  // Only the control messages may have no body.
  if (message_type_ == GIOP::CloseConnection ||
      message_type_ == GIOP::MessageError) {
    ZOTLIB_TRACE(0, LM_DEBUG, "ZOT (%P|%t) - GIOP %C received\n",
                 message_type_ == GIOP::CloseConnection ? "CloseConnection"
                                                        : "MessageError");
    return 0;
  }
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_GIOP_Message_State::parse_magic_bytes, "
               "Message of size zero recd.\n");
  return -1;
}
