#ifndef ZOT_GIOP_MESSAGE_STATE_H
#define ZOT_GIOP_MESSAGE_STATE_H

// What the 12-octet header of a received GIOP message says: version, byte
// order, type, size of the body, whether more fragments follow and whether
// it is compressed ("ZIOP"). The header is checked octet by octet; the
// block's read position is never moved.
//
//   offset 0  "GIOP" (or "ZIOP")   4  major 1   5  minor 0, 1 or 2
//          6  flags: 1.0 the byte order (0 or 1); 1.1 and 1.2 bit 0 the
//             byte order, bit 1 more fragments
//          7  message type        8  body size, in the byte order of flags
//                                    bit 0

#include "zot/types/Basic_Types.h"
#include "zot/giop/GIOP_Message_Version.h"

class QEL_Message_Block;

class ZOT_GIOP_Message_State {
public:
  enum { HEADER_LENGTH = 12 };

  // 1 when the block holds fewer than 12 unread octets (nothing looked at,
  // the state unchanged: more data is needed); else 0 when the header is
  // valid and the state now describes it, -1 when it is not (the state
  // then holds what the steps before the failing one stored).
  int parse_message_header(const QEL_Message_Block &incoming);
  // The same on a block known to hold 12 octets.
  int parse_message_header_i(const QEL_Message_Block &incoming);

  const ZOT_GIOP_Message_Version &giop_version() const { return version_; }
  // 1 when the message is little-endian.
  CORBA::Octet byte_order() const { return byte_order_; }
  // The octet at offset 7, also when it names no message type.
  CORBA::Long message_type() const { return message_type_; }
  CORBA::ULong message_size() const { return payload_size_; }
  // The whole message: header and body.
  size_t message_length() const {
    return size_t{HEADER_LENGTH} + payload_size_;
  }
  bool more_fragments() const { return more_fragments_; }
  bool compressed() const { return compressed_; }
  // A message whose fragments have been joined is whole.
  void clear_more_fragments() { more_fragments_ = false; }

private:
  // 0 when the parsed message may have no body, else -1 (logged).
  int check_empty_body() const;
  // A 4-octet value in `byte_order` (1: little-endian). Inline: it is read
  // for every message.
  static CORBA::ULong read_ulong(const char *buf, CORBA::Octet byte_order) {
    const unsigned char *const b = reinterpret_cast<const unsigned char *>(buf);
    if (byte_order == 1)
      return CORBA::ULong{b[0]} | CORBA::ULong{b[1]} << 8 |
             CORBA::ULong{b[2]} << 16 | CORBA::ULong{b[3]} << 24;
    return CORBA::ULong{b[3]} | CORBA::ULong{b[2]} << 8 |
           CORBA::ULong{b[1]} << 16 | CORBA::ULong{b[0]} << 24;
  }

  ZOT_GIOP_Message_Version version_;
  CORBA::Octet byte_order_ = 0;
  CORBA::Long message_type_ = 0;
  CORBA::ULong payload_size_ = 0;
  bool more_fragments_ = false;
  bool compressed_ = false;
};

#endif // ZOT_GIOP_MESSAGE_STATE_H
