#ifndef QEL_OUTPUTCDR_H
#define QEL_OUTPUTCDR_H

// The CDR writers. QEL_OutputCDR encodes values into a chain of message
// blocks; QEL_SizeCDR (SizeCDR.h) only counts the octets the same values
// would take. Both are built on QEL_CDR_Writer_T, which holds every rule
// above the primitive writes (typed values, wide characters, strings), so
// that the two can never disagree about a layout.
//
// The writer writes in the byte order it was made for (swapping when that
// is not the host's); alignment follows the stream position, and each
// block the stream writes into starts at an address with the same phase
// modulo 8, so values are aligned in memory too and the padding of a value
// follows from its address. No value is ever split across blocks.
//
// The write position and the end of the room in the current block are
// kept in the stream itself: a primitive write is an alignment, one bounds
// test and a store. The current block's own write position is brought up
// to date whenever the chain is looked at (begin, current, total_length)
// or changed. The octets before the current block are counted as the
// stream moves on, so that the total length costs the same at any chain
// length.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "qel/CDR_Base.h"
#include "qel/CDR_Fixed.h"
#include "qel/CDR_LongDouble.h"
#include "qel/Message_Block.h"
#include "qel/String_Base.h"

class QEL_Allocator;

// Below this many octets an octet block is copied instead of chained.
constexpr size_t QEL_DEFAULT_CDR_MEMCPY_TRADEOFF = 256;

// Wrappers that mark a value as a boolean or a (bounded) string for the
// insertion operators, reached as QEL_OutputCDR::from_string and so on. A
// bound of 0 means unbounded.
struct QEL_CDR_Writer_Wrappers {
  struct from_boolean {
    explicit from_boolean(QEL_CDR::Boolean b) : val_(b) {}
    QEL_CDR::Boolean val_;
  };
  // Characters and octets, told apart from the integers of the same size.
  struct from_char {
    explicit from_char(QEL_CDR::Char c) : val_(c) {}
    QEL_CDR::Char val_;
  };
  struct from_wchar {
    explicit from_wchar(QEL_CDR::WChar wc) : val_(wc) {}
    QEL_CDR::WChar val_;
  };
  struct from_octet {
    explicit from_octet(QEL_CDR::Octet o) : val_(o) {}
    QEL_CDR::Octet val_;
  };
  // A string taken over where `nocopy`: inserting it into an Any hands the
  // Any the string (allocated by CORBA::string_alloc or string_dup).
  struct from_string {
    explicit from_string(const QEL_CDR::Char *s, QEL_CDR::ULong b = 0)
        : val_(s), bound_(b) {}
    from_string(QEL_CDR::Char *s, QEL_CDR::ULong b, QEL_CDR::Boolean nocopy)
        : val_(s), bound_(b), nocopy_(nocopy) {}
    const QEL_CDR::Char *val_;
    QEL_CDR::ULong bound_;
    QEL_CDR::Boolean nocopy_ = false;
  };
  struct from_wstring {
    explicit from_wstring(const QEL_CDR::WChar *s, QEL_CDR::ULong b = 0)
        : val_(s), bound_(b) {}
    from_wstring(QEL_CDR::WChar *s, QEL_CDR::ULong b, QEL_CDR::Boolean nocopy)
        : val_(s), bound_(b), nocopy_(nocopy) {}
    const QEL_CDR::WChar *val_;
    QEL_CDR::ULong bound_;
    QEL_CDR::Boolean nocopy_ = false;
  };
};

// The encoding rules shared by the writers. STREAM supplies the primitive
// placements (write_1, write_2, write_4, write_8, write_16, write_array,
// write_text, write_wchar_units), a good bit and a GIOP version; it says
// with CODESET_TRANSLATORS whether it carries the code-set hooks.
template <class STREAM>
class QEL_CDR_Writer_T : public QEL_CDR_Writer_Wrappers {
public:
  [[nodiscard]] bool write_boolean(QEL_CDR::Boolean x) {
    const QEL_CDR::Octet octet = x ? 1 : 0;
    return self().write_1(&octet);
  }
  [[nodiscard]] bool write_char(QEL_CDR::Char x);
  [[nodiscard]] bool write_octet(QEL_CDR::Octet x) {
    return self().write_1(&x);
  }
  [[nodiscard]] bool write_wchar(QEL_CDR::WChar x);
  [[nodiscard]] bool write_short(QEL_CDR::Short x) {
    return write_raw<QEL_CDR::UShort>(x);
  }
  [[nodiscard]] bool write_ushort(QEL_CDR::UShort x) {
    return self().write_2(&x);
  }
  [[nodiscard]] bool write_long(QEL_CDR::Long x) {
    return write_raw<QEL_CDR::ULong>(x);
  }
  [[nodiscard]] bool write_ulong(QEL_CDR::ULong x) {
    return self().write_4(&x);
  }
  [[nodiscard]] bool write_longlong(QEL_CDR::LongLong x) {
    return write_raw<QEL_CDR::ULongLong>(x);
  }
  [[nodiscard]] bool write_ulonglong(QEL_CDR::ULongLong x) {
    return self().write_8(&x);
  }
  [[nodiscard]] bool write_float(QEL_CDR::Float x) {
    return write_raw<QEL_CDR::ULong>(x);
  }
  [[nodiscard]] bool write_double(QEL_CDR::Double x) {
    return write_raw<QEL_CDR::ULongLong>(x);
  }
  [[nodiscard]] bool write_longdouble(const QEL_CDR::LongDouble &x) {
    return self().write_16(&x);
  }
  // A fixed-point value travels as its packed decimal octets.
  [[nodiscard]] bool write_fixed(const QEL_CDR::Fixed &x);

  // The text up to its terminating zero; a null text is the empty string.
  [[nodiscard]] bool write_string(const QEL_CDR::Char *x);
  // The unsigned long length + 1, then `length` octets of `x` and a zero
  // octet (x[length] is never read). A null `x` is the empty string.
  [[nodiscard]] bool write_string(QEL_CDR::ULong length,
                                  const QEL_CDR::Char *x);
  [[nodiscard]] bool write_string(const QEL_String_Base<char> &x);
  [[nodiscard]] bool write_wstring(const QEL_CDR::WChar *x);
  // GIOP 1.2: the byte count, then the units. Other versions: the count
  // with the terminator, the units and a zero unit (x[length] is never
  // read). A null `x` is the empty string.
  [[nodiscard]] bool write_wstring(QEL_CDR::ULong length,
                                   const QEL_CDR::WChar *x);

  [[nodiscard]] bool write_boolean_array(const QEL_CDR::Boolean *x,
                                         QEL_CDR::ULong length);
  [[nodiscard]] bool write_char_array(const QEL_CDR::Char *x,
                                      QEL_CDR::ULong length);
  [[nodiscard]] bool write_wchar_array(const QEL_CDR::WChar *x,
                                       QEL_CDR::ULong length);
  // Units of width 2 or 1 (width 4 falls back to an unsigned long array).
  [[nodiscard]] bool write_wchar_array_i(const QEL_CDR::WChar *x,
                                         QEL_CDR::ULong length);
  [[nodiscard]] bool write_octet_array(const QEL_CDR::Octet *x,
                                       QEL_CDR::ULong length) {
    return self().write_array(x, 1, 1, length);
  }
  [[nodiscard]] bool write_short_array(const QEL_CDR::Short *x,
                                       QEL_CDR::ULong length) {
    return self().write_array(x, 2, 2, length);
  }
  [[nodiscard]] bool write_ushort_array(const QEL_CDR::UShort *x,
                                        QEL_CDR::ULong length) {
    return self().write_array(x, 2, 2, length);
  }
  [[nodiscard]] bool write_long_array(const QEL_CDR::Long *x,
                                      QEL_CDR::ULong length) {
    return self().write_array(x, 4, 4, length);
  }
  [[nodiscard]] bool write_ulong_array(const QEL_CDR::ULong *x,
                                       QEL_CDR::ULong length) {
    return self().write_array(x, 4, 4, length);
  }
  [[nodiscard]] bool write_longlong_array(const QEL_CDR::LongLong *x,
                                          QEL_CDR::ULong length) {
    return self().write_array(x, 8, 8, length);
  }
  [[nodiscard]] bool write_ulonglong_array(const QEL_CDR::ULongLong *x,
                                           QEL_CDR::ULong length) {
    return self().write_array(x, 8, 8, length);
  }
  [[nodiscard]] bool write_float_array(const QEL_CDR::Float *x,
                                       QEL_CDR::ULong length) {
    return self().write_array(x, 4, 4, length);
  }
  [[nodiscard]] bool write_double_array(const QEL_CDR::Double *x,
                                        QEL_CDR::ULong length) {
    return self().write_array(x, 8, 8, length);
  }
  [[nodiscard]] bool write_longdouble_array(const QEL_CDR::LongDouble *x,
                                            QEL_CDR::ULong length) {
    return self().write_array(x, 16, 8, length);
  }

  // A string longer than its bound is refused (EINVAL, good bit false).
  [[nodiscard]] bool operator<<(const from_string &x);
  [[nodiscard]] bool operator<<(const from_wstring &x);

protected:
  QEL_CDR_Writer_T() = default;

  STREAM &self() { return static_cast<STREAM &>(*this); }

  // Every failure of the shared rules: errno, good bit false, false.
  bool fail(int error) {
    errno = error;
    self().good_bit_ = false;
    return false;
  }

  bool giop_1_2() const {
    const STREAM &s = static_cast<const STREAM &>(*this);
    return s.major_version_ == 1 && s.minor_version_ == 2;
  }

private:
  // Stores a value as the unsigned type of its size (no aliasing games).
  template <class UNSIGNED, class T> [[nodiscard]] bool write_raw(T x) {
    static_assert(sizeof(UNSIGNED) == sizeof(T), "same size");
    UNSIGNED u;
    std::memcpy(&u, &x, sizeof u);
    return write_unsigned(&u);
  }
  [[nodiscard]] bool write_unsigned(const QEL_CDR::UShort *x) {
    return self().write_2(x);
  }
  [[nodiscard]] bool write_unsigned(const QEL_CDR::ULong *x) {
    return self().write_4(x);
  }
  [[nodiscard]] bool write_unsigned(const QEL_CDR::ULongLong *x) {
    return self().write_8(x);
  }

  // Whether every character is a unit of the wire width (1, 2 or 4; 0
  // refuses every character elsewhere): a wider one would go out cut to
  // its low octets, as another character.
  static bool units_fit(const QEL_CDR::WChar *x, QEL_CDR::ULong length,
                        size_t width) {
    if (width == 0 || width >= 4)
      return true;
    const uint32_t max = width == 2 ? 0xFFFFu : 0xFFu;
    for (QEL_CDR::ULong i = 0; i < length; ++i)
      if (static_cast<uint32_t>(x[i]) > max)
        return false;
    return true;
  }

  // The count of a wstring, then its units.
  [[nodiscard]] bool write_wstring_1_2(QEL_CDR::ULong length,
                                       const QEL_CDR::WChar *x, size_t width);
  [[nodiscard]] bool write_wstring_1_0(QEL_CDR::ULong length,
                                       const QEL_CDR::WChar *x);
};

class QEL_OutputCDR : public QEL_CDR_Writer_T<QEL_OutputCDR> {
public:
  // The shared rules consult the code-set hooks of this stream.
  static constexpr bool CODESET_TRANSLATORS = true;

  // An owned first block of `size` + 8 octets (520 for 0).
  explicit QEL_OutputCDR(
      size_t size = 0, int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
      QEL_Allocator *buffer_allocator = nullptr,
      QEL_Allocator *data_block_allocator = nullptr,
      QEL_Allocator *message_block_allocator = nullptr,
      size_t memcpy_tradeoff = QEL_DEFAULT_CDR_MEMCPY_TRADEOFF,
      QEL_CDR::Octet major_version = 1, QEL_CDR::Octet minor_version = 2);
  // The first block wraps the caller's buffer (never freed by the stream);
  // growth goes to new blocks.
  QEL_OutputCDR(char *data, size_t size,
                int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
                QEL_Allocator *buffer_allocator = nullptr,
                QEL_Allocator *data_block_allocator = nullptr,
                QEL_Allocator *message_block_allocator = nullptr,
                size_t memcpy_tradeoff = QEL_DEFAULT_CDR_MEMCPY_TRADEOFF,
                QEL_CDR::Octet major_version = 1,
                QEL_CDR::Octet minor_version = 2);
  // The first block uses `data_block` without taking a reference: the
  // caller keeps it.
  QEL_OutputCDR(QEL_Data_Block *data_block,
                int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
                QEL_Allocator *message_block_allocator = nullptr,
                size_t memcpy_tradeoff = QEL_DEFAULT_CDR_MEMCPY_TRADEOFF,
                QEL_CDR::Octet major_version = 1,
                QEL_CDR::Octet minor_version = 2);
  // The first block shares `data`'s data block (one more reference).
  QEL_OutputCDR(QEL_Message_Block *data,
                int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
                size_t memcpy_tradeoff = QEL_DEFAULT_CDR_MEMCPY_TRADEOFF,
                QEL_CDR::Octet major_version = 1,
                QEL_CDR::Octet minor_version = 2);
  ~QEL_OutputCDR();

  QEL_OutputCDR(const QEL_OutputCDR &) = delete;
  QEL_OutputCDR &operator=(const QEL_OutputCDR &) = delete;

  // --- primitive writes (the stream's order; false and good bit false on
  // failure)
  [[nodiscard]] bool write_1(const QEL_CDR::Octet *x);
  [[nodiscard]] bool write_2(const QEL_CDR::UShort *x);
  [[nodiscard]] bool write_4(const QEL_CDR::ULong *x);
  [[nodiscard]] bool write_8(const QEL_CDR::ULongLong *x);
  [[nodiscard]] bool write_16(const QEL_CDR::LongDouble *x);
  // `length` elements of `size` octets aligned to `align`, in one piece.
  [[nodiscard]] bool write_array(const void *x, size_t size, size_t align,
                                 QEL_CDR::ULong length);
  // Appends the octets of every block of `mb`: copied when short or
  // borrowed, otherwise chained in by reference without copying.
  [[nodiscard]] bool write_octet_array_mb(const QEL_Message_Block *mb);
  // As write_array; while the stream refers to the caller's arrays
  // (refer_to_caller_arrays), one of at least caller_array_minimum octets
  // that needs no byte swapping is chained in as a block over the caller's
  // memory, its own gather entry on the socket, instead of being copied.
  [[nodiscard]] bool write_array_by_reference(const void *x, size_t size,
                                              size_t align,
                                              QEL_CDR::ULong length);
  // While true, write_array_by_reference and long strings (without a
  // translator) refer to the caller's memory: its owner keeps it alive and
  // unchanged until the stream's data has gone out or has been copied
  // (a copy takes only blocks it owns: see owns_data). Off by default,
  // kept across reset.
  void refer_to_caller_arrays(bool refer) { refer_to_caller_ = refer; }
  bool refer_to_caller_arrays() const { return refer_to_caller_; }
  // Below this many octets (or the memcpy trade-off, if larger) a copy
  // costs less than the two blocks and the gather entry of a reference.
  static constexpr size_t caller_array_minimum = 4096;
  // Whether a block's data may be kept by whoever holds the block, on any
  // thread, after the stream has moved on: data freed by its last
  // reference and referred to by this block alone (or counted under a
  // lock). Borrowed data (the caller's, a stack buffer) never is.
  static bool owns_data(const QEL_Message_Block *mb);
  // Hands over the blocks chained after the first (null when there are
  // none) and empties the stream as reset does. The first block, which the
  // stream writes again, stays with it.
  [[nodiscard]] QEL_Message_Block *detach_continuation();

  // --- placeholders: a zeroed, aligned slot whose address `replace` fills
  // in later; null on failure.
  [[nodiscard]] char *write_long_placeholder() { return placeholder(4, 4); }
  [[nodiscard]] char *write_short_placeholder() { return placeholder(2, 2); }
  [[nodiscard]] char *write_boolean_placeholder() { return placeholder(1, 1); }
  [[nodiscard]] char *write_char_placeholder() { return placeholder(1, 1); }
  [[nodiscard]] char *write_octet_placeholder() { return placeholder(1, 1); }
  [[nodiscard]] char *write_longlong_placeholder() { return placeholder(8, 8); }
  [[nodiscard]] char *write_float_placeholder() { return placeholder(4, 4); }
  [[nodiscard]] char *write_double_placeholder() { return placeholder(8, 8); }

  using QEL_CDR_Writer_T<QEL_OutputCDR>::write_string;
  // The count and the octets of a string with one room check, when it
  // fits the current block and no translator takes it; else the general
  // rules.
  [[nodiscard]] bool write_string(QEL_CDR::ULong length,
                                  const QEL_CDR::Char *x);

  // Stores a value (in the stream's order) into a slot inside the written
  // data; false (nothing stored) when the slot is not wholly inside one
  // block's data.
  [[nodiscard]] bool replace(int x, char *pos) {
    return replace_i(&x, sizeof x, pos);
  }
  [[nodiscard]] bool replace(unsigned int x, char *pos) {
    return replace_i(&x, sizeof x, pos);
  }
  [[nodiscard]] bool replace(short x, char *pos) {
    return replace_i(&x, sizeof x, pos);
  }
  [[nodiscard]] bool replace(unsigned short x, char *pos) {
    return replace_i(&x, sizeof x, pos);
  }
  [[nodiscard]] bool replace(bool x, char *pos) {
    const QEL_CDR::Octet octet = x ? 1 : 0;
    return replace_i(&octet, 1, pos);
  }
  [[nodiscard]] bool replace(char x, char *pos) {
    return replace_i(&x, sizeof x, pos);
  }
  [[nodiscard]] bool replace(unsigned char x, char *pos) {
    return replace_i(&x, sizeof x, pos);
  }
  [[nodiscard]] bool replace(long long x, char *pos) {
    return replace_i(&x, sizeof x, pos);
  }
  [[nodiscard]] bool replace(unsigned long long x, char *pos) {
    return replace_i(&x, sizeof x, pos);
  }
  [[nodiscard]] bool replace(float x, char *pos) {
    return replace_i(&x, sizeof x, pos);
  }
  [[nodiscard]] bool replace(double x, char *pos) {
    return replace_i(&x, sizeof x, pos);
  }

  // Reserves the padding up to the next multiple of `alignment`. 0, or -1.
  [[nodiscard]] int align_write(size_t alignment);
  // The block, from the first, whose written data contains `pos`; null.
  QEL_Message_Block *find(char *pos);
  // Copies the whole chain into the first block. 0, or -1 (unchanged).
  [[nodiscard]] int consolidate();
  // The slow path of every write: makes room for `size` octets aligned to
  // `align`, chaining a new block when needed, and returns where they
  // start. 0, or -1 with errno.
  [[nodiscard]] int grow_and_adjust(size_t size, size_t align, char *&buf);
  // Back to an empty stream in the first block (the rest is released); the
  // good bit is true again.
  void reset();

  // The process-wide width of wide characters: 4 (default), 2, 1, or 0
  // (wide characters refused). Set once before streams are used.
  static size_t wchar_maxbytes_;
  // 0, or -1 with EINVAL for a width other than 0, 1, 2 and 4.
  [[nodiscard]] static int wchar_maxbytes(size_t max_bytes);
  static size_t wchar_maxbytes() { return wchar_maxbytes_; }
  // The width of a wide character on the wire, as readers and writers take
  // it: 0 (refused), 1, 2 or 4; a width the wire has no form for counts as
  // one octet.
  static size_t wchar_width() {
    const size_t width = wchar_maxbytes_;
    return width == 0 || width == 2 || width == 4 ? width : 1;
  }

  const QEL_Message_Block *begin() const {
    store_position();
    return &start_;
  }
  // The first block, without storing the write position in it: for a
  // thread that only compares blocks with the stream's, while the stream's
  // owner may be writing.
  const QEL_Message_Block *first_block() const { return &start_; }
  const QEL_Message_Block *current() const {
    store_position();
    return current_;
  }
  // Octets written, from the first block to the current one.
  size_t total_length() const {
    store_position();
    return block_start_ + static_cast<size_t>(wr_ - current_->rd_ptr());
  }
  // A total length that a layer above wants to hear of before the stream
  // passes it (the broker's fragmentation); SIZE_MAX, the default, for
  // none. It stays across reset.
  void watched_length(size_t length);
  // True while `n` more octets from the write position keep the total
  // length within the watched one. `n` is small (a value and its padding):
  // its sum with the write address is taken as it is.
  bool within_watched_length(size_t n) const {
    return reinterpret_cast<uintptr_t>(wr_) + n <= watch_end_;
  }
  // The stream position modulo 8 (the phase the next value aligns on).
  size_t current_alignment() const {
    return current_is_writable_
               ? reinterpret_cast<uintptr_t>(wr_) % QEL_CDR::MAX_ALIGNMENT
               : chained_phase_;
  }
  int byte_order() const {
    return do_byte_swap_ ? !QEL_CDR::BYTE_ORDER_NATIVE
                         : QEL_CDR::BYTE_ORDER_NATIVE;
  }
  bool good_bit() const { return good_bit_; }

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
  QEL_WChar_Codeset_Translator *wchar_translator() const {
    return wchar_translator_;
  }
  void char_translator(QEL_Char_Codeset_Translator *t) { char_translator_ = t; }
  void wchar_translator(QEL_WChar_Codeset_Translator *t) {
    wchar_translator_ = t;
  }

private:
  friend class QEL_CDR_Writer_T<QEL_OutputCDR>;

  // The inline fast path of every placement: room in the current block
  // after the padding, else grow_and_adjust. The padding is zeroed.
  [[nodiscard]] bool adjust(size_t size, size_t align, char *&buf);
  // Places the value in the current block when it fits there. `buf` is the
  // value's address; the padding before it is left to the caller.
  [[nodiscard]] bool place(size_t size, size_t align, char *&buf);
  // A primitive of SIZE octets (a power of two up to 8) from `x`: the
  // native fast path, else write_slow.
  template <size_t SIZE> [[nodiscard]] bool write_n(const void *x);
  // Any primitive (the low `size` octets of `bits`, host order): room
  // (growing when needed), padding zeroed, the value in the stream's
  // order. By value, so that no caller's variable has its address taken
  // on the fast path.
  [[nodiscard]] bool write_slow(uint64_t bits, size_t size);
  [[nodiscard]] char *placeholder(size_t size, size_t align);
  [[nodiscard]] bool replace_i(const void *x, size_t size, char *pos);
  // `length` octets of text and a zero octet, in one piece.
  [[nodiscard]] bool write_text(QEL_CDR::ULong length, const QEL_CDR::Char *x);
  // Wide-character units of `width` 2 or 1, aligned to `align`; 2-octet
  // units big-endian when `big_endian`, else in the stream's order.
  [[nodiscard]] bool write_wchar_units(const QEL_CDR::WChar *x,
                                       QEL_CDR::ULong length, size_t width,
                                       size_t align, bool big_endian);
  // `n` octets at `to` from `x`, elements of `size` octets swapped when
  // the stream's order is not the host's.
  void store(char *to, const void *x, size_t size, size_t n) const;
  // Chains `mb`'s data in by reference as the new current block.
  bool chain(const QEL_Message_Block *mb, size_t length);
  // Chains `length` octets of the caller's memory at `x` (no copy) when
  // the stream refers to caller's arrays and they are long enough:
  // `chained` tells whether it did (else the caller copies); false (good
  // bit cleared) on failure.
  bool chain_caller(const void *x, size_t length, size_t align, bool &chained);
  // Allocates the block that growth inserts after the current one.
  QEL_Message_Block *new_block(size_t size);
  void init();
  // The cached write position to the current block, and back; loading
  // also places the watched length in the current block.
  void store_position() const { current_->wr_ptr(wr_); }
  void load_position();
  // Makes the block after the current one current (or `next`, a block
  // about to be chained after it), counting the octets left behind.
  void advance(QEL_Message_Block *next);

  // The code-set hooks; a failure they report clears the good bit.
  bool translate_char(QEL_CDR::Char x);
  bool translate_char_array(const QEL_CDR::Char *x, QEL_CDR::ULong length);
  bool translate_string(QEL_CDR::ULong length, const QEL_CDR::Char *x);
  bool translate_wchar(QEL_CDR::WChar x);
  bool translate_wchar_array(const QEL_CDR::WChar *x, QEL_CDR::ULong length);
  bool translate_wstring(QEL_CDR::ULong length, const QEL_CDR::WChar *x);
  bool keep(bool result) {
    if (!result)
      good_bit_ = false;
    return result;
  }

  QEL_Message_Block start_;
  QEL_Message_Block *current_;
  // Where the next octet goes in the current block, and the end of its
  // room (equal to wr_ while the block is not ours to write, so that every
  // write takes the slow path).
  char *wr_ = nullptr;
  char *end_ = nullptr;
  // The end of the room for the fast path of primitives: end_ while the
  // stream writes in host order, null (no room) while it swaps, so that
  // the fast path needs no test of its own for the order.
  char *fast_end_ = nullptr;
  // The octets in the blocks before the current one.
  size_t block_start_ = 0;
  // The watched total length, and the address in the current block where
  // the stream reaches it (0 once passed, UINTPTR_MAX when out of reach).
  size_t watched_length_ = SIZE_MAX;
  uintptr_t watch_end_ = UINTPTR_MAX;
  // The stream position modulo 8 while the current block is a borrowed,
  // chained-in one (whose addresses say nothing about it).
  uint32_t chained_phase_ = 0;
  // False while the current block is a borrowed, chained-in one.
  bool current_is_writable_ = true;
  bool do_byte_swap_;
  bool good_bit_ = true;
  bool refer_to_caller_ = false;
  uint32_t memcpy_tradeoff_;
  QEL_CDR::Octet major_version_;
  QEL_CDR::Octet minor_version_;
  QEL_Char_Codeset_Translator *char_translator_ = nullptr;
  QEL_WChar_Codeset_Translator *wchar_translator_ = nullptr;
};

// ---------------------------------------------------------------------------
// QEL_OutputCDR: the hot path

inline bool QEL_OutputCDR::place(size_t size, size_t align, char *&buf) {
  // Writable blocks keep their addresses in phase with the stream
  // position, so the padding follows from the address.
  const size_t pad = (0 - reinterpret_cast<uintptr_t>(wr_)) & (align - 1);
  if (pad + size > static_cast<size_t>(end_ - wr_))
    return false;
  buf = wr_ + pad;
  wr_ = buf + size;
  return true;
}

inline bool QEL_OutputCDR::adjust(size_t size, size_t align, char *&buf) {
  char *const from = wr_;
  if (!place(size, align, buf))
    return grow_and_adjust(size, align, buf) == 0;
  // Padding carries zeros, never stale heap bytes.
  if (buf != from)
    std::memset(from, 0, static_cast<size_t>(buf - from));
  return true;
}

inline bool QEL_OutputCDR::write_string(QEL_CDR::ULong length,
                                        const QEL_CDR::Char *x) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(wr_);
  const uintptr_t at = (from + 3) & ~uintptr_t{3};
  // The count, the characters and the terminating zero.
  const uintptr_t total = uintptr_t{4} + length + 1;
  if (char_translator_ != nullptr || x == nullptr ||
      at + total > reinterpret_cast<uintptr_t>(fast_end_) ||
      (refer_to_caller_ && length >= caller_array_minimum))
    return QEL_CDR_Writer_T<QEL_OutputCDR>::write_string(length, x);
  char *const buf = wr_ + (at - from);
  std::memset(wr_, 0, 4); // the padding, as in write_n
  const QEL_CDR::ULong count = length + 1;
  std::memcpy(buf, &count, 4);
  std::memcpy(buf + 4, x, length);
  buf[4 + length] = '\0';
  wr_ = buf + total;
  return true;
}

inline void QEL_OutputCDR::store(char *to, const void *x, size_t size,
                                 size_t n) const {
  if (!do_byte_swap_ || size == 1)
    std::memcpy(to, x, size * n);
  else
    QEL_CDR::swap_array(static_cast<const char *>(x), to, size, n);
}

template <size_t SIZE> inline bool QEL_OutputCDR::write_n(const void *x) {
  // Writable blocks keep their addresses in phase with the stream
  // position: the value's place is the next multiple of SIZE.
  const uintptr_t from = reinterpret_cast<uintptr_t>(wr_);
  const uintptr_t at = (from + SIZE - 1) & ~uintptr_t{SIZE - 1};
  if (at + SIZE > reinterpret_cast<uintptr_t>(fast_end_))
    return write_slow(QEL_CDR::load_low(x, SIZE), SIZE);
  char *const buf = wr_ + (at - from);
  // One store of zeros covers whatever padding there is: it lies in front
  // of the value, inside the room just checked.
  if (SIZE > 1)
    std::memset(wr_, 0, SIZE);
  std::memcpy(buf, x, SIZE);
  wr_ = buf + SIZE;
  return true;
}

inline bool QEL_OutputCDR::write_1(const QEL_CDR::Octet *x) {
  return write_n<1>(x);
}

inline bool QEL_OutputCDR::write_2(const QEL_CDR::UShort *x) {
  return write_n<2>(x);
}

inline bool QEL_OutputCDR::write_4(const QEL_CDR::ULong *x) {
  return write_n<4>(x);
}

inline bool QEL_OutputCDR::write_8(const QEL_CDR::ULongLong *x) {
  return write_n<8>(x);
}

inline bool QEL_OutputCDR::write_16(const QEL_CDR::LongDouble *x) {
  static_assert(sizeof(QEL_CDR::LongDouble) == 16, "16-octet long double");
  char *buf;
  if (!adjust(16, 8, buf))
    return false;
  store(buf, x, 16, 1);
  return true;
}

inline bool QEL_OutputCDR::write_array(const void *x, size_t size, size_t align,
                                       QEL_CDR::ULong length) {
  if (length == 0)
    return true;
  if (x == nullptr) {
    errno = EINVAL;
    good_bit_ = false;
    return false;
  }
  char *buf;
  if (!adjust(size * length, align, buf))
    return false;
  store(buf, x, size, length);
  return true;
}

inline char *QEL_OutputCDR::placeholder(size_t size, size_t align) {
  char *buf;
  if (!adjust(size, align, buf))
    return nullptr;
  std::memset(buf, 0, size);
  return buf;
}

// ---------------------------------------------------------------------------
// QEL_CDR_Writer_T: the shared rules

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_char(QEL_CDR::Char x) {
  if constexpr (STREAM::CODESET_TRANSLATORS) {
    if (self().char_translator_ != nullptr)
      return self().translate_char(x);
  }
  const QEL_CDR::Octet octet = static_cast<QEL_CDR::Octet>(x);
  return self().write_1(&octet);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_wchar(QEL_CDR::WChar x) {
  if constexpr (STREAM::CODESET_TRANSLATORS) {
    if (self().wchar_translator_ != nullptr)
      return self().translate_wchar(x);
  }
  const size_t width = QEL_OutputCDR::wchar_width();
  if (width == 0)
    return fail(EACCES);
  if (!units_fit(&x, 1, width))
    return fail(ERANGE);
  const QEL_CDR::ULong unit = static_cast<QEL_CDR::ULong>(x);
  if (giop_1_2()) {
    // A length octet, then the unit as unaligned octets: a UTF-16 unit
    // big-endian and without a byte-order mark, as peers read an unmarked
    // one; a 4-octet unit in the stream's order.
    const QEL_CDR::Octet len = static_cast<QEL_CDR::Octet>(width);
    if (!self().write_1(&len))
      return false;
    if (width == 4)
      return self().write_array(&unit, 4, 1, 1);
    if (width == 2) {
      const QEL_CDR::Octet be[2] = {static_cast<QEL_CDR::Octet>(unit >> 8),
                                    static_cast<QEL_CDR::Octet>(unit)};
      return self().write_array(be, 1, 1, 2);
    }
    const QEL_CDR::Octet u1 = static_cast<QEL_CDR::Octet>(unit);
    return self().write_1(&u1);
  }
  const STREAM &s = self();
  if (s.minor_version_ == 0)
    return fail(EINVAL); // GIOP 1.0 has no wide characters
  if (width == 4)
    return self().write_4(&unit);
  if (width == 2) {
    const QEL_CDR::UShort u2 = static_cast<QEL_CDR::UShort>(unit);
    return self().write_2(&u2);
  }
  const QEL_CDR::Octet u1 = static_cast<QEL_CDR::Octet>(unit);
  return self().write_1(&u1);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_fixed(const QEL_CDR::Fixed &x) {
  unsigned int length = 0;
  const uint8_t *octets = x.to_octets(length);
  return self().write_array(octets, 1, 1, length);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_string(const QEL_CDR::Char *x) {
  if (x == nullptr)
    return self().write_string(0, nullptr);
  const size_t length = std::strlen(x);
  if (length >= UINT32_MAX)
    return fail(EINVAL);
  return self().write_string(static_cast<QEL_CDR::ULong>(length), x);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_string(QEL_CDR::ULong length,
                                            const QEL_CDR::Char *x) {
  if constexpr (STREAM::CODESET_TRANSLATORS) {
    if (self().char_translator_ != nullptr)
      return self().translate_string(length, x);
  }
  if (x == nullptr)
    length = 0;
  if (length == UINT32_MAX)
    return fail(EINVAL); // the count would not fit
  const QEL_CDR::ULong count = length + 1;
  if (!self().write_4(&count))
    return fail(errno);
  return self().write_text(length, x);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_string(const QEL_String_Base<char> &x) {
  if (x.length() >= UINT32_MAX)
    return fail(EINVAL);
  // The string's characters need not be terminated: only `length` are read.
  return write_string(static_cast<QEL_CDR::ULong>(x.length()), x.fast_rep());
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_wstring(const QEL_CDR::WChar *x) {
  if (x == nullptr)
    return write_wstring(0, nullptr);
  const size_t length = std::wcslen(x);
  if (length >= UINT32_MAX)
    return fail(EINVAL);
  return write_wstring(static_cast<QEL_CDR::ULong>(length), x);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_wstring(QEL_CDR::ULong length,
                                             const QEL_CDR::WChar *x) {
  if constexpr (STREAM::CODESET_TRANSLATORS) {
    if (self().wchar_translator_ != nullptr)
      return self().translate_wstring(length, x);
  }
  const size_t width = QEL_OutputCDR::wchar_width();
  if (width == 0)
    return fail(EACCES);
  if (giop_1_2())
    return write_wstring_1_2(length, x, width);
  return write_wstring_1_0(length, x);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_wstring_1_2(QEL_CDR::ULong length,
                                                 const QEL_CDR::WChar *x,
                                                 size_t width) {
  if (x == nullptr)
    length = 0;
  const uint64_t bytes = static_cast<uint64_t>(length) * width;
  if (bytes > UINT32_MAX)
    return fail(EINVAL);
  if (!units_fit(x, length, width))
    return fail(ERANGE);
  const QEL_CDR::ULong count = static_cast<QEL_CDR::ULong>(bytes);
  if (!self().write_4(&count))
    return fail(errno);
  // UTF-16 units go big-endian and unmarked, whatever the stream's order.
  if (width == 2)
    return length == 0 || self().write_wchar_units(x, length, 2, 2, true);
  return write_wchar_array(x, length);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_wstring_1_0(QEL_CDR::ULong length,
                                                 const QEL_CDR::WChar *x) {
  if (x == nullptr) {
    const QEL_CDR::ULong one = 1;
    if (!self().write_4(&one))
      return fail(errno);
    return write_wchar(0); // refused in GIOP 1.0, as every wchar
  }
  if (length == UINT32_MAX)
    return fail(EINVAL);
  const QEL_CDR::ULong count = length + 1;
  if (!self().write_4(&count))
    return fail(errno);
  if (!write_wchar_array(x, length))
    return false;
  // The terminator is written, not read from x[length].
  const QEL_CDR::WChar zero = 0;
  return write_wchar_array(&zero, 1);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_boolean_array(const QEL_CDR::Boolean *x,
                                                   QEL_CDR::ULong length) {
  static_assert(sizeof(QEL_CDR::Boolean) == 1, "a boolean is one octet");
  const STREAM &s = self();
  if (length == 0 || !s.good_bit_)
    return s.good_bit_;
  // A C++ bool is stored as 0 or 1: the values are their own encoding.
  return self().write_array(x, 1, 1, length) && self().good_bit_;
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_char_array(const QEL_CDR::Char *x,
                                                QEL_CDR::ULong length) {
  if constexpr (STREAM::CODESET_TRANSLATORS) {
    if (self().char_translator_ != nullptr)
      return self().translate_char_array(x, length);
  }
  return self().write_array(x, 1, 1, length);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_wchar_array(const QEL_CDR::WChar *x,
                                                 QEL_CDR::ULong length) {
  if constexpr (STREAM::CODESET_TRANSLATORS) {
    if (self().wchar_translator_ != nullptr)
      return self().translate_wchar_array(x, length);
  }
  const size_t width = QEL_OutputCDR::wchar_width();
  if (width == 0)
    return fail(EACCES);
  if (width == 4) {
    static_assert(sizeof(QEL_CDR::WChar) == 4, "wchar_t is 4 octets");
    return self().write_array(x, 4, 4, length);
  }
  return write_wchar_array_i(x, length);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::write_wchar_array_i(const QEL_CDR::WChar *x,
                                                   QEL_CDR::ULong length) {
  if (length == 0)
    return true;
  const size_t width = QEL_OutputCDR::wchar_width();
  if (width == 0)
    return fail(EACCES);
  if (width == 4)
    return self().write_array(x, 4, 4, length);
  if (x != nullptr && !units_fit(x, length, width))
    return fail(ERANGE);
  return self().write_wchar_units(x, length, width, width == 2 ? 2 : 1, false);
}

// ---------------------------------------------------------------------------
// Insertion operators, for every writer. Each returns what the write
// returned; the string forms return the good bit.

template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::Char x) {
  return os.write_char(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::Octet x) {
  return os.write_octet(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::Boolean x) {
  return os.write_boolean(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::WChar x) {
  return os.write_wchar(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::Short x) {
  return os.write_short(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::UShort x) {
  return os.write_ushort(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::Long x) {
  return os.write_long(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::ULong x) {
  return os.write_ulong(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::LongLong x) {
  return os.write_longlong(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::ULongLong x) {
  return os.write_ulonglong(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::Float x) {
  return os.write_float(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, QEL_CDR::Double x) {
  return os.write_double(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os,
                              const QEL_CDR::LongDouble &x) {
  return os.write_longdouble(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os,
                              const QEL_CDR::Fixed &x) {
  return os.write_fixed(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os, const QEL_CDR::Char *x) {
  return os.write_string(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os,
                              const QEL_CDR::WChar *x) {
  return os.write_wstring(x);
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os,
                              const QEL_String_Base<char> &x) {
  return os.write_string(x) && static_cast<S &>(os).good_bit();
}
template <class S>
[[nodiscard]] bool operator<<(QEL_CDR_Writer_T<S> &os,
                              QEL_CDR_Writer_Wrappers::from_boolean x) {
  return os.write_boolean(x.val_);
}
template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::operator<<(const from_string &x) {
  if (x.val_ != nullptr && x.bound_ != 0 &&
      std::strlen(x.val_) > static_cast<size_t>(x.bound_))
    return fail(EINVAL);
  return write_string(x.val_);
}

template <class STREAM>
bool QEL_CDR_Writer_T<STREAM>::operator<<(const from_wstring &x) {
  if (x.val_ != nullptr && x.bound_ != 0 &&
      std::wcslen(x.val_) > static_cast<size_t>(x.bound_))
    return fail(EINVAL);
  return write_wstring(x.val_);
}

extern template class QEL_CDR_Writer_T<QEL_OutputCDR>;

#endif
