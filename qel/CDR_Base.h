#ifndef QEL_CDR_BASE_H
#define QEL_CDR_BASE_H

// The vocabulary of the CDR streams: the fixed-width CDR types, the
// encoding constants, alignment on stream positions, byte swapping and the
// block helpers that the writer and the reader share. A namespace, so that
// the fixed-point and long double types can join it from their own headers.
//
// CDR sizes are fixed: a CDR long is 32 bits and a long long 64 bits on
// every host, never whatever C++ `long` happens to be.

#include <cstddef>
#include <cstdint>
#include <cstring>

class QEL_Message_Block;

namespace QEL_CDR {

typedef bool Boolean;
typedef unsigned char Octet;
typedef char Char;
typedef wchar_t WChar;
typedef int16_t Short;
typedef uint16_t UShort;
typedef int32_t Long;
typedef uint32_t ULong;
// `long long`, not int64_t: that is `long` on LP64, and an overload set
// keyed on these types would then quietly accept a plain `long`.
typedef long long LongLong;
typedef unsigned long long ULongLong;
typedef float Float;
typedef double Double;

static_assert(sizeof(LongLong) == 8, "CDR long long is 64 bits");
static_assert(sizeof(Float) == 4, "CDR float is IEEE 754 single");
static_assert(sizeof(Double) == 8, "CDR double is IEEE 754 double");

// Sizes and alignments of the primitive types, in octets.
enum : size_t {
  OCTET_SIZE = 1,
  SHORT_SIZE = 2,
  LONG_SIZE = 4,
  LONGLONG_SIZE = 8,
  LONGDOUBLE_SIZE = 16,

  OCTET_ALIGN = 1,
  SHORT_ALIGN = 2,
  LONG_ALIGN = 4,
  LONGLONG_ALIGN = 8,
  LONGDOUBLE_ALIGN = 8,

  // No value needs more than this.
  MAX_ALIGNMENT = 8,
  DEFAULT_BUFSIZE = 512,
  // Buffers double up to this size and then grow in linear chunks.
  EXP_GROWTH_MAX = 65536,
  LINEAR_GROWTH_CHUNK = 65536
};

// Byte-order flags as they travel in GIOP headers and encapsulations.
constexpr Octet BYTE_ORDER_BIG_ENDIAN = 0;
constexpr Octet BYTE_ORDER_LITTLE_ENDIAN = 1;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr Octet BYTE_ORDER_NATIVE = BYTE_ORDER_BIG_ENDIAN;
#else
constexpr Octet BYTE_ORDER_NATIVE = BYTE_ORDER_LITTLE_ENDIAN;
#endif

// --- alignment (`alignment` is a power of two) ---

// `value` rounded up to a multiple of `alignment`.
inline size_t align_binary(size_t value, size_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// The octets of padding a value of `alignment` needs at stream position
// `position`.
inline size_t padding(size_t position, size_t alignment) {
  return (alignment - (position & (alignment - 1))) & (alignment - 1);
}

// The first address at or after `ptr` that is a multiple of `alignment`.
inline char *ptr_align_binary(const char *ptr, size_t alignment) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
  const size_t pad = padding(static_cast<size_t>(p), alignment);
  return const_cast<char *>(ptr) + pad;
}

// --- growth ---

// The buffer size for at least `minsize` octets: 512 for 0, else doubling
// from 512 up to 64 KiB and then 64 KiB steps.
size_t first_size(size_t minsize);
// As first_size, one step further when that would be exactly `minsize`.
size_t next_size(size_t minsize);

// --- byte swapping (any alignment of source and target) ---

inline void swap_2(const char *orig, char *target) {
  uint16_t v;
  std::memcpy(&v, orig, 2);
  v = __builtin_bswap16(v);
  std::memcpy(target, &v, 2);
}

inline void swap_4(const char *orig, char *target) {
  uint32_t v;
  std::memcpy(&v, orig, 4);
  v = __builtin_bswap32(v);
  std::memcpy(target, &v, 4);
}

inline void swap_8(const char *orig, char *target) {
  uint64_t v;
  std::memcpy(&v, orig, 8);
  v = __builtin_bswap64(v);
  std::memcpy(target, &v, 8);
}

// All 16 octets reversed.
inline void swap_16(const char *orig, char *target) {
  uint64_t lo, hi;
  std::memcpy(&lo, orig, 8);
  std::memcpy(&hi, orig + 8, 8);
  lo = __builtin_bswap64(lo);
  hi = __builtin_bswap64(hi);
  std::memcpy(target, &hi, 8);
  std::memcpy(target + 8, &lo, 8);
}

// `n` elements from `orig` to `target`, each element's octets reversed.
// Source and target must not overlap unless they are the same.
void swap_2_array(const char *orig, char *target, size_t n);
void swap_4_array(const char *orig, char *target, size_t n);
void swap_8_array(const char *orig, char *target, size_t n);
void swap_16_array(const char *orig, char *target, size_t n);
// The same for elements of `size` octets (2, 4, 8 or 16).
inline void swap_array(const char *orig, char *target, size_t size, size_t n) {
  switch (size) {
  case 2:
    swap_2_array(orig, target, n);
    break;
  case 4:
    swap_4_array(orig, target, n);
    break;
  case 8:
    swap_8_array(orig, target, n);
    break;
  default:
    swap_16_array(orig, target, n);
    break;
  }
}

// The `size` (1 to 8) octets at `from`, as the low octets of a 64-bit
// value, and back: a value of `size` octets moved through a register.
inline uint64_t load_low(const void *from, size_t size) {
  switch (size) {
  case 1: {
    uint8_t v;
    std::memcpy(&v, from, 1);
    return v;
  }
  case 2: {
    uint16_t v;
    std::memcpy(&v, from, 2);
    return v;
  }
  case 4: {
    uint32_t v;
    std::memcpy(&v, from, 4);
    return v;
  }
  default: {
    uint64_t v;
    std::memcpy(&v, from, 8);
    return v;
  }
  }
}

inline void store_low(void *to, uint64_t bits, size_t size) {
  switch (size) {
  case 1: {
    const uint8_t v = static_cast<uint8_t>(bits);
    std::memcpy(to, &v, 1);
    break;
  }
  case 2: {
    const uint16_t v = static_cast<uint16_t>(bits);
    std::memcpy(to, &v, 2);
    break;
  }
  case 4: {
    const uint32_t v = static_cast<uint32_t>(bits);
    std::memcpy(to, &v, 4);
    break;
  }
  default:
    std::memcpy(to, &bits, 8);
    break;
  }
}

// --- message-block helpers ---

// Read and write positions to the first 8-aligned address of the buffer.
void mb_align(QEL_Message_Block *mb);

// Makes `mb` hold at least `minsize` octets (its size becomes
// first_size(minsize + 8) when smaller). A new buffer gets the unread
// octets at its first 8-aligned address and is owned by the block. 0, or
// -1 with errno (block unchanged).
int grow(QEL_Message_Block *mb, size_t minsize);

// Sum of the lengths from `begin` up to, not including, `end` (null: the
// whole chain).
size_t total_length(const QEL_Message_Block *begin,
                    const QEL_Message_Block *end);

// Appends the unread octets of the chain `src` to `dst`, starting at
// dst's read position moved to the 8-octet phase of src's read position.
// 0, or -1 with errno (ENOMEM) when dst cannot be made large enough.
int consolidate(QEL_Message_Block *dst, const QEL_Message_Block *src);

} // namespace QEL_CDR

// The code-set hooks of the streams; the streams only hold pointers.
class QEL_Char_Codeset_Translator;
class QEL_WChar_Codeset_Translator;

#endif
