#ifndef QEL_INPUTCDR_H
#define QEL_INPUTCDR_H

// The CDR reader: values encoded by the OMG CDR rules (GIOP 1.0 to 1.2, in
// either byte order) read from one contiguous message block without copying
// it. Every read is checked against the end of the data: a read that does
// not fit fails, clears the good bit and leaves the read position where it
// was, and no length taken from the data can make the reader allocate more
// than the data could hold.
//
// Alignment is counted from the stream's origin: the first octet of a
// caller's buffer, the 8-aligned start of the buffer for streams over
// blocks, the first octet (the byte-order flag) for an encapsulation,
// wherever that lies in the shared buffer. Values are loaded octet-wise, so
// no address needs to be aligned. Data joined from pieces each aligned on
// its own (the fragments of a GIOP 1.1 message) gets the places where
// alignment counts again (restart_alignment); copies of the stream keep
// them.
//
// The read position and the end of the data are kept in the stream itself:
// a primitive read is an alignment, one bounds test and a load. The
// block's own read position is brought up to date when the block is looked
// at (start).
//
// In GIOP 1.2, 2-octet wide characters are UTF-16: big-endian unless a
// string starts with a byte-order mark (fe ff or ff fe, not part of the
// value), whatever the stream's order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qel/CDR_Base.h"
#include "qel/CDR_Fixed.h"
#include "qel/CDR_LongDouble.h"
#include "qel/Message_Block.h"
#include "qel/String_Base.h"

class QEL_Allocator;
class QEL_Lock;
class QEL_OutputCDR;

class QEL_InputCDR {
public:
  // Wrappers that mark what an extraction reads.
  struct to_boolean {
    explicit to_boolean(QEL_CDR::Boolean &b) : ref_(b) {}
    QEL_CDR::Boolean &ref_;
  };
  // Characters and octets, told apart from the integers of the same size.
  struct to_char {
    explicit to_char(QEL_CDR::Char &c) : ref_(c) {}
    QEL_CDR::Char &ref_;
  };
  struct to_wchar {
    explicit to_wchar(QEL_CDR::WChar &wc) : ref_(wc) {}
    QEL_CDR::WChar &ref_;
  };
  struct to_octet {
    explicit to_octet(QEL_CDR::Octet &o) : ref_(o) {}
    QEL_CDR::Octet &ref_;
  };
  // A string of at most `bound` characters (0: unbounded); the array is the
  // caller's, freed with delete[].
  struct to_string {
    to_string(QEL_CDR::Char *&s, QEL_CDR::ULong bound)
        : val_(s), bound_(bound) {}
    QEL_CDR::Char *&val_;
    QEL_CDR::ULong bound_;
  };
  struct to_wstring {
    to_wstring(QEL_CDR::WChar *&ws, QEL_CDR::ULong bound)
        : val_(ws), bound_(bound) {}
    QEL_CDR::WChar *&val_;
    QEL_CDR::ULong bound_;
  };
  // Marks the stream whose contents a new stream takes over.
  struct Transfer_Contents {
    explicit Transfer_Contents(QEL_InputCDR &rhs) : rhs_(rhs) {}
    QEL_InputCDR &rhs_;
  };

  // 1. Reads the caller's `size` octets in place; they must stay alive. The
  // first of them is stream position 0, wherever it lies. A null buffer
  // leaves nothing to read (good bit false).
  QEL_InputCDR(const char *buf, size_t size,
               int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
               QEL_CDR::Octet major_version = 1,
               QEL_CDR::Octet minor_version = 2);
  // 2. An empty stream over an owned buffer of `size` octets, for its owner
  // to fill (see grow).
  explicit QEL_InputCDR(size_t size,
                        int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
                        QEL_CDR::Octet major_version = 1,
                        QEL_CDR::Octet minor_version = 2);
  // 3. Adopts the reference `data` carries (`flag` DONT_DELETE: the caller
  // keeps it); nothing is readable until the owner moves the write
  // position.
  QEL_InputCDR(QEL_Data_Block *data, QEL_Message_Block::Message_Flags flag = 0,
               int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
               QEL_CDR::Octet major_version = 1,
               QEL_CDR::Octet minor_version = 2);
  // 4. As 3 with the data framed by the two offsets from the buffer's base;
  // offsets out of order or beyond the capacity leave nothing to read and
  // the good bit false.
  QEL_InputCDR(QEL_Data_Block *data, QEL_Message_Block::Message_Flags flag,
               size_t read_pointer_position, size_t write_pointer_position,
               int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
               QEL_CDR::Octet major_version = 1,
               QEL_CDR::Octet minor_version = 2);
  // 5. A copy of the chain in one owned block whose data block uses `lock`.
  explicit QEL_InputCDR(const QEL_Message_Block *data,
                        int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
                        QEL_CDR::Octet major_version = 1,
                        QEL_CDR::Octet minor_version = 2,
                        QEL_Lock *lock = nullptr);
  // 6. The unread data of `rhs`, sharing its buffer (copied when that
  // buffer is not owned).
  QEL_InputCDR(const QEL_InputCDR &rhs);
  // 7. The `size` octets starting `offset` octets after rhs's read
  // position, aligned like rhs. A window that does not lie within rhs's
  // unread data leaves nothing to read and the good bit false.
  QEL_InputCDR(const QEL_InputCDR &rhs, size_t size, size_t offset);
  // 8. The encapsulation of `size` octets at rhs's read position: its first
  // octet gives the byte order and is where alignment counts from. rhs
  // does not move; its owner skips the encapsulation.
  QEL_InputCDR(const QEL_InputCDR &rhs, size_t size);
  // 9. Takes over rhs's data, which is left with a fresh empty buffer.
  QEL_InputCDR(Transfer_Contents rhs);
  // 10. A copy of everything the output stream holds, in one owned block.
  explicit QEL_InputCDR(const QEL_OutputCDR &rhs,
                        QEL_Allocator *buffer_allocator = nullptr,
                        QEL_Allocator *data_block_allocator = nullptr,
                        QEL_Allocator *message_block_allocator = nullptr);

  // Shares rhs's buffer and takes its positions, byte order, versions and
  // translators; the good bit becomes true.
  QEL_InputCDR &operator=(const QEL_InputCDR &rhs);

  virtual ~QEL_InputCDR();

  // --- primitive reads: true when the value was read ---
  [[nodiscard]] bool read_1(QEL_CDR::Octet *x);
  [[nodiscard]] bool read_2(QEL_CDR::UShort *x);
  [[nodiscard]] bool read_4(QEL_CDR::ULong *x);
  [[nodiscard]] bool read_8(QEL_CDR::ULongLong *x);
  [[nodiscard]] bool read_16(QEL_CDR::LongDouble *x);
  // `count` elements of `size` octets aligned to `align` (1, 2, 4 or 8),
  // swapped when the data's byte order is not the host's (sizes 1, 2, 4, 8
  // and 16 only). Returns the good bit.
  [[nodiscard]] bool read_array(void *x, size_t size, size_t align,
                                QEL_CDR::ULong count);
  // Any non-zero octet is true. Returns the good bit.
  [[nodiscard]] bool read_boolean_array(QEL_CDR::Boolean *x,
                                        QEL_CDR::ULong count);
  // Width-2 and width-1 code units into wide characters. Returns the good
  // bit.
  [[nodiscard]] bool read_wchar_array_i(QEL_CDR::WChar *x,
                                        QEL_CDR::ULong count);

  // --- typed reads ---
  [[nodiscard]] bool read_boolean(QEL_CDR::Boolean &x);
  [[nodiscard]] bool read_char(QEL_CDR::Char &x);
  [[nodiscard]] bool read_wchar(QEL_CDR::WChar &x);
  [[nodiscard]] bool read_octet(QEL_CDR::Octet &x) { return read_1(&x); }
  [[nodiscard]] bool read_short(QEL_CDR::Short &x) {
    return read_2(as<QEL_CDR::UShort>(x));
  }
  [[nodiscard]] bool read_ushort(QEL_CDR::UShort &x) { return read_2(&x); }
  [[nodiscard]] bool read_long(QEL_CDR::Long &x) {
    return read_4(as<QEL_CDR::ULong>(x));
  }
  [[nodiscard]] bool read_ulong(QEL_CDR::ULong &x) { return read_4(&x); }
  [[nodiscard]] bool read_longlong(QEL_CDR::LongLong &x) {
    return read_8(as<QEL_CDR::ULongLong>(x));
  }
  [[nodiscard]] bool read_ulonglong(QEL_CDR::ULongLong &x) {
    return read_8(&x);
  }
  [[nodiscard]] bool read_float(QEL_CDR::Float &x) {
    return read_4(as<QEL_CDR::ULong>(x));
  }
  [[nodiscard]] bool read_double(QEL_CDR::Double &x) {
    return read_8(as<QEL_CDR::ULongLong>(x));
  }
  [[nodiscard]] bool read_longdouble(QEL_CDR::LongDouble &x) {
    return read_16(&x);
  }
  // A fixed-point value of the given digits and scale (its IDL type): the
  // (digits + 2) / 2 octets of packed decimal, which must hold decimal
  // digits and end in a sign nibble.
  [[nodiscard]] bool read_fixed(QEL_CDR::Fixed &x, QEL_CDR::UShort digits,
                                QEL_CDR::Short scale);

  // A new array (the caller's, freed with delete[]); null when the read
  // fails. The received string must end in its terminating zero, which its
  // length counts: a length of 0 fails (EINVAL).
  [[nodiscard]] bool read_string(QEL_CDR::Char *&x);
  // The text up to its first zero; emptied when the read fails.
  [[nodiscard]] bool read_string(QEL_String_Base<char> &x);
  // The received string where the stream holds it, checked as read_string
  // checks it, without a copy: valid as long as the stream's data is. A
  // stream with a character translator refuses (EINVAL): its strings are
  // made anew.
  [[nodiscard]] bool read_string_view(const QEL_CDR::Char *&x);
  [[nodiscard]] bool read_wstring(QEL_CDR::WChar *&x);

  [[nodiscard]] bool read_char_array(QEL_CDR::Char *x, QEL_CDR::ULong count);
  [[nodiscard]] bool read_wchar_array(QEL_CDR::WChar *x, QEL_CDR::ULong count);
  [[nodiscard]] bool read_octet_array(QEL_CDR::Octet *x, QEL_CDR::ULong count) {
    return read_array(x, 1, 1, count);
  }
  [[nodiscard]] bool read_short_array(QEL_CDR::Short *x, QEL_CDR::ULong count) {
    return read_array(x, 2, 2, count);
  }
  [[nodiscard]] bool read_ushort_array(QEL_CDR::UShort *x,
                                       QEL_CDR::ULong count) {
    return read_array(x, 2, 2, count);
  }
  [[nodiscard]] bool read_long_array(QEL_CDR::Long *x, QEL_CDR::ULong count) {
    return read_array(x, 4, 4, count);
  }
  [[nodiscard]] bool read_ulong_array(QEL_CDR::ULong *x, QEL_CDR::ULong count) {
    return read_array(x, 4, 4, count);
  }
  [[nodiscard]] bool read_longlong_array(QEL_CDR::LongLong *x,
                                         QEL_CDR::ULong count) {
    return read_array(x, 8, 8, count);
  }
  [[nodiscard]] bool read_ulonglong_array(QEL_CDR::ULongLong *x,
                                          QEL_CDR::ULong count) {
    return read_array(x, 8, 8, count);
  }
  [[nodiscard]] bool read_float_array(QEL_CDR::Float *x, QEL_CDR::ULong count) {
    return read_array(x, 4, 4, count);
  }
  [[nodiscard]] bool read_double_array(QEL_CDR::Double *x,
                                       QEL_CDR::ULong count) {
    return read_array(x, 8, 8, count);
  }
  [[nodiscard]] bool read_longdouble_array(QEL_CDR::LongDouble *x,
                                           QEL_CDR::ULong count) {
    return read_array(x, 16, 8, count);
  }

  // --- skips: each reads the value and drops it ---
  [[nodiscard]] bool skip_boolean();
  [[nodiscard]] bool skip_char();
  [[nodiscard]] bool skip_wchar();
  [[nodiscard]] bool skip_octet();
  [[nodiscard]] bool skip_short();
  [[nodiscard]] bool skip_ushort();
  [[nodiscard]] bool skip_long();
  [[nodiscard]] bool skip_ulong();
  [[nodiscard]] bool skip_longlong();
  [[nodiscard]] bool skip_ulonglong();
  [[nodiscard]] bool skip_float();
  [[nodiscard]] bool skip_double();
  [[nodiscard]] bool skip_longdouble();
  // A string, or the length 0xFFFFFFFF with the 4-octet offset of an
  // indirection.
  [[nodiscard]] bool skip_string();
  [[nodiscard]] bool skip_wstring();
  [[nodiscard]] bool skip_bytes(size_t n);

  // The read position to the next multiple of `alignment`. -1 (good bit
  // false, position kept) when that passes the end of the data.
  [[nodiscard]] int align_read(size_t alignment);

  // The data is made of pieces aligned each on its own, joined without
  // gaps: from each of `starts` (octets from the read position, in
  // ascending order, within the data) alignment counts as if `lead`
  // octets (the piece's own header) came before it. A value that cannot
  // begin before the next start begins there, aligned in that piece; a
  // value that begins before runs on into it (long strings and octet
  // runs cross pieces). 0, or -1 with errno (EINVAL: starts out of order
  // or past the data; ENOMEM), the stream unchanged.
  [[nodiscard]] int restart_alignment(const std::vector<size_t> &starts,
                                      size_t lead);
  // For an owner that copied octets of `src` from `from` on to this
  // stream's read position (see grow): they align here as they did in
  // src, pieces included. 0, or -1 (ENOMEM, good bit false).
  [[nodiscard]] int align_as(const QEL_InputCDR &src, const char *from);

  // --- buffer management ---

  // Frames `size` octets at the start of an owned buffer large enough for
  // them, for the owner to fill through rd_ptr(). A buffer shared with
  // other streams or not the stream's own is never written: the stream
  // gets a fresh one. 0, or -1 with errno.
  [[nodiscard]] int grow(size_t size);
  // Copies the chain into the stream's own buffer (a fresh one when the
  // current one is shared or not the stream's), keeping the 8-octet phase
  // of its first read position, and sets the byte order. The good bit
  // becomes true, or false with -1 when the copy fails.
  [[nodiscard]] int reset(const QEL_Message_Block *data, int byte_order);
  // Swaps the buffers (no reference counts change), their flags, byte
  // orders, versions and positions with `cdr`.
  void exchange_data_blocks(QEL_InputCDR &cdr);
  // Copies cdr's data into this stream's buffer, or into a new one when it
  // is too small or shared with another block. A buffer the stream does
  // not free (DONT_DELETE: storage its maker reuses for each copy) is
  // written too, so never make a stream over read-only memory the target.
  // Returns the data block that was replaced (the caller releases it), the
  // stream's own when none was, or null (ENOMEM).
  QEL_Data_Block *clone_from(QEL_InputCDR &cdr);
  // The short way of clone_from for data in one piece: what cdr has left
  // to read is copied into this stream's buffer at the same 8-octet phase
  // (the good bit becomes true). False, nothing done, when cdr's data is
  // in pieces or the buffer is shared or too small: clone_from then.
  [[nodiscard]] bool copy_unread(const QEL_InputCDR &cdr);
  // A fresh empty buffer of the same capacity; nothing to read.
  void reset_contents();
  // Lets go of the buffer (released unless the stream does not free it):
  // no buffer, nothing to read.
  void drop_buffer();
  // Takes cdr's data (sharing its buffer), positions, byte order and
  // versions; cdr is left with nothing to read. 0, or -1 with errno.
  [[nodiscard]] int steal_from(QEL_InputCDR &cdr);
  // A deep copy of the stream's block, the caller's to release; the stream
  // keeps a private copy with nothing left to read. Null with ENOMEM.
  QEL_Message_Block *steal_contents();

  // --- accessors ---
  const QEL_Message_Block *start() const {
    store_position();
    return &start_;
  }
  char *rd_ptr() const { return rd_; }
  char *wr_ptr() const { return end_; }
  // Octets left to read.
  size_t length() const { return static_cast<size_t>(end_ - rd_); }
  int byte_order() const {
    return do_byte_swap_ ? !QEL_CDR::BYTE_ORDER_NATIVE
                         : QEL_CDR::BYTE_ORDER_NATIVE;
  }
  bool good_bit() const { return good_bit_; }
  // The data's byte order from here on, as a byte-order octet gives it.
  void reset_byte_order(int byte_order) {
    do_byte_swap_ = byte_order != QEL_CDR::BYTE_ORDER_NATIVE;
    sync_fast_end();
  }
  void get_version(QEL_CDR::Octet &major, QEL_CDR::Octet &minor) const {
    major = major_version_;
    minor = minor_version_;
  }
  void set_version(QEL_CDR::Octet major, QEL_CDR::Octet minor) {
    major_version_ = major;
    minor_version_ = minor;
  }
  QEL_Char_Codeset_Translator *char_translator() const {
    return char_translator_;
  }
  void char_translator(QEL_Char_Codeset_Translator *ctran) {
    char_translator_ = ctran;
  }
  QEL_WChar_Codeset_Translator *wchar_translator() const {
    return wchar_translator_;
  }
  void wchar_translator(QEL_WChar_Codeset_Translator *wctran) {
    wchar_translator_ = wctran;
  }

protected:
  // The stream's own block (its read position brought up to date), for
  // its flags: positions change only through the stream.
  QEL_Message_Block &block() {
    store_position();
    return start_;
  }

private:
  friend bool operator>>(QEL_InputCDR &is, to_string x);
  friend bool operator>>(QEL_InputCDR &is, to_wstring x);

  template <class TO, class FROM> static TO *as(FROM &x) {
    static_assert(sizeof(TO) == sizeof(FROM), "same size");
    return reinterpret_cast<TO *>(&x);
  }

  // Takes `size` octets aligned to `align` (counted from the origin):
  // `where` is their address and the read position moves past them. False
  // (good bit false, position kept) when the data ends first.
  [[nodiscard]] bool claim(size_t size, size_t align, char *&where) {
    if (pieces_ != nullptr)
      return claim_in_pieces(size, align, where);
    char *const rd = rd_;
    const size_t pad =
        (origin_ - reinterpret_cast<uintptr_t>(rd)) & (align - 1);
    if (pad + size > static_cast<size_t>(end_ - rd)) {
      good_bit_ = false;
      return false;
    }
    where = rd + pad;
    rd_ = where + size;
    return true;
  }
  // claim for data in pieces: alignment counts from the origin of the
  // piece the value begins in.
  [[nodiscard]] bool claim_in_pieces(size_t size, size_t align, char *&where);
  // The origin in force at `p`, and the index of the first piece after it.
  uintptr_t origin_at(const char *p, size_t &next) const;
  // The pieces of `rhs` for a copy of its data from `from` placed at `to`:
  // those starting after `from`, moved with it; the origin at `from`,
  // moved too, becomes this stream's. False (good bit false, ENOMEM) when
  // they cannot be kept.
  bool copy_pieces(const QEL_InputCDR &rhs, const char *from, const char *to);
  // Puts the read position back after a read that failed half-way.
  void rewind(const char *mark) { rd_ = const_cast<char *>(mark); }
  // The block's positions into the stream, and the read position back.
  void load_position();
  void store_position() const { start_.rd_ptr(rd_); }
  // After the byte order or the end changed.
  void sync_fast_end() {
    fast_end_ = do_byte_swap_ || pieces_ != nullptr ? nullptr : end_;
  }
  // A primitive of SIZE octets (a power of two up to 8): the fast path in
  // host order, else read_slow.
  template <size_t SIZE> [[nodiscard]] bool read_n(void *x);
  // The value (in host order, in the low `size` octets of `bits`) comes
  // back in registers: no caller's variable has its address taken on the
  // fast path.
  struct Slow_Read {
    bool ok;
    uint64_t bits;
  };
  Slow_Read read_slow(size_t size);
  bool fail(int error);

  bool giop_1_2() const { return major_version_ == 1 && minor_version_ == 2; }

  [[nodiscard]] bool read_array_i(void *x, size_t size, size_t align,
                                  size_t count);
  [[nodiscard]] bool read_wchar_i(QEL_CDR::WChar &x);
  // A GIOP 1.2 wide character of `len` octets.
  [[nodiscard]] bool read_wchar_1_2(QEL_CDR::WChar &x, size_t len,
                                    size_t width);
  // `count` units of `width` octets, swapped when `swap`.
  [[nodiscard]] bool read_wchar_units(QEL_CDR::WChar *x, size_t count,
                                      size_t width, bool swap);
  [[nodiscard]] bool read_code_unit(QEL_CDR::WChar &x, size_t size);
  // The validated text of a string in place: `n` octets at `text`, the
  // last one zero (a length of 0 is refused, EINVAL).
  [[nodiscard]] bool read_string_i(const char *&text, QEL_CDR::ULong &n);
  [[nodiscard]] bool read_wstring_i(QEL_CDR::WChar *&x);
  bool translated(bool ok, const char *mark);

  // Construction helpers.
  void share_window(const QEL_InputCDR &rhs, size_t offset, size_t size);
  bool copy_window(const QEL_InputCDR &rhs, const char *from, size_t size);
  void frame(size_t rd, size_t wr);
  void take_settings(const QEL_InputCDR &rhs);
  // True when nobody else reads or owns the buffer, so the stream may
  // write into it.
  bool exclusive() const;
  // A fresh owned buffer of `capacity` octets with the current one's
  // allocators and lock (the old one released); positions 0.
  int fresh_buffer(size_t capacity);
  size_t offset_of(const char *p) const {
    return static_cast<size_t>(p - start_.base());
  }

  // Its read position is brought up to date by start(), even on a const
  // stream.
  mutable QEL_Message_Block start_;
  // The read position and the end of the data, in start_'s buffer.
  char *rd_ = nullptr;
  char *end_ = nullptr;
  // The end of the data for the fast path of primitives: end_ while the
  // data is in host order and in one piece, null (nothing to read)
  // otherwise, so that the fast path needs no test of its own for either.
  char *fast_end_ = nullptr;
  bool do_byte_swap_;
  bool good_bit_ = true;
  QEL_CDR::Octet major_version_;
  QEL_CDR::Octet minor_version_;
  QEL_Char_Codeset_Translator *char_translator_ = nullptr;
  QEL_WChar_Codeset_Translator *wchar_translator_ = nullptr;
  // The address of stream position 0, modulo 8.
  uintptr_t origin_ = 0;
  // Where alignment counts again: the offset of a piece's first octet from
  // the buffer's base and the address its alignment counts from, modulo 8.
  // Shared by the streams over the same data; null for data in one piece
  // (the fast paths run only then).
  struct Piece {
    size_t offset;
    uintptr_t origin;
  };
  std::shared_ptr<const std::vector<Piece>> pieces_;
};

// The fast paths, inline.

template <size_t SIZE> inline bool QEL_InputCDR::read_n(void *x) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(rd_);
  const uintptr_t at = from + ((origin_ - from) & uintptr_t{SIZE - 1});
  if (at + SIZE > reinterpret_cast<uintptr_t>(fast_end_)) {
    const Slow_Read r = read_slow(SIZE);
    if (r.ok)
      QEL_CDR::store_low(x, r.bits, SIZE);
    return r.ok;
  }
  char *const p = rd_ + (at - from);
  std::memcpy(x, p, SIZE);
  rd_ = p + SIZE;
  return true;
}

inline bool QEL_InputCDR::read_1(QEL_CDR::Octet *x) {
  return read_n<1>(x);
}

inline bool QEL_InputCDR::read_2(QEL_CDR::UShort *x) {
  return read_n<2>(x);
}

inline bool QEL_InputCDR::read_4(QEL_CDR::ULong *x) {
  return read_n<4>(x);
}

inline bool QEL_InputCDR::read_8(QEL_CDR::ULongLong *x) {
  return read_n<8>(x);
}

inline bool QEL_InputCDR::read_16(QEL_CDR::LongDouble *x) {
  char *p;
  if (!claim(16, 8, p))
    return false;
  if (do_byte_swap_)
    QEL_CDR::swap_16(p, reinterpret_cast<char *>(x->ld));
  else
    std::memcpy(x->ld, p, 16);
  return true;
}

inline bool QEL_InputCDR::read_boolean(QEL_CDR::Boolean &x) {
  QEL_CDR::Octet octet;
  if (!read_1(&octet))
    return false;
  x = octet != 0;
  return true;
}

// Extraction: true when the value was read and the stream is still good.
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::Char &x) {
  return is.read_char(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::WChar &x) {
  return is.read_wchar(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::Octet &x) {
  return is.read_octet(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::Boolean &x) {
  return is.read_boolean(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::Short &x) {
  return is.read_short(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::UShort &x) {
  return is.read_ushort(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::Long &x) {
  return is.read_long(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::ULong &x) {
  return is.read_ulong(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::LongLong &x) {
  return is.read_longlong(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::ULongLong &x) {
  return is.read_ulonglong(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::Float &x) {
  return is.read_float(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::Double &x) {
  return is.read_double(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::LongDouble &x) {
  return is.read_longdouble(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::Char *&x) {
  return is.read_string(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is, QEL_CDR::WChar *&x) {
  return is.read_wstring(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is,
                                     QEL_String_Base<char> &x) {
  return is.read_string(x) && is.good_bit();
}
[[nodiscard]] inline bool operator>>(QEL_InputCDR &is,
                                     QEL_InputCDR::to_boolean x) {
  return is.read_boolean(x.ref_) && is.good_bit();
}
// A string longer than its bound is refused: the array is freed and the
// pointer null.
[[nodiscard]] bool operator>>(QEL_InputCDR &is, QEL_InputCDR::to_string x);
[[nodiscard]] bool operator>>(QEL_InputCDR &is, QEL_InputCDR::to_wstring x);

#endif // QEL_INPUTCDR_H
