#ifndef ZOT_OUTPUTCDR_H
#define ZOT_OUTPUTCDR_H

// The broker's output stream: the framework's CDR writer plus the
// connection's fragmentation strategy, which is offered the chance to send
// what is written so far as a GIOP fragment before each value goes in.
//
// The insertion operators below are the broker's way to write a basic
// value: each asks `fragment_stream` first and writes only when it agrees.
// Writes made directly through the framework's write operations skip that
// step.

#include <cstddef>

#include "qel/OutputCDR.h"
#include "zot/Basic_Types.h"

class ZOT_GIOP_Fragmentation_Strategy;

class ZOT_OutputCDR : public QEL_OutputCDR {
public:
  // An owned first block of `size` octets, grown on demand; never
  // fragments.
  explicit ZOT_OutputCDR(
      size_t size = 0, int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
      QEL_Allocator *buffer_allocator = nullptr,
      QEL_Allocator *data_block_allocator = nullptr,
      QEL_Allocator *message_block_allocator = nullptr,
      size_t memcpy_tradeoff = QEL_DEFAULT_CDR_MEMCPY_TRADEOFF,
      CORBA::Octet major_version = 1, CORBA::Octet minor_version = 2);

  // The first block wraps the caller's buffer (a null one: the stream
  // allocates `size` octets); `fragmentation_strategy` (not owned, may be
  // null) is consulted before every value.
  ZOT_OutputCDR(char *data, size_t size, int byte_order,
                QEL_Allocator *buffer_allocator,
                QEL_Allocator *data_block_allocator,
                QEL_Allocator *message_block_allocator, size_t memcpy_tradeoff,
                ZOT_GIOP_Fragmentation_Strategy *fragmentation_strategy,
                CORBA::Octet major_version = 1, CORBA::Octet minor_version = 2);

  // True when the pending value of `pending_length` octets aligned to
  // `pending_alignment` may be written: always without a strategy,
  // otherwise when the strategy's `fragment` returns 0.
  bool fragment_stream(size_t pending_alignment, size_t pending_length) {
    return fragmentation_strategy_ == nullptr ||
           ask_strategy(pending_alignment, pending_length);
  }

  ZOT_GIOP_Fragmentation_Strategy *fragmentation_strategy() const {
    return fragmentation_strategy_;
  }

private:
  bool ask_strategy(size_t pending_alignment, size_t pending_length);

  ZOT_GIOP_Fragmentation_Strategy *const fragmentation_strategy_;
};

inline bool operator<<(ZOT_OutputCDR &os, CORBA::Boolean x) {
  return os.fragment_stream(1, 1) && os.write_boolean(x);
}
inline bool operator<<(ZOT_OutputCDR &os, CORBA::Char x) {
  return os.fragment_stream(1, 1) && os.write_char(x);
}
inline bool operator<<(ZOT_OutputCDR &os, CORBA::Octet x) {
  return os.fragment_stream(1, 1) && os.write_octet(x);
}
inline bool operator<<(ZOT_OutputCDR &os, CORBA::WChar x) {
  return os.fragment_stream(1, 1) && os.write_wchar(x);
}
inline bool operator<<(ZOT_OutputCDR &os, CORBA::Short x) {
  return os.fragment_stream(2, 2) && os.write_short(x);
}
inline bool operator<<(ZOT_OutputCDR &os, CORBA::UShort x) {
  return os.fragment_stream(2, 2) && os.write_ushort(x);
}
inline bool operator<<(ZOT_OutputCDR &os, CORBA::Long x) {
  return os.fragment_stream(4, 4) && os.write_long(x);
}
inline bool operator<<(ZOT_OutputCDR &os, CORBA::ULong x) {
  return os.fragment_stream(4, 4) && os.write_ulong(x);
}
inline bool operator<<(ZOT_OutputCDR &os, CORBA::LongLong x) {
  return os.fragment_stream(8, 8) && os.write_longlong(x);
}
inline bool operator<<(ZOT_OutputCDR &os, CORBA::ULongLong x) {
  return os.fragment_stream(8, 8) && os.write_ulonglong(x);
}
inline bool operator<<(ZOT_OutputCDR &os, CORBA::Float x) {
  return os.fragment_stream(4, 4) && os.write_float(x);
}
inline bool operator<<(ZOT_OutputCDR &os, CORBA::Double x) {
  return os.fragment_stream(8, 8) && os.write_double(x);
}
inline bool operator<<(ZOT_OutputCDR &os, const CORBA::LongDouble &x) {
  return os.fragment_stream(8, 16) && os.write_longdouble(x);
}
// A string: (1, 1) is offered in front of its length word. A null string
// is the empty string.
inline bool operator<<(ZOT_OutputCDR &os, const CORBA::Char *x) {
  return os.fragment_stream(1, 1) && os.write_string(x);
}
inline bool operator<<(ZOT_OutputCDR &os, const CORBA::WChar *x) {
  return os.fragment_stream(4, 4) && os.write_wstring(x);
}

#endif // ZOT_OUTPUTCDR_H
