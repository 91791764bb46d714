/*
 * Translates the naming records between host form and wire bytes. A request keeps its name, value
 * and type packed in one data area, and the same two offset helpers locate the parts there and in
 * the wire image, so constructor, encode() and decode() agree on the layout as long as the part
 * lengths are set first. encode() checks the lengths again before writing, and decode() checks
 * them before it stores anything. The reply is three plain words without a data area.
 */
#include "qel/Name_Request_Reply.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Shifts rather than a memory copy, so the byte order on the wire does not depend on the host.
void put32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

uint32_t get32(const unsigned char *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Header offsets on the wire.
enum {
  LENGTH = 0,
  MSG_TYPE = 4,
  BLOCK_FOREVER = 8,
  // Eight bytes wide, high word first, so the next field is at 20. The last field, at 32, ends at
  // HEADER_SIZE.
  SECONDS = 12,
  USECONDS = 20,
  NAME_LEN = 24,
  VALUE_LEN = 28,
  TYPE_LEN = 32
};

} // namespace

QEL_Name_Request::QEL_Name_Request(uint32_t msg_type, const wchar_t *name,
                                   uint32_t name_length, const wchar_t *value,
                                   uint32_t value_length, const char *type,
                                   uint32_t type_length,
                                   const QEL_Time_Value *timeout)
    : msg_type_(msg_type) {
  // Added in 64 bits, since three 32-bit lengths could wrap to a small sum. A name of 3 characters
  // (12 bytes), a value of 2 (8 bytes) and the type "txt" (3 bytes) give 23: the value starts at
  // 12, the type at 20, and length_ becomes 59.
  const uint64_t parts =
      uint64_t{name_length} + uint64_t{value_length} + uint64_t{type_length};
  if (parts > MAX_PARTS) {
    errno = ENAMETOOLONG;
    return;
  }
  if (timeout == nullptr) {
    block_forever_ = 1;
  } else {
    block_forever_ = 0;
    this->timeout(*timeout);
  }
  // value_offset() and type_offset() are computed from these fields, so they are set before the
  // copies below.
  name_len_ = name_length;
  value_len_ = value_length;
  type_len_ = type_length;
  // An absent part may come as a null pointer, which memcpy must not be given even for zero bytes.
  if (name_length != 0)
    std::memcpy(data_, name, name_length);
  if (value_length != 0)
    std::memcpy(data_ + value_offset(), value, value_length);
  if (type_length != 0)
    std::memcpy(data_ + type_offset(), type, type_length);
  length_ = HEADER_SIZE + static_cast<uint32_t>(parts);
}

QEL_Time_Value QEL_Name_Request::timeout() const {
  // Seconds come out negative when a decoded image has the top bit set; they are capped like those
  // that are too large.
  const int64_t sec =
      sec_timeout_ < 0 || sec_timeout_ > INT32_MAX ? INT32_MAX : sec_timeout_;
  return QEL_Time_Value(static_cast<time_t>(sec),
                        static_cast<suseconds_t>(usec_timeout_));
}

void QEL_Name_Request::timeout(const QEL_Time_Value &t) {
  sec_timeout_ = static_cast<int64_t>(t.sec());
  usec_timeout_ = static_cast<uint32_t>(t.usec());
}

const wchar_t *QEL_Name_Request::name() const {
  return reinterpret_cast<const wchar_t *>(data_);
}

const wchar_t *QEL_Name_Request::value() const {
  return reinterpret_cast<const wchar_t *>(data_ + value_offset());
}

const char *QEL_Name_Request::type() const {
  return reinterpret_cast<const char *>(data_ + type_offset());
}

uint32_t QEL_Name_Request::encode(unsigned char *out) const {
  // Lengths set one by one may no longer fit the record.
  if (!valid() || uint64_t{name_len_} + value_len_ + type_len_ > MAX_PARTS ||
      length_ > MAX_MESSAGE_SIZE) {
    errno = EINVAL;
    return 0;
  }
  put32(out + LENGTH, length_);
  put32(out + MSG_TYPE, msg_type_);
  put32(out + BLOCK_FOREVER, block_forever_);
  // Made unsigned so that the shift is well defined for negative seconds too.
  const uint64_t sec = static_cast<uint64_t>(sec_timeout_);
  put32(out + SECONDS, static_cast<uint32_t>(sec >> 32));
  put32(out + SECONDS + 4, static_cast<uint32_t>(sec));
  put32(out + USECONDS, usec_timeout_);
  put32(out + NAME_LEN, name_len_);
  put32(out + VALUE_LEN, value_len_);
  put32(out + TYPE_LEN, type_len_);
  unsigned char *data = out + HEADER_SIZE;
  // The units of name and value, then the type's bytes as they are.
  const uint32_t units = (name_len_ + value_len_) / 4;
  for (uint32_t i = 0; i < units; ++i) {
    wchar_t c;
    std::memcpy(&c, data_ + 4 * i, sizeof c);
    const uint32_t u = static_cast<uint32_t>(c);
    // Bits 8 to 15, then bits 0 to 7: 0x20AC goes out as 20 AC 00 00.
    data[4 * i] = static_cast<unsigned char>(u >> 8);
    data[4 * i + 1] = static_cast<unsigned char>(u);
    data[4 * i + 2] = 0;
    data[4 * i + 3] = 0;
  }
  if (type_len_ != 0)
    std::memcpy(data + type_offset(), data_ + type_offset(), type_len_);
  return length_;
}

int QEL_Name_Request::decode(const unsigned char *image, size_t size) {
  // An image too short for a field yields 0 instead of being read past its end, and is then
  // refused by the length test.
  const uint32_t length = size >= 4 ? get32(image + LENGTH) : 0;
  const uint64_t name_len = size >= HEADER_SIZE ? get32(image + NAME_LEN) : 0;
  const uint64_t value_len = size >= HEADER_SIZE ? get32(image + VALUE_LEN) : 0;
  const uint64_t type_len = size >= HEADER_SIZE ? get32(image + TYPE_LEN) : 0;
  // The parts must lie in what arrived, and the type's terminator in the
  // data area.
  if (length < HEADER_SIZE || length > MAX_MESSAGE_SIZE || length != size ||
      name_len + value_len + type_len > length - HEADER_SIZE ||
      name_len + value_len + type_len > MAX_PARTS) {
    errno = EINVAL;
    return -1;
  }
  // Nothing is stored before this point, so a refused image leaves the record as it was.
  length_ = length;
  msg_type_ = get32(image + MSG_TYPE);
  block_forever_ = get32(image + BLOCK_FOREVER);
  sec_timeout_ = static_cast<int64_t>((uint64_t{get32(image + SECONDS)} << 32) |
                                      get32(image + SECONDS + 4));
  usec_timeout_ = get32(image + USECONDS);
  name_len_ = static_cast<uint32_t>(name_len);
  value_len_ = static_cast<uint32_t>(value_len);
  type_len_ = static_cast<uint32_t>(type_len);
  const unsigned char *data = image + HEADER_SIZE;
  const uint32_t units = (name_len_ + value_len_) / 4;
  for (uint32_t i = 0; i < units; ++i) {
    // The bytes 20 AC give 32 * 256 + 172 = 8364, which is 0x20AC; the unit's last two bytes are
    // ignored.
    const wchar_t c = static_cast<wchar_t>(data[4 * i] * 256 + data[4 * i + 1]);
    std::memcpy(data_ + 4 * i, &c, sizeof c);
  }
  if (type_len_ != 0)
    std::memcpy(data_ + type_offset(), data + type_offset(), type_len_);
  // The sender need not send a terminator. The index is at most MAX_PARTS, the last byte of the
  // data area.
  data_[type_offset() + type_len_] = '\0';
  return 0;
}

uint32_t QEL_Name_Reply::encode(unsigned char *out) const {
  put32(out, length_);
  // A status of -1 travels as FF FF FF FF, and the cast in decode() makes it -1 again.
  put32(out + 4, static_cast<uint32_t>(type_));
  put32(out + 8, errno_);
  return SIZE;
}

// Takes no size, so the caller must have received all SIZE bytes; it has no failure result.
int QEL_Name_Reply::decode(const unsigned char *image) {
  length_ = get32(image);
  type_ = static_cast<int32_t>(get32(image + 4));
  errno_ = get32(image + 8);
  return 0;
}
