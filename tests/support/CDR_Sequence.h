#ifndef QEL_TEST_CDR_SEQUENCE_H
#define QEL_TEST_CDR_SEQUENCE_H

// Typed sequences of CDR values, shared by the round-trip test and the
// fuzz target of the CDR streams:
// - a value model and a seeded random generator;
// - a reference encoder that follows the OMG CDR rules directly, in either
//   byte order, sharing no code with QEL_OutputCDR;
// - writing through QEL_OutputCDR and QEL_SizeCDR with the typed
//   operations;
// - reading back through QEL_InputCDR, with the reader's promises checked
//   on every call: a failed read clears the good bit and leaves the read
//   position where it was, nothing is read past the data, and skipping a
//   value ends where reading it ends.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "qel/CDR_Fixed.h"
#include "qel/CDR_LongDouble.h"
#include "qel/InputCDR.h"
#include "qel/Message_Block.h"
#include "qel/OutputCDR.h"
#include "qel/SizeCDR.h"
#include "support/Wchar_Width.h"

namespace qel_test {
namespace cdr {

typedef std::vector<uint8_t> Bytes;

enum class Kind : uint8_t {
  Octet,
  Char,
  Boolean,
  Short,
  UShort,
  Long,
  ULong,
  LongLong,
  ULongLong,
  Float,
  Double,
  LongDouble,
  WChar,
  String,
  WString,
  Fixed,
  OctetSeq,
  BooleanSeq,
  ShortSeq,
  LongSeq,
  LongLongSeq,
  DoubleSeq,
  LongDoubleSeq,
  WCharSeq,
  Encapsulation
};
constexpr unsigned KIND_COUNT = static_cast<unsigned>(Kind::Encapsulation) + 1;

// The GIOP minor version (major 1) and the wide-character width on the
// wire (0, 1, 2 or 4).
struct Encoding {
  uint8_t minor;
  size_t width;
};

using qel_test::Wchar_Width;

// One value. Which members count depends on the kind:
// - scalar: integers, booleans (0 or 1), wchar units and the bit patterns
//   of float and double;
// - octets: long doubles (16 octets each, host order), the CDR octets of a
//   fixed, string characters (no terminator), octet and boolean sequences;
// - units: elements of short, long, long long, double and wchar
//   sequences, wstring units (no terminator);
// - digits and scale: the IDL type of a fixed;
// - inner: the values of an encapsulation; inner_order its byte order.
struct Value {
  Kind kind = Kind::Octet;
  uint64_t scalar = 0;
  Bytes octets;
  std::vector<uint64_t> units;
  uint16_t digits = 1;
  int16_t scale = 0;
  uint8_t inner_order = QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN;
  std::vector<Value> inner;
};

// Equal contents; an encapsulation's byte order does not count (our
// writer always writes host order).
inline bool operator==(const Value &a, const Value &b) {
  return a.kind == b.kind && a.scalar == b.scalar && a.octets == b.octets &&
         a.units == b.units && a.digits == b.digits && a.scale == b.scale &&
         a.inner == b.inner;
}
inline bool operator!=(const Value &a, const Value &b) {
  return !(a == b);
}

// Element size and alignment of the fixed-size sequence kinds (0 for
// others); wchar sequences take the wide-character width.
inline size_t element_size(Kind k, size_t width) {
  switch (k) {
  case Kind::OctetSeq:
  case Kind::BooleanSeq:
    return 1;
  case Kind::ShortSeq:
    return 2;
  case Kind::LongSeq:
    return 4;
  case Kind::LongLongSeq:
  case Kind::DoubleSeq:
    return 8;
  case Kind::LongDoubleSeq:
    return 16;
  case Kind::WCharSeq:
    return width;
  default:
    return 0;
  }
}
inline size_t element_align(Kind k, size_t width) {
  const size_t size = element_size(k, width);
  return size > 8 ? 8 : size;
}

inline bool wide(Kind k) {
  return k == Kind::WChar || k == Kind::WString || k == Kind::WCharSeq;
}

// True when our writer accepts every value of the sequence under `e`:
// wide values need a width, and a single wchar does not exist in GIOP 1.0.
inline bool writable(const std::vector<Value> &values, const Encoding &e) {
  for (const Value &v : values) {
    if (wide(v.kind) && e.width == 0)
      return false;
    if (v.kind == Kind::WChar && e.minor == 0)
      return false;
    if (v.kind == Kind::Encapsulation && !writable(v.inner, e))
      return false;
  }
  return true;
}

// The number of elements of a sequence value.
inline uint64_t element_count(const Value &v) {
  if (v.kind == Kind::OctetSeq || v.kind == Kind::BooleanSeq)
    return v.octets.size();
  if (v.kind == Kind::LongDoubleSeq)
    return v.octets.size() / 16;
  return v.units.size();
}

// ---------------------------------------------------------------------------
// Random values

class Generator {
public:
  Generator(uint32_t seed, const Encoding &e) : rng_(seed), enc_(e) {}

  std::vector<Value> sequence(size_t n, int depth = 2) {
    std::vector<Value> values;
    for (size_t i = 0; i < n; ++i)
      values.push_back(value(depth));
    return values;
  }

  Value value(int depth) {
    for (;;) {
      const Kind k = static_cast<Kind>(below(KIND_COUNT));
      if (wide(k) && enc_.width == 0)
        continue;
      if (k == Kind::WChar && enc_.minor == 0)
        continue;
      if (k == Kind::Encapsulation && depth == 0)
        continue;
      return make(k, depth);
    }
  }

  // A value of kind `k` with random contents.
  Value make(Kind k, int depth = 1) {
    Value v;
    v.kind = k;
    switch (k) {
    case Kind::Octet:
    case Kind::Char:
      v.scalar = bits(8);
      break;
    case Kind::Boolean:
      v.scalar = below(2);
      break;
    case Kind::Short:
    case Kind::UShort:
      v.scalar = bits(16);
      break;
    case Kind::Long:
    case Kind::ULong:
    case Kind::Float:
      v.scalar = bits(32);
      break;
    case Kind::LongLong:
    case Kind::ULongLong:
    case Kind::Double:
      v.scalar = bits(64);
      break;
    case Kind::LongDouble:
      v.octets = random_octets(16);
      break;
    case Kind::WChar:
      v.scalar = wide_unit();
      break;
    case Kind::String:
      for (size_t n = below(24); n != 0; --n)
        v.octets.push_back(static_cast<uint8_t>(1 + below(255)));
      break;
    case Kind::WString:
      for (size_t n = below(12); n != 0; --n)
        v.units.push_back(wide_unit());
      break;
    case Kind::Fixed:
      make_fixed(v);
      break;
    case Kind::Encapsulation:
      v.inner_order = static_cast<uint8_t>(below(2));
      v.inner = sequence(below(7), depth - 1);
      break;
    default:
      make_sequence(v);
      break;
    }
    return v;
  }

  uint64_t below(uint64_t n) {
    return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_);
  }
  uint64_t bits(int n) {
    const uint64_t all = std::uniform_int_distribution<uint64_t>()(rng_);
    return n == 64 ? all : all & ((uint64_t{1} << n) - 1);
  }
  Bytes random_octets(size_t n) {
    Bytes b(n);
    for (uint8_t &x : b)
      x = static_cast<uint8_t>(bits(8));
    return b;
  }

private:
  // A non-zero unit that fits the width (zero ends a wide string).
  uint64_t wide_unit() {
    const uint64_t max = enc_.width == 1   ? 0xFF
                         : enc_.width == 2 ? 0xFFFF
                                           : 0x7FFFFFFF;
    return 1 + below(max);
  }

  void make_fixed(Value &v) {
    v.digits = static_cast<uint16_t>(1 + below(31));
    v.scale = static_cast<int16_t>(below(v.digits + 1u));
    const size_t n = (v.digits + 2u) / 2u;
    // Digits from the least significant up: digit i in the nibble i + 1
    // counted from the sign nibble.
    v.octets.assign(n, 0);
    bool zero = true;
    for (unsigned i = 0; i < v.digits; ++i) {
      const uint8_t d = static_cast<uint8_t>(below(10));
      zero = zero && d == 0;
      const size_t nibble = i + 1;
      uint8_t &o = v.octets[n - 1 - nibble / 2];
      o = static_cast<uint8_t>(nibble % 2 == 0 ? o | d : o | (d << 4));
    }
    // Zero always carries the positive sign.
    const uint8_t sign = zero || below(2) == 0 ? 0x0C : 0x0D;
    v.octets[n - 1] = static_cast<uint8_t>(v.octets[n - 1] | sign);
  }

  void make_sequence(Value &v) {
    // Now and then an octet sequence long enough to be chained, not copied.
    const size_t n = v.kind == Kind::OctetSeq && below(6) == 0
                         ? 256 + below(1200)
                         : below(14);
    switch (v.kind) {
    case Kind::OctetSeq:
      v.octets = random_octets(n);
      break;
    case Kind::BooleanSeq:
      for (size_t i = 0; i < n; ++i)
        v.octets.push_back(static_cast<uint8_t>(below(2)));
      break;
    case Kind::LongDoubleSeq:
      v.octets = random_octets(16 * n);
      break;
    case Kind::WCharSeq:
      for (size_t i = 0; i < n; ++i)
        v.units.push_back(wide_unit());
      break;
    default: {
      const int width = static_cast<int>(8 * element_size(v.kind, 0));
      for (size_t i = 0; i < n; ++i)
        v.units.push_back(bits(width));
      break;
    }
    }
  }

  std::mt19937 rng_;
  Encoding enc_;
};

// ---------------------------------------------------------------------------
// The reference encoder: the OMG rules written out plainly. Padding is
// zero, as our writer writes it.

class Reference_Encoder {
public:
  // `big_endian`: the order of the stream. `mixed_inner`: encapsulations
  // take the order their value names; otherwise the stream's.
  Reference_Encoder(const Encoding &e, bool big_endian, bool mixed_inner)
      : enc_(e), big_(big_endian), mixed_(mixed_inner) {}

  // Appends the values to `out`; alignment counts from out's first octet,
  // so octets already there (a header) set the starting position.
  void encode(const std::vector<Value> &values, Bytes &out) const {
    for (const Value &v : values)
      put_value(v, out);
  }
  Bytes encode(const std::vector<Value> &values) const {
    Bytes out;
    encode(values, out);
    return out;
  }

  // An encapsulation's octets: the byte-order flag, then the values.
  static Bytes encapsulation(const Encoding &e, bool big_endian,
                             bool mixed_inner,
                             const std::vector<Value> &values) {
    Bytes out(1, big_endian ? 0 : 1);
    Reference_Encoder(e, big_endian, mixed_inner).encode(values, out);
    return out;
  }

private:
  static void align(Bytes &out, size_t n) {
    while (out.size() % n != 0)
      out.push_back(0);
  }
  // `n` octets of v, aligned to `a`, in the stream's order.
  void put(Bytes &out, uint64_t v, size_t n, size_t a) const {
    align(out, a);
    for (size_t i = 0; i < n; ++i) {
      const size_t shift = 8 * (big_ ? n - 1 - i : i);
      out.push_back(static_cast<uint8_t>(v >> shift));
    }
  }
  void put(Bytes &out, uint64_t v, size_t n) const { put(out, v, n, n); }
  // A long double: 16 octets in host (little-endian) order in memory.
  void put_16(Bytes &out, const uint8_t *le) const {
    align(out, 8);
    for (size_t i = 0; i < 16; ++i)
      out.push_back(le[big_ ? 15 - i : i]);
  }

  // GIOP 1.2 carries 2-octet units as UTF-16: big-endian, unmarked,
  // whatever the stream's order.
  void put_unit_1_2(Bytes &out, uint64_t unit) const {
    if (enc_.width != 2) {
      put(out, unit, enc_.width, 1);
      return;
    }
    out.push_back(static_cast<uint8_t>(unit >> 8));
    out.push_back(static_cast<uint8_t>(unit));
  }

  void put_wchar(Bytes &out, uint64_t unit) const {
    if (enc_.minor == 2) {
      out.push_back(static_cast<uint8_t>(enc_.width));
      put_unit_1_2(out, unit); // no alignment after the length
    } else {
      put(out, unit, enc_.width);
    }
  }

  void put_wstring(Bytes &out, const std::vector<uint64_t> &units) const {
    const size_t n = units.size();
    if (enc_.minor == 2) {
      put(out, n * enc_.width, 4); // octets, no terminator
      for (uint64_t u : units) {
        if (enc_.width == 1)
          put(out, u, 1);
        else if (enc_.width == 2)
          put_unit_1_2(out, u); // 4-aligned after the count
        else
          put(out, u, enc_.width);
      }
      return;
    }
    put(out, n + 1, 4); // characters, with the terminator
    for (uint64_t u : units)
      put(out, u, enc_.width);
    put(out, 0, enc_.width);
  }

  void put_sequence(Bytes &out, const Value &v) const {
    const uint64_t count = element_count(v);
    put(out, count, 4);
    switch (v.kind) {
    case Kind::OctetSeq:
    case Kind::BooleanSeq:
      out.insert(out.end(), v.octets.begin(), v.octets.end());
      break;
    case Kind::LongDoubleSeq:
      for (size_t i = 0; i < count; ++i)
        put_16(out, &v.octets[16 * i]);
      break;
    default: {
      const size_t size = element_size(v.kind, enc_.width);
      for (uint64_t u : v.units)
        put(out, u, size);
      break;
    }
    }
  }

  void put_value(const Value &v, Bytes &out) const {
    switch (v.kind) {
    case Kind::Octet:
    case Kind::Char:
    case Kind::Boolean:
      put(out, v.scalar, 1);
      break;
    case Kind::Short:
    case Kind::UShort:
      put(out, v.scalar, 2);
      break;
    case Kind::Long:
    case Kind::ULong:
    case Kind::Float:
      put(out, v.scalar, 4);
      break;
    case Kind::LongLong:
    case Kind::ULongLong:
    case Kind::Double:
      put(out, v.scalar, 8);
      break;
    case Kind::LongDouble:
      put_16(out, v.octets.data());
      break;
    case Kind::WChar:
      put_wchar(out, v.scalar);
      break;
    case Kind::String:
      put(out, v.octets.size() + 1, 4);
      out.insert(out.end(), v.octets.begin(), v.octets.end());
      out.push_back(0);
      break;
    case Kind::WString:
      put_wstring(out, v.units);
      break;
    case Kind::Fixed:
      out.insert(out.end(), v.octets.begin(), v.octets.end());
      break;
    case Kind::Encapsulation: {
      const bool big = mixed_ ? v.inner_order == 0 : big_;
      const Bytes inner = encapsulation(enc_, big, mixed_, v.inner);
      put(out, inner.size(), 4);
      out.insert(out.end(), inner.begin(), inner.end());
      break;
    }
    default:
      put_sequence(out, v);
      break;
    }
  }

  Encoding enc_;
  bool big_;
  bool mixed_;
};

// ---------------------------------------------------------------------------
// Writing through our writers (QEL_OutputCDR or QEL_SizeCDR)

template <class W>
bool write_values(W &w, const std::vector<Value> &values, const Encoding &e);

// An octet sequence: by block (copied or chained) into an output stream,
// as an array into a size stream.
inline bool write_octet_block(QEL_OutputCDR &out, const Bytes &octets) {
  QEL_Message_Block mb(octets.size() + 1);
  if (!octets.empty() && mb.copy(reinterpret_cast<const char *>(octets.data()),
                                 octets.size()) == -1)
    return false;
  return out.write_octet_array_mb(&mb);
}
inline bool write_octet_block(QEL_SizeCDR &out, const Bytes &octets) {
  return out.write_octet_array(octets.data(),
                               static_cast<QEL_CDR::ULong>(octets.size()));
}

// An encapsulation is built in a stream of its own, then carried as an
// octet sequence.
// The encapsulation takes the outer stream's byte order.
inline bool write_encapsulation(QEL_OutputCDR &out, const Value &v,
                                const Encoding &e) {
  const int order = out.byte_order();
  QEL_OutputCDR inner(0, order, nullptr, nullptr, nullptr,
                      QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, e.minor);
  if (!inner.write_octet(static_cast<QEL_CDR::Octet>(order)) ||
      !write_values(inner, v.inner, e))
    return false;
  const QEL_CDR::ULong n = static_cast<QEL_CDR::ULong>(inner.total_length());
  return out.write_ulong(n) && out.write_octet_array_mb(inner.begin());
}
inline bool write_encapsulation(QEL_SizeCDR &out, const Value &v,
                                const Encoding &e) {
  QEL_SizeCDR inner(1, e.minor);
  if (!inner.write_octet(QEL_CDR::BYTE_ORDER_NATIVE) ||
      !write_values(inner, v.inner, e))
    return false;
  const QEL_CDR::ULong n = static_cast<QEL_CDR::ULong>(inner.total_length());
  const QEL_CDR::Octet dummy = 0; // a size stream never reads the data
  return out.write_ulong(n) && out.write_array(&dummy, 1, 1, n);
}

// The unsigned integer of N octets.
template <size_t N> struct Uint_Of;
template <> struct Uint_Of<1> { typedef uint8_t type; };
template <> struct Uint_Of<2> { typedef uint16_t type; };
template <> struct Uint_Of<4> { typedef uint32_t type; };
template <> struct Uint_Of<8> { typedef uint64_t type; };

// The value of type T whose bit pattern is the low octets of `u`.
template <class T> T narrow(uint64_t u) {
  typedef typename Uint_Of<sizeof(T)>::type U;
  const U bits = static_cast<U>(u);
  T t;
  std::memcpy(&t, &bits, sizeof t);
  return t;
}

// The bit pattern of x.
template <class T> uint64_t bits_of(const T &x) {
  typename Uint_Of<sizeof(T)>::type u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

template <class T> std::vector<T> elements(const std::vector<uint64_t> &u) {
  std::vector<T> out;
  for (uint64_t x : u)
    out.push_back(narrow<T>(x));
  return out;
}

template <class W> bool write_sequence(W &w, const Value &v) {
  const QEL_CDR::ULong n = static_cast<QEL_CDR::ULong>(element_count(v));
  if (!w.write_ulong(n))
    return false;
  switch (v.kind) {
  case Kind::OctetSeq:
    return write_octet_block(w, v.octets);
  case Kind::BooleanSeq: {
    std::unique_ptr<bool[]> b(new bool[n + 1]);
    for (size_t i = 0; i < n; ++i)
      b[i] = v.octets[i] != 0;
    return w.write_boolean_array(b.get(), n);
  }
  case Kind::ShortSeq:
    return w.write_short_array(elements<QEL_CDR::Short>(v.units).data(), n);
  case Kind::LongSeq:
    return w.write_long_array(elements<QEL_CDR::Long>(v.units).data(), n);
  case Kind::LongLongSeq:
    return w.write_longlong_array(elements<QEL_CDR::LongLong>(v.units).data(),
                                  n);
  case Kind::DoubleSeq:
    return w.write_double_array(elements<QEL_CDR::Double>(v.units).data(), n);
  case Kind::LongDoubleSeq: {
    std::vector<QEL_CDR::LongDouble> ld(n);
    if (n != 0)
      std::memcpy(ld.data(), v.octets.data(), 16 * n);
    return w.write_longdouble_array(ld.data(), n);
  }
  default: // Kind::WCharSeq
    return w.write_wchar_array(elements<QEL_CDR::WChar>(v.units).data(), n);
  }
}

template <class W> bool write_value(W &w, const Value &v, const Encoding &e) {
  switch (v.kind) {
  case Kind::Octet:
    return w.write_octet(static_cast<QEL_CDR::Octet>(v.scalar));
  case Kind::Char:
    return w.write_char(narrow<QEL_CDR::Char>(v.scalar));
  case Kind::Boolean:
    return w.write_boolean(v.scalar != 0);
  case Kind::Short:
    return w.write_short(narrow<QEL_CDR::Short>(v.scalar));
  case Kind::UShort:
    return w.write_ushort(static_cast<QEL_CDR::UShort>(v.scalar));
  case Kind::Long:
    return w.write_long(narrow<QEL_CDR::Long>(v.scalar));
  case Kind::ULong:
    return w.write_ulong(static_cast<QEL_CDR::ULong>(v.scalar));
  case Kind::LongLong:
    return w.write_longlong(narrow<QEL_CDR::LongLong>(v.scalar));
  case Kind::ULongLong:
    return w.write_ulonglong(v.scalar);
  case Kind::Float:
    return w.write_float(narrow<QEL_CDR::Float>(v.scalar));
  case Kind::Double:
    return w.write_double(narrow<QEL_CDR::Double>(v.scalar));
  case Kind::LongDouble: {
    QEL_CDR::LongDouble ld;
    std::memcpy(ld.ld, v.octets.data(), 16);
    return w.write_longdouble(ld);
  }
  case Kind::WChar:
    return w.write_wchar(narrow<QEL_CDR::WChar>(v.scalar));
  case Kind::String: {
    const std::string s(v.octets.begin(), v.octets.end());
    return w.write_string(static_cast<QEL_CDR::ULong>(s.size()), s.c_str());
  }
  case Kind::WString: {
    std::vector<QEL_CDR::WChar> ws = elements<QEL_CDR::WChar>(v.units);
    ws.push_back(0);
    return w.write_wstring(static_cast<QEL_CDR::ULong>(v.units.size()),
                           ws.data());
  }
  case Kind::Fixed:
    return w.write_fixed(QEL_CDR::Fixed::from_octets(
        v.octets.data(), static_cast<unsigned>(v.octets.size()),
        static_cast<unsigned>(v.scale)));
  case Kind::Encapsulation:
    return write_encapsulation(w, v, e);
  default:
    return write_sequence(w, v);
  }
}

template <class W>
bool write_values(W &w, const std::vector<Value> &values, const Encoding &e) {
  for (const Value &v : values)
    if (!write_value(w, v, e))
      return false;
  return true;
}

// Everything an output stream holds, from its first block to its current
// one.
inline Bytes written_bytes(const QEL_OutputCDR &out) {
  Bytes all;
  const QEL_Message_Block *const end = out.current()->cont();
  for (const QEL_Message_Block *b = out.begin(); b != end; b = b->cont())
    all.insert(all.end(), b->rd_ptr(), b->rd_ptr() + b->length());
  return all;
}

// ---------------------------------------------------------------------------
// Reading back, with the reader's promises checked

class Checked_Reader {
public:
  // `problem` collects broken promises (empty: none).
  Checked_Reader(QEL_InputCDR &in, const Encoding &e, std::string &problem)
      : in_(in), enc_(e), problem_(problem) {}

  // Reads values of the kinds (and fixed types, encapsulation contents)
  // of `schema` into `out` until one fails; true when all were read. A
  // value that is read is also skipped from a copy of the stream taken
  // before it: the copy must end where the reader ended.
  bool read_all(const std::vector<Value> &schema, std::vector<Value> &out,
                int depth = 3) {
    for (const Value &s : schema) {
      Value v;
      QEL_InputCDR before(in_);
      if (!read(s, v, depth))
        return false;
      out.push_back(v);
      check_skip(before, s);
    }
    return true;
  }

private:
  void broken(const std::string &what) {
    if (problem_.empty())
      problem_ = what;
  }

  // One call on the stream, with the promises of every read.
  template <class F> bool call(const char *what, F f) {
    const char *const rd = in_.rd_ptr();
    const size_t left = in_.length();
    const bool ok = f();
    if (in_.rd_ptr() > in_.wr_ptr())
      broken(std::string(what) + ": read position past the data");
    if (!ok && in_.rd_ptr() != rd)
      broken(std::string(what) + ": a failed read moved the position");
    if (!ok && in_.good_bit())
      broken(std::string(what) + ": a failed read left the good bit set");
    if (ok && in_.length() > left)
      broken(std::string(what) + ": a read moved the position back");
    return ok;
  }

  template <class T> bool scalar(Value &v, bool (QEL_InputCDR::*read)(T &)) {
    T x{};
    if (!call("scalar", [&] { return (in_.*read)(x); }))
      return false;
    v.scalar = bits_of(x);
    return true;
  }

  bool floating(Value &v, bool is_double) {
    if (is_double) {
      QEL_CDR::Double d;
      if (!call("double", [&] { return in_.read_double(d); }))
        return false;
      v.scalar = bits_of(d);
      return true;
    }
    QEL_CDR::Float f;
    if (!call("float", [&] { return in_.read_float(f); }))
      return false;
    v.scalar = bits_of(f);
    return true;
  }

  bool string(Value &v) {
    // Both forms of the string read, in turn.
    if (++strings_ % 2 == 0) {
      QEL_String_Base<char> s;
      if (!call("string", [&] { return in_.read_string(s); }))
        return false;
      v.octets.assign(s.c_str(), s.c_str() + s.length());
      return true;
    }
    QEL_CDR::Char *text = nullptr;
    if (!call("string", [&] { return in_.read_string(text); })) {
      if (text != nullptr)
        broken("string: a failed read handed out text");
      return false;
    }
    std::unique_ptr<QEL_CDR::Char[]> owner(text);
    v.octets.assign(text, text + std::strlen(text));
    return true;
  }

  bool wstring(Value &v) {
    QEL_CDR::WChar *text = nullptr;
    if (!call("wstring", [&] { return in_.read_wstring(text); })) {
      if (text != nullptr)
        broken("wstring: a failed read handed out text");
      return false;
    }
    std::unique_ptr<QEL_CDR::WChar[]> owner(text);
    for (const QEL_CDR::WChar *p = text; *p != 0; ++p)
      v.units.push_back(static_cast<uint32_t>(*p));
    return true;
  }

  bool fixed(const Value &s, Value &v) {
    QEL_CDR::Fixed f = QEL_CDR::Fixed::from_integer(0LL);
    if (!call("fixed", [&] { return in_.read_fixed(f, s.digits, s.scale); }))
      return false;
    unsigned n = 0;
    const uint8_t *octets = f.to_octets(n);
    v.octets.assign(octets, octets + n);
    return true;
  }

  // The count of a sequence; more elements than octets left cannot be
  // there, so a caller never allocates for them.
  bool count(uint64_t &n) {
    QEL_CDR::ULong c;
    if (!call("count", [&] { return in_.read_ulong(c); }))
      return false;
    n = c;
    return n <= in_.length();
  }

  template <class T>
  bool units(Value &v, uint64_t n,
             bool (QEL_InputCDR::*read)(T *, QEL_CDR::ULong)) {
    std::vector<T> x(n + 1);
    const QEL_CDR::ULong c = static_cast<QEL_CDR::ULong>(n);
    if (!call("array", [&] { return (in_.*read)(x.data(), c); }))
      return false;
    for (size_t i = 0; i < n; ++i)
      v.units.push_back(bits_of(x[i]));
    return true;
  }

  bool sequence(Value &v) {
    uint64_t n;
    if (!count(n))
      return false;
    const QEL_CDR::ULong c = static_cast<QEL_CDR::ULong>(n);
    switch (v.kind) {
    case Kind::OctetSeq:
      v.octets.resize(n);
      return call("octets",
                  [&] { return in_.read_octet_array(v.octets.data(), c); });
    case Kind::BooleanSeq: {
      std::unique_ptr<bool[]> b(new bool[n + 1]);
      if (!call("booleans", [&] { return in_.read_boolean_array(b.get(), c); }))
        return false;
      for (size_t i = 0; i < n; ++i)
        v.octets.push_back(b[i] ? 1 : 0);
      return true;
    }
    case Kind::LongDoubleSeq: {
      std::vector<QEL_CDR::LongDouble> ld(n + 1);
      if (!call("long doubles",
                [&] { return in_.read_longdouble_array(ld.data(), c); }))
        return false;
      for (size_t i = 0; i < n; ++i)
        v.octets.insert(v.octets.end(), ld[i].ld, ld[i].ld + 16);
      return true;
    }
    case Kind::ShortSeq:
      return units(v, n, &QEL_InputCDR::read_short_array);
    case Kind::LongSeq:
      return units(v, n, &QEL_InputCDR::read_long_array);
    case Kind::LongLongSeq:
      return units(v, n, &QEL_InputCDR::read_longlong_array);
    case Kind::DoubleSeq: {
      std::vector<QEL_CDR::Double> d(n + 1);
      if (!call("doubles", [&] { return in_.read_double_array(d.data(), c); }))
        return false;
      for (size_t i = 0; i < n; ++i)
        v.units.push_back(bits_of(d[i]));
      return true;
    }
    default: { // Kind::WCharSeq
      std::vector<QEL_CDR::WChar> w(n + 1);
      if (!call("wchars", [&] { return in_.read_wchar_array(w.data(), c); }))
        return false;
      for (size_t i = 0; i < n; ++i)
        v.units.push_back(static_cast<uint32_t>(w[i]));
      return true;
    }
    }
  }

  bool encapsulation(const Value &s, Value &v, int depth) {
    QEL_CDR::ULong n;
    if (!call("encapsulation length", [&] { return in_.read_ulong(n); }))
      return false;
    QEL_InputCDR encap(in_, n);
    if (n > in_.length() && encap.good_bit())
      broken("encapsulation: accepted beyond the data");
    if (!encap.good_bit() || depth == 0)
      return false;
    if (encap.length() + 1 != n)
      broken("encapsulation: window of the wrong size");
    v.inner_order = static_cast<uint8_t>(encap.byte_order());
    Checked_Reader inner(encap, enc_, problem_);
    // Anything left after the values makes the contents other than
    // expected.
    if (!inner.read_all(s.inner, v.inner, depth - 1) || encap.length() != 0)
      return false;
    return call("skip encapsulation", [&] { return in_.skip_bytes(n); });
  }

  bool read(const Value &s, Value &v, int depth) {
    v.kind = s.kind;
    v.digits = s.digits;
    v.scale = s.scale;
    switch (s.kind) {
    case Kind::Octet:
      return scalar(v, &QEL_InputCDR::read_octet);
    case Kind::Char:
      return scalar(v, &QEL_InputCDR::read_char);
    case Kind::Boolean: {
      QEL_CDR::Boolean b;
      if (!call("boolean", [&] { return in_.read_boolean(b); }))
        return false;
      v.scalar = b ? 1 : 0;
      return true;
    }
    case Kind::Short:
      return scalar(v, &QEL_InputCDR::read_short);
    case Kind::UShort:
      return scalar(v, &QEL_InputCDR::read_ushort);
    case Kind::Long:
      return scalar(v, &QEL_InputCDR::read_long);
    case Kind::ULong:
      return scalar(v, &QEL_InputCDR::read_ulong);
    case Kind::LongLong:
      return scalar(v, &QEL_InputCDR::read_longlong);
    case Kind::ULongLong:
      return scalar(v, &QEL_InputCDR::read_ulonglong);
    case Kind::Float:
      return floating(v, false);
    case Kind::Double:
      return floating(v, true);
    case Kind::LongDouble: {
      QEL_CDR::LongDouble ld;
      if (!call("long double", [&] { return in_.read_longdouble(ld); }))
        return false;
      v.octets.assign(ld.ld, ld.ld + 16);
      return true;
    }
    case Kind::WChar: {
      QEL_CDR::WChar c;
      if (!call("wchar", [&] { return in_.read_wchar(c); }))
        return false;
      v.scalar = static_cast<uint32_t>(c);
      return true;
    }
    case Kind::String:
      return string(v);
    case Kind::WString:
      return wstring(v);
    case Kind::Fixed:
      return fixed(s, v);
    case Kind::Encapsulation:
      return encapsulation(s, v, depth);
    default:
      return sequence(v);
    }
  }

  // Skips what `read` just read, in a copy taken before it.
  void check_skip(QEL_InputCDR &copy, const Value &s) {
    if (!skip(copy, s))
      broken("skip failed where the read succeeded");
    else if (copy.length() != in_.length())
      broken("skip ended elsewhere than the read");
  }

  bool skip(QEL_InputCDR &c, const Value &s) {
    switch (s.kind) {
    case Kind::Octet:
      return c.skip_octet();
    case Kind::Char:
      return c.skip_char();
    case Kind::Boolean:
      return c.skip_boolean();
    case Kind::Short:
      return c.skip_short();
    case Kind::UShort:
      return c.skip_ushort();
    case Kind::Long:
      return c.skip_long();
    case Kind::ULong:
      return c.skip_ulong();
    case Kind::Float:
      return c.skip_float();
    case Kind::LongLong:
      return c.skip_longlong();
    case Kind::ULongLong:
      return c.skip_ulonglong();
    case Kind::Double:
      return c.skip_double();
    case Kind::LongDouble:
      return c.skip_longdouble();
    case Kind::WChar:
      return c.skip_wchar();
    case Kind::String:
      return c.skip_string();
    case Kind::WString:
      return c.skip_wstring();
    case Kind::Fixed:
      return c.skip_bytes((s.digits + 2u) / 2u);
    default:
      break;
    }
    QEL_CDR::ULong n;
    if (!c.read_ulong(n))
      return false;
    if (s.kind == Kind::Encapsulation || n == 0)
      return c.skip_bytes(n);
    // Empty arrays take no padding; others start aligned.
    const size_t size = element_size(s.kind, enc_.width);
    return c.align_read(element_align(s.kind, enc_.width)) == 0 &&
           c.skip_bytes(size_t{n} * size);
  }

  QEL_InputCDR &in_;
  Encoding enc_;
  std::string &problem_;
  unsigned strings_ = 0;
};

} // namespace cdr
} // namespace qel_test

#endif
