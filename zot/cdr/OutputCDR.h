#ifndef ZOT_OUTPUTCDR_H
#define ZOT_OUTPUTCDR_H

// The broker's output stream: the framework's CDR writer plus what a GIOP
// message needs on top of it.
//
// - The connection's fragmentation strategy (not owned, may be null) is
//   offered the chance to send what is written so far as a GIOP fragment
//   before each basic value goes in: the insertion operators below ask
//   `fragment_stream` first and write only when it agrees. Writes made
//   directly through the framework's write operations skip that step.
//   The length the strategy surely lets through is watched by the
//   framework's stream, so that a value well within it costs one inline
//   comparison, however long the chain.
// - The send attributes (request id, stub, message semantics, time-out)
//   are what a fragment sent on the writer's behalf goes out with; the
//   more-fragments flag ends up in the GIOP header.
// - A failed marshalling operation maps to the system exception the client
//   or the server must raise (throw_stub_exception, throw_skel_exception).
// - The value-type indirection tables, shared by counting.

#include <cstddef>
#include <cstring>

#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/OutputCDR.h"
#include "zot/types/Basic_Types.h"
#include "zot/cdr/Message_Semantics.h"
#include "zot/cdr/VT_Indirection_Map_T.h"

class QEL_Time_Value;
class ZOT_GIOP_Fragmentation_Strategy;
class ZOT_Stub;

class ZOT_OutputCDR : public QEL_OutputCDR {
public:
  typedef QEL_Intrusive_Auto_Ptr<ZOT_VT_String_Map> Repo_Id_Map_Handle;
  typedef QEL_Intrusive_Auto_Ptr<ZOT_VT_Value_Map> Value_Map_Handle;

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
  // allocates `size` octets); never fragments.
  ZOT_OutputCDR(char *data, size_t size,
                int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
                QEL_Allocator *buffer_allocator = nullptr,
                QEL_Allocator *data_block_allocator = nullptr,
                QEL_Allocator *message_block_allocator = nullptr,
                size_t memcpy_tradeoff = QEL_DEFAULT_CDR_MEMCPY_TRADEOFF,
                CORBA::Octet major_version = 1, CORBA::Octet minor_version = 2);

  // As above, consulting `fragmentation_strategy` (may be null) before
  // every value.
  ZOT_OutputCDR(char *data, size_t size, int byte_order,
                QEL_Allocator *buffer_allocator,
                QEL_Allocator *data_block_allocator,
                QEL_Allocator *message_block_allocator, size_t memcpy_tradeoff,
                ZOT_GIOP_Fragmentation_Strategy *fragmentation_strategy,
                CORBA::Octet major_version = 1, CORBA::Octet minor_version = 2);

  // Writes into the given message block's data (one more reference);
  // never fragments.
  ZOT_OutputCDR(QEL_Message_Block *data,
                int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
                size_t memcpy_tradeoff = QEL_DEFAULT_CDR_MEMCPY_TRADEOFF,
                CORBA::Octet major_version = 1, CORBA::Octet minor_version = 2);

  // Writes into the given data block, which the caller keeps; consults
  // `fragmentation_strategy` (may be null).
  ZOT_OutputCDR(QEL_Data_Block *data_block, int byte_order,
                QEL_Allocator *message_block_allocator, size_t memcpy_tradeoff,
                ZOT_GIOP_Fragmentation_Strategy *fragmentation_strategy,
                CORBA::Octet major_version = 1, CORBA::Octet minor_version = 2);

  ~ZOT_OutputCDR();

  // True when the pending value of `pending_length` octets aligned to
  // `pending_alignment` may be written: always without a strategy,
  // otherwise when the strategy's `fragment` returns 0 (it may have sent a
  // fragment and started the next one in this stream).
  [[nodiscard]] bool fragment_stream(size_t pending_alignment,
                                     size_t pending_length) {
    // Padding and value within the length the strategy lets through
    // untouched: no need to ask it. The insertion operators' values are
    // small constants, and so is this test then.
    const bool small = pending_alignment != 0 &&
                       pending_alignment <= QEL_CDR::MAX_ALIGNMENT &&
                       pending_length <= 2 * QEL_CDR::MAX_ALIGNMENT;
    return (small &&
            within_watched_length(pending_alignment + pending_length)) ||
           ask_strategy(pending_alignment, pending_length);
  }

  ZOT_GIOP_Fragmentation_Strategy *fragmentation_strategy() const {
    return fragmentation_strategy_;
  }

  // The octets written after `pos`, which must point into the data
  // written (from a block's read position to its write position, both
  // included). CORBA::INTERNAL (minor 0, COMPLETED_NO) otherwise.
  int offset(const char *pos) const;

  // Client side: a request that failed to marshal has not been sent.
  // EINVAL: MARSHAL 0x4F4D0005; ERANGE: DATA_CONVERSION 0x4F4D0001;
  // EACCES: INV_OBJREF 0x4F4D0002; anything else: MARSHAL 0; all
  // COMPLETED_NO.
  [[noreturn]] static void throw_stub_exception(int error_num);
  // Server side: a reply that failed to marshal is that of an operation
  // that ran. As above with COMPLETED_YES, but EACCES: BAD_PARAM
  // 0x4F4D0017.
  [[noreturn]] static void throw_skel_exception(int error_num);

  // A string that may not fit the current fragment: the length word, then
  // the characters in parts (write_in_parts), none crossing the maximum;
  // written whole after a (1, 1) offer when a code-set translator writes
  // it or the strategy names no maximum (an unchecked length of 0).
  [[nodiscard]] bool write_string_in_parts(const CORBA::Char *x);

  // `octets` octets of basic values, `size` octets each aligned to
  // `align`, written by `write(offset, n)` (the n octets from `offset`,
  // whole values): at once when they fit the current fragment or nothing
  // fragments; otherwise in parts, each filling the fragment up to the
  // strategy's maximum (its unchecked length) and ending where a fragment
  // may end, the strategy offered the rest there and sending the fragment
  // before the next part. A GIOP version without fragments takes the rest
  // whole after that offer; a strategy that names no maximum (an unchecked
  // length of 0) is not asked at all.
  template <class Write>
  [[nodiscard]] bool write_in_parts(size_t octets, size_t size, size_t align,
                                    Write write) {
    if (fragmentation_strategy_ == nullptr ||
        within_watched_length(align + octets))
      return write(size_t{0}, octets);
    for (size_t done = 0; done < octets;) {
      const size_t part = next_part(octets - done, size, align);
      if (part == 0 || !write(done, part))
        return false;
      done += part;
    }
    return true;
  }
  // `length` basic values from the caller's array, by reference where the
  // framework's write_array_by_reference takes them so, cut into
  // fragments like any value.
  [[nodiscard]] bool write_array_in_parts(const void *x, size_t size,
                                          size_t align, CORBA::ULong length);
  // The octets of every block of `mb` as write_octet_array_mb writes them
  // (long ones chained by reference), cut into fragments like any value.
  [[nodiscard]] bool write_octet_blocks(const QEL_Message_Block *mb);

  // Writes a string the stream takes over (a CORBA string: freed with
  // CORBA::string_free), as the insertion operator writes it. While the
  // stream sends given buffers from their own memory, a long one goes out
  // from there, freed once the stream's data has gone or been copied;
  // otherwise, and for a short one, one a translator converts and one that
  // may not fit in the current fragment, it is copied and freed at once.
  [[nodiscard]] bool write_string_given(CORBA::Char *x);
  // Writes the `length` octets at `x`, an array the stream takes over
  // (freed with delete[]), as write_octet_array_mb writes them: while the
  // stream sends given buffers, a long run goes out from its own memory
  // (cut into fragments as write_octet_blocks cuts blocks); otherwise, and
  // a short one, it is copied and freed at once.
  [[nodiscard]] bool write_octets_given(CORBA::Octet *x, CORBA::ULong length);
  // Off by default (every octet stays in the stream's own blocks, as a
  // connection sending from its mapped output allocator with sendfile
  // wants them); kept across reset.
  void send_given_buffers(bool send) { send_given_buffers_ = send; }
  bool send_given_buffers() const { return send_given_buffers_; }

  // --- send attributes: set together before a body is marshalled ---
  // A new message: not in fragments, and none of its fragments failed.
  void set_send_attributes(CORBA::ULong request_id, ZOT_Stub *stub,
                           ZOT_Message_Semantics message_semantics,
                           QEL_Time_Value *timeout) {
    request_id_ = request_id;
    stub_ = stub;
    message_semantics_ = message_semantics;
    timeout_ = timeout;
    more_fragments_ = false;
    fragment_send_error_ = 0;
  }
  CORBA::ULong request_id() const { return request_id_; }
  ZOT_Stub *stub() const { return stub_; }
  ZOT_Message_Semantics message_semantics() const { return message_semantics_; }
  QEL_Time_Value *timeout() const { return timeout_; }

  // Set while the message goes out as fragments and the current one is
  // not the last; every sender of a complete message clears it.
  void set_more_fragments(bool more) { more_fragments_ = more; }
  bool more_fragments() const { return more_fragments_; }
  // The errno of a fragment sent on the writer's behalf whose send failed
  // (its connection is closed then), 0 while none did: told apart from a
  // value that cannot be written, the writer answers it as a failed send.
  int fragment_send_error() const { return fragment_send_error_; }
  void fragment_send_error(int error) { fragment_send_error_ = error; }

  // --- value-type indirection tables ---
  ZOT_VT_String_Map *get_repo_id_map() const { return repo_id_map_.get(); }
  ZOT_VT_Value_Map *get_value_map() const { return value_map_.get(); }
  // Holds one reference to `map` (null: none), dropping the old one.
  void set_repo_id_map(ZOT_VT_String_Map *map) { repo_id_map_.reset(map); }
  void set_value_map(ZOT_VT_Value_Map *map) { value_map_.reset(map); }
  // Empties the tables that exist; they stay with the stream.
  void reset_vt_indirect_maps();

private:
  // Watches the length below which the strategy need not be asked.
  void watch_strategy();
  // True without a strategy, else when it agrees.
  bool ask_strategy(size_t pending_alignment, size_t pending_length);
  // The octets of the next part of write_in_parts, `left` to write: what
  // fits before the maximum, or up to the next place where a cut may be
  // made; at the maximum the strategy sends the fragment first. 0 when it
  // fails.
  size_t next_part(size_t left, size_t size, size_t align);

  // Writes the `n` octets of a buffer given to the stream from where they
  // are, in a block whose data `owner` frees (as write_octet_blocks
  // writes a block); `owner` frees them at once when no block is made.
  [[nodiscard]] bool write_given(char *data, size_t n, QEL_Allocator &owner);
  // `write()`, copying a given buffer (never referring to it: it is freed
  // once written).
  template <class Write> [[nodiscard]] bool write_copied(Write write);

  ZOT_GIOP_Fragmentation_Strategy *const fragmentation_strategy_;
  bool more_fragments_ = false;
  int fragment_send_error_ = 0;
  bool send_given_buffers_ = false;
  CORBA::ULong request_id_ = 0;
  ZOT_Stub *stub_ = nullptr;
  ZOT_Message_Semantics message_semantics_;
  QEL_Time_Value *timeout_ = nullptr;
  Repo_Id_Map_Handle repo_id_map_;
  Value_Map_Handle value_map_;
};

[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::Boolean x) {
  return os.fragment_stream(1, 1) && os.write_boolean(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::Char x) {
  return os.fragment_stream(1, 1) && os.write_char(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::Octet x) {
  return os.fragment_stream(1, 1) && os.write_octet(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::WChar x) {
  return os.fragment_stream(1, 1) && os.write_wchar(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::Short x) {
  return os.fragment_stream(2, 2) && os.write_short(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::UShort x) {
  return os.fragment_stream(2, 2) && os.write_ushort(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::Long x) {
  return os.fragment_stream(4, 4) && os.write_long(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::ULong x) {
  return os.fragment_stream(4, 4) && os.write_ulong(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::LongLong x) {
  return os.fragment_stream(8, 8) && os.write_longlong(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::ULongLong x) {
  return os.fragment_stream(8, 8) && os.write_ulonglong(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::Float x) {
  return os.fragment_stream(4, 4) && os.write_float(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, CORBA::Double x) {
  return os.fragment_stream(8, 8) && os.write_double(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os,
                                     const CORBA::LongDouble &x) {
  return os.fragment_stream(8, 16) && os.write_longdouble(x);
}
// A string: (1, 1) is offered in front of its length word. A null string
// is the empty string. One that may not fit in the current fragment goes
// in parts (see write_string_in_parts).
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, const CORBA::Char *x) {
  if (x != nullptr && os.fragmentation_strategy() != nullptr &&
      !os.within_watched_length(std::strlen(x) + 16))
    return os.write_string_in_parts(x);
  return os.fragment_stream(1, 1) && os.write_string(x);
}
[[nodiscard]] inline bool operator<<(ZOT_OutputCDR &os, const CORBA::WChar *x) {
  return os.fragment_stream(4, 4) && os.write_wstring(x);
}

#endif // ZOT_OUTPUTCDR_H
