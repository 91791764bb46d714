#ifndef QEL_NAME_REQUEST_REPLY_H
#define QEL_NAME_REQUEST_REPLY_H

// The two records of the naming protocol. A request (also the answer to
// resolve and list requests) is a 36-byte big-endian header and a data
// area: the name and the value as 4-byte units (high byte, low byte, 0,
// 0: characters keep their low 16 bits) and the narrow type, each part
// starting at the previous one's length rounded down to 4. A reply is
// three big-endian words: length (12), status, errno.
//
// The records are kept in host form; encode() writes the wire image and
// decode() reads one, refusing lengths that do not fit the record.

#include <cstddef>
#include <cstdint>

#include "qel/Time_Value.h"

class QEL_Name_Request {
public:
  enum Constants {
    BIND = 1,
    REBIND = 2,
    RESOLVE = 3,
    UNBIND = 4,
    LIST_NAMES = 5,
    LIST_NAME_ENTRIES = 6,
    LIST_DONE = 11,
    LIST_VALUES = 13,
    LIST_VALUE_ENTRIES = 14,
    LIST_TYPES = 21,
    LIST_TYPE_ENTRIES = 22
  };
  static constexpr uint32_t HEADER_SIZE = 36;
  // 12,291 four-byte units.
  static constexpr uint32_t DATA_SIZE = 49164;
  static constexpr uint32_t MAX_MESSAGE_SIZE = HEADER_SIZE + DATA_SIZE;
  // What a sender may put in the parts: the receiver ends the type with a
  // zero byte inside the data area.
  static constexpr uint32_t MAX_PARTS = DATA_SIZE - 1;

  // Unset, for decode().
  QEL_Name_Request() = default;
  // Lengths in bytes (4 per character for name and value). Without a
  // time-out the request blocks forever. Parts beyond MAX_PARTS make an
  // invalid record (length 0, errno ENAMETOOLONG) that nothing sends.
  QEL_Name_Request(uint32_t msg_type, const wchar_t *name, uint32_t name_length,
                   const wchar_t *value, uint32_t value_length,
                   const char *type, uint32_t type_length,
                   const QEL_Time_Value *timeout = nullptr);

  // Length to MAX_MESSAGE_SIZE.
  void init() { length_ = MAX_MESSAGE_SIZE; }
  bool valid() const { return length_ >= HEADER_SIZE; }

  uint32_t length() const { return length_; }
  void length(uint32_t l) { length_ = l; }
  uint32_t msg_type() const { return msg_type_; }
  void msg_type(uint32_t t) { msg_type_ = t; }
  uint32_t block_forever() const { return block_forever_; }
  void block_forever(uint32_t b) { block_forever_ = b; }
  uint32_t name_len() const { return name_len_; }
  void name_len(uint32_t l) { name_len_ = l; }
  uint32_t value_len() const { return value_len_; }
  void value_len(uint32_t l) { value_len_ = l; }
  uint32_t type_len() const { return type_len_; }
  void type_len(uint32_t l) { type_len_ = l; }
  // Seconds beyond a non-negative 32-bit value become 2147483647.
  QEL_Time_Value timeout() const;
  void timeout(const QEL_Time_Value &t);

  // The parts in the data area; type() is zero-terminated after decode().
  const wchar_t *name() const;
  const wchar_t *value() const;
  const char *type() const;

  // Writes the wire image (length() bytes) to `out`, which holds at least
  // MAX_MESSAGE_SIZE bytes; returns its length, or 0 with EINVAL for a
  // record whose lengths do not fit.
  uint32_t encode(unsigned char *out) const;
  // Reads a wire image of `size` bytes. -1 with EINVAL when the length
  // field is below HEADER_SIZE, above MAX_MESSAGE_SIZE or not `size`, or
  // the parts (and the type's terminator) do not fit.
  int decode(const unsigned char *image, size_t size);

  void dump() const {}

private:
  uint32_t value_offset() const { return name_len_ & ~3u; }
  uint32_t type_offset() const { return value_offset() + (value_len_ & ~3u); }

  uint32_t length_ = 0;
  uint32_t msg_type_ = 0;
  uint32_t block_forever_ = 0;
  int64_t sec_timeout_ = 0;
  uint32_t usec_timeout_ = 0;
  uint32_t name_len_ = 0;
  uint32_t value_len_ = 0;
  uint32_t type_len_ = 0;
  // Host form: name and value as wchar_t units, then the type bytes.
  alignas(wchar_t) unsigned char data_[DATA_SIZE];
};

class QEL_Name_Reply {
public:
  static constexpr uint32_t SIZE = 12;

  QEL_Name_Reply() = default;
  QEL_Name_Reply(uint32_t msg_type, uint32_t errnum)
      : type_(msg_type), errno_(errnum) {}

  // -1 stays -1, anything else becomes 0.
  void status(int32_t s) { type_ = s == -1 ? -1 : 0; }
  int32_t status() const { return type_; }
  int32_t msg_type() const { return type_; }
  void msg_type(int32_t t) { type_ = t; }
  uint32_t errnum() const { return errno_; }
  void errnum(uint32_t e) { errno_ = e; }
  uint32_t length() const { return length_; }
  void length(uint32_t l) { length_ = l; }
  void init() { length_ = SIZE; }

  // SIZE bytes.
  uint32_t encode(unsigned char *out) const;
  int decode(const unsigned char *image);
  void dump() const {}

private:
  uint32_t length_ = SIZE;
  int32_t type_ = 0;
  uint32_t errno_ = 0;
};

#endif
