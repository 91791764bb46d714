/*
 * Does decimal arithmetic on numbers of up to 31 digits, packed two to an octet with the sign in
 * the last half-octet. Operands are unpacked into a wide array of single digits, the work is done
 * there, and pack fits the result back to 31 digits and sets digit count, scale and sign together.
 * Conversions from and to long double take the binary128 fields apart and use 128-bit integers.
 * The static makers answer unusable input with a digit count of 0 and EINVAL in errno.
 */
#include "qel/CDR_Fixed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>

namespace QEL_CDR {

namespace {

typedef unsigned __int128 uint128;

constexpr uint8_t POSITIVE = 0x0C;
constexpr uint8_t NEGATIVE = 0x0D;
constexpr int QUAD_BIAS = 16383;
// The leading one bit of a normal value is not stored, so a full significand has 113 bits.
constexpr int QUAD_FRACTION_BITS = 112;
constexpr uint64_t QUAD_HIGH_FRACTION_MASK = (uint64_t{1} << 48) - 1;
// A binary fraction below 2^-240 adds nothing to 31 decimal places.
constexpr int MAX_FRACTION_BITS = 240;

constexpr uint128 pow10(int n) {
  uint128 r = 1;
  while (n-- > 0)
    r *= 10;
  return r;
}

// 10^31 takes 103 bits, so a 31-digit number still fits 128 bits after one more multiplication by
// 10.
constexpr uint128 LIMIT = pow10(Fixed::MAX_DIGITS);

// Gives 0 for 0. Each half is tested first because __builtin_clzll is undefined for zero.
int bit_length(uint128 v) {
  const uint64_t high = static_cast<uint64_t>(v >> 64);
  const uint64_t low = static_cast<uint64_t>(v);
  if (high != 0)
    return 128 - __builtin_clzll(high);
  return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A binary fraction of up to 256 bits whose decimal digits are produced by
// repeated multiplication by 10.
struct Bits256 {
  uint64_t limb[4]; // least significant first

  // A carry out of the top limb would be lost, but none arises: the fraction stays below 2^240,
  // and ten times that is below 2^244.
  void times10() {
    uint128 carry = 0;
    for (uint64_t &l : limb) {
      const uint128 v = uint128{l} * 10 + carry;
      l = static_cast<uint64_t>(v);
      carry = v >> 64;
    }
  }
  bool test(int bit) const { return (limb[bit / 64] >> (bit % 64)) & 1; }
  // The value from `bit` upwards (below 16 here), which is then cleared.
  int take_above(int bit) {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      v |= test(bit + i) << i;
      limb[(bit + i) / 64] &= ~(uint64_t{1} << ((bit + i) % 64));
    }
    return v;
  }
};

// The binary128 fields of a long double.
struct Quad {
  bool negative;
  int exponent;
  uint128 fraction; // 112 bits
};

// The octets are taken least significant first whatever the host's byte order. The high word holds
// the sign, 15 exponent bits and the top 48 fraction bits.
Quad decode(const LongDouble &v) {
  uint64_t low = 0, high = 0;
  for (int i = 7; i >= 0; --i) {
    low = (low << 8) | v.ld[i];
    high = (high << 8) | v.ld[8 + i];
  }
  const uint128 fraction =
      (uint128{high & QUAD_HIGH_FRACTION_MASK} << 64) | low;
  return Quad{(high >> 63) != 0, static_cast<int>(high >> 48) & 0x7FFF,
              fraction};
}

LongDouble encode(const Quad &q) {
  const uint64_t high =
      (uint64_t{q.negative} << 63) | (static_cast<uint64_t>(q.exponent) << 48) |
      (static_cast<uint64_t>(q.fraction >> 64) & QUAD_HIGH_FRACTION_MASK);
  const uint64_t low = static_cast<uint64_t>(q.fraction);
  LongDouble v;
  for (int i = 0; i < 8; ++i) {
    v.ld[i] = static_cast<uint8_t>(low >> (8 * i));
    v.ld[8 + i] = static_cast<uint8_t>(high >> (8 * i));
  }
  return v;
}

// n / 10^scale (n below 10^31, not 0) rounded to the nearest binary128
// value, ties to even.
Quad nearest_quad(uint128 n, int scale) {
  const uint128 d = pow10(scale);
  // Leaves at least two bits below the 113 that are kept, enough to tell a half from more or less.
  // For 1 at scale 1 the bit lengths 1 and 4 give k = 118.
  const int k = 115 - bit_length(n) + bit_length(d);
  // n * 2^k / d by binary long division: a quotient of 115 or 116 bits.
  uint128 q = 0, rem = 0;
  for (int b = bit_length(n) + k - 1; b >= 0; --b) {
    rem = (rem << 1) | (b >= k ? (n >> (b - k)) & 1 : 0);
    q <<= 1;
    if (rem >= d) {
      rem -= d;
      q |= 1;
    }
  }
  int drop = bit_length(q) - (QUAD_FRACTION_BITS + 1);
  uint128 m = q >> drop;
  const bool half = (q >> (drop - 1)) & 1;
  // The division's remainder counts too; without it a value just above a half would pass for a
  // tie.
  const bool rest = rem != 0 || (q & ((uint128{1} << (drop - 1)) - 1)) != 0;
  if (half && (rest || (m & 1))) {
    // Rounding up 113 one bits carries into a 114th. Halving brings m back to 113 bits, and the
    // larger drop raises the exponent by one.
    if (bit_length(++m) > QUAD_FRACTION_BITS + 1) {
      m >>= 1;
      ++drop;
    }
  }
  // The value is m * 2^(drop - k), and m's leading bit is worth 2^112. For 1 at scale 0, k is 115
  // and drop is 3, so the stored exponent is the bare bias, 16383.
  return Quad{false, QUAD_FRACTION_BITS + drop - k + QUAD_BIAS,
              m - (uint128{1} << QUAD_FRACTION_BITS)};
}

} // namespace

// Decimal digits, least significant first, wide enough for the exact
// intermediate results of the arithmetic (62 digits, 93 in division).
struct Fixed::Wide {
  enum : int { SIZE = 96 };
  uint8_t d[SIZE];

  void clear() { std::memset(d, 0, sizeof d); }
  // The count of digits up to the highest nonzero one; 0 for the number zero.
  int significant() const {
    int n = SIZE;
    while (n > 0 && d[n - 1] == 0)
      --n;
    return n;
  }
  int compare(const Wide &o) const {
    for (int i = SIZE - 1; i >= 0; --i)
      if (d[i] != o.d[i])
        return d[i] < o.d[i] ? -1 : 1;
    return 0;
  }
  void add(const Wide &o) {
    int carry = 0;
    for (int i = 0; i < SIZE; ++i) {
      const int s = d[i] + o.d[i] + carry;
      carry = s >= 10;
      d[i] = static_cast<uint8_t>(s - 10 * carry);
    }
  }
  // Requires *this >= o.
  void subtract(const Wide &o) {
    int borrow = 0;
    for (int i = 0; i < SIZE; ++i) {
      const int s = d[i] - o.d[i] - borrow;
      borrow = s < 0;
      d[i] = static_cast<uint8_t>(s + 10 * borrow);
    }
  }
  void increment() {
    // A 9 turns to 10, is cleared and passes the carry on; the first other digit ends the loop, so
    // 199 becomes 200.
    for (int i = 0; i < SIZE && ++d[i] == 10; ++i)
      d[i] = 0;
  }
  // Drops the n lowest digits.
  void shift_down(int n) {
    n = std::min(n, int{SIZE});
    std::memmove(d, d + n, SIZE - n);
    std::memset(d + SIZE - n, 0, n);
  }
  void multiply(const Wide &a, const Wide &b) {
    // Carries wait until all products are summed. With operands of at most 31 digits a column
    // stays within 31 * 81 = 2511, well inside an int.
    int acc[SIZE] = {};
    const int na = a.significant(), nb = b.significant();
    for (int i = 0; i < na; ++i)
      for (int j = 0; j < nb; ++j)
        acc[i + j] += a.d[i] * b.d[j];
    int carry = 0;
    for (int i = 0; i < SIZE; ++i) {
      const int v = acc[i] + carry;
      d[i] = static_cast<uint8_t>(v % 10);
      carry = v / 10;
    }
  }
  // The number held in the lowest 31 digits.
  uint128 to_binary() const {
    // Both callers unpack without a shift, so no digit lies above the 31 read here.
    uint128 r = 0;
    for (int i = MAX_DIGITS - 1; i >= 0; --i)
      r = r * 10 + d[i];
    return r;
  }
};

// --- digits and packing ---

bool Fixed::negative() const {
  return (value_[VALUE_SIZE - 1] & 0x0F) == NEGATIVE;
}

// Digit 0 shares the last octet with the sign, in the upper half; digit 1 is the lower half of the
// octet before it, digit 2 its upper half.
int Fixed::digit(int i) const {
  const uint8_t octet = value_[VALUE_SIZE - 1 - (i + 1) / 2];
  return i % 2 == 0 ? octet >> 4 : octet & 0x0F;
}

void Fixed::set_digit(int i, int d) {
  uint8_t &octet = value_[VALUE_SIZE - 1 - (i + 1) / 2];
  octet = static_cast<uint8_t>(i % 2 == 0 ? (octet & 0x0F) | (d << 4)
                                          : (octet & 0xF0) | d);
}

// A shift of n multiplies by 10^n, which lines up decimal points: 1.5 shifted by 1 becomes 150 at
// scale 2 and can meet 0.25 as 25.
void Fixed::unpack(Wide &w, int shift) const {
  w.clear();
  for (int i = 0; i < digits_; ++i)
    w.d[i + shift] = static_cast<uint8_t>(digit(i));
}

// Stores w (scale fraction digits, int_digits integer digits of which the
// leading ones may be zero), fitted to 31 digits: the lowest fraction
// digits go first; past 31 integer digits the higher ones are lost.
void Fixed::pack(Wide &w, int int_digits, int scale, bool negative) {
  // Leading zeros give way before any significant digit does.
  const int needed = std::max(0, w.significant() - scale);
  // With 20 integer digits, scale 15 and 25 significant digits, needed is 10 and int_digits falls
  // to 16, so the whole fraction survives.
  if (int_digits + scale > MAX_DIGITS && int_digits > needed)
    int_digits = std::max(needed, MAX_DIGITS - scale);
  if (int_digits > MAX_DIGITS) {
    w.shift_down(scale);
    scale = 0;
    int_digits = MAX_DIGITS;
  } else if (int_digits + scale > MAX_DIGITS) {
    // Digits are cut here, not rounded: 25 integer digits at scale 10 lose 4 and end at scale 6.
    const int drop = int_digits + scale - MAX_DIGITS;
    w.shift_down(drop);
    scale -= drop;
  }
  const int digits = std::max(1, int_digits + scale);
  std::memset(value_, 0, sizeof value_);
  bool zero = true;
  for (int i = 0; i < digits; ++i) {
    set_digit(i, w.d[i]);
    zero = zero && w.d[i] == 0;
  }
  // The sign can be or-ed in because the half-octet is still 0. Zero is judged on the digits
  // actually stored, so a negative result cut down to zero becomes positive.
  value_[VALUE_SIZE - 1] |= negative && !zero ? NEGATIVE : POSITIVE;
  digits_ = static_cast<uint8_t>(digits);
  scale_ = static_cast<uint8_t>(scale);
}

Fixed Fixed::invalid() {
  Fixed f;
  // A count of 0 sets a failed value apart, since pack stores at least one digit.
  f.digits_ = 0;
  errno = EINVAL;
  return f;
}

// --- construction ---

Fixed Fixed::from_integer(unsigned long long val) {
  Wide w;
  w.clear();
  int n = 0;
  // The body runs once even for 0, which therefore gets one digit.
  do {
    w.d[n++] = static_cast<uint8_t>(val % 10);
    val /= 10;
  } while (val != 0);
  Fixed f;
  f.pack(w, n, 0, false);
  return f;
}

Fixed Fixed::from_integer(long long val) {
  // Negated as unsigned, so the smallest long long yields 2^63 without signed overflow.
  const unsigned long long magnitude =
      val < 0 ? 0ULL - static_cast<unsigned long long>(val)
              : static_cast<unsigned long long>(val);
  Fixed f = from_integer(magnitude);
  if (val < 0)
    f.value_[VALUE_SIZE - 1] = (f.value_[VALUE_SIZE - 1] & 0xF0) | NEGATIVE;
  return f;
}

Fixed Fixed::from_string(const char *str) {
  if (str == nullptr)
    return invalid();
  const bool negative = *str == '-';
  if (*str == '-' || *str == '+')
    ++str;
  const char *int_begin = str;
  while (is_digit(*str))
    ++str;
  ptrdiff_t ints = str - int_begin;
  const char *frac_begin = str;
  if (*str == '.') {
    frac_begin = ++str;
    while (is_digit(*str))
      ++str;
  }
  ptrdiff_t fracs = str - frac_begin;
  // One side of the point may be empty, as in .5 or 5., but not both.
  if (ints + fracs == 0)
    return invalid();
  // A string that fits keeps its leading zeros: 007 gives three digits.
  if (ints + fracs > MAX_DIGITS) {
    // Too long: leading zeros carry nothing, then the fraction is cut.
    for (; ints > 0 && *int_begin == '0'; --ints)
      ++int_begin;
    if (ints > MAX_DIGITS)
      return invalid();
    fracs = std::min(fracs, MAX_DIGITS - ints);
  }
  Wide w;
  w.clear();
  // For 12.34 both counts are 2: the 1 goes to d[3], the 2 to d[2], and the fraction fills d[1]
  // and d[0].
  for (ptrdiff_t i = 0; i < ints; ++i)
    w.d[fracs + ints - 1 - i] = static_cast<uint8_t>(int_begin[i] - '0');
  for (ptrdiff_t i = 0; i < fracs; ++i)
    w.d[fracs - 1 - i] = static_cast<uint8_t>(frac_begin[i] - '0');
  Fixed f;
  f.pack(w, static_cast<int>(ints), static_cast<int>(fracs), negative);
  return f;
}

Fixed Fixed::from_octets(const uint8_t *array, unsigned int length,
                         unsigned int scale) {
  if (array == nullptr || length < 1 || length > VALUE_SIZE ||
      scale > 2 * length - 1)
    return invalid();
  Fixed f;
  std::memset(f.value_, 0, sizeof f.value_);
  // Right-aligned, so that the sign half-octet lands in the last octet, where digit() and
  // negative() expect it.
  std::memcpy(f.value_ + VALUE_SIZE - length, array, length);
  const int nibbles = static_cast<int>(2 * length - 1);
  for (int i = 0; i < nibbles; ++i)
    if (f.digit(i) > 9)
      return invalid();
  int digits = nibbles;
  // An even digit count is padded with a zero half-octet in front, so a leading zero is taken as
  // padding: 01 2C is 12 with two digits. A scale of 3 brings the count back to 3, for 0.012.
  if (length > 1 && (array[0] >> 4) == 0)
    --digits;
  f.digits_ = static_cast<uint8_t>(std::max(digits, static_cast<int>(scale)));
  f.scale_ = static_cast<uint8_t>(scale);
  // 0xD is negative, anything else positive; zero is always positive.
  const bool negative = (array[length - 1] & 0x0F) == NEGATIVE;
  // The sign is made positive before the zero test, because operator! matches only a zero that
  // carries 0xC.
  f.value_[VALUE_SIZE - 1] = (f.value_[VALUE_SIZE - 1] & 0xF0) | POSITIVE;
  if (negative && !!f)
    f.value_[VALUE_SIZE - 1] = (f.value_[VALUE_SIZE - 1] & 0xF0) | NEGATIVE;
  return f;
}

Fixed Fixed::from_floating(LongDouble val) {
  const Quad q = decode(val);
  if (q.exponent == 0x7FFF)
    return invalid();
  // Zero, and binary128 subnormals, which lie far below 10^-31.
  if (q.exponent == 0)
    return from_integer(0LL);
  const uint128 significand = q.fraction | (uint128{1} << QUAD_FRACTION_BITS);
  const int shift = q.exponent - QUAD_BIAS - QUAD_FRACTION_BITS;
  if (shift < -MAX_FRACTION_BITS)
    return from_integer(0LL);
  // Here the value is at least 2^127, beyond 31 digits. A shift of 14 still keeps the 113-bit
  // significand inside 128 bits.
  if (shift > 14)
    return invalid();

  uint128 integer;
  Bits256 fraction = {};
  int frac_bits = 0;
  if (shift >= 0) {
    integer = significand << shift;
  } else {
    frac_bits = -shift;
    // Shifting a 128-bit value by 128 or more is undefined. From there on the whole significand is
    // fraction anyway.
    integer = frac_bits < 128 ? significand >> frac_bits : 0;
    const uint128 low = frac_bits < 128
                            ? significand & ((uint128{1} << frac_bits) - 1)
                            : significand;
    fraction.limb[0] = static_cast<uint64_t>(low);
    fraction.limb[1] = static_cast<uint64_t>(low >> 64);
  }
  if (integer >= LIMIT)
    return invalid();

  Wide w;
  w.clear();
  int ints = 0;
  for (uint128 v = integer; v != 0; v /= 10)
    ++ints;
  const int scale = MAX_DIGITS - ints;
  for (int i = 0; integer != 0; ++i, integer /= 10)
    w.d[scale + i] = static_cast<uint8_t>(integer % 10);
  // Multiplying by 10 lifts the next decimal digit above the binary point, where it is taken off.
  // For 1.5 the fraction is 2^111 of 2^112, and the first round yields 5.
  for (int i = scale - 1; i >= 0; --i) {
    fraction.times10();
    w.d[i] = static_cast<uint8_t>(fraction.take_above(frac_bits));
  }
  // Half away from zero: the rest of the expansion is at least 1/2.
  if (frac_bits > 0 && fraction.test(frac_bits - 1)) {
    w.increment();
    // Only a run of 31 nines grows to 32 digits. With a fraction present, pack then drops its last
    // digit, now 0; without one the number no longer fits.
    if (w.significant() > MAX_DIGITS) {
      if (ints == MAX_DIGITS)
        return invalid();
      ++ints;
    }
  }
  Fixed f;
  f.pack(w, ints, scale, q.negative);
  // The expansion filled all 31 digits; trailing fraction zeros go, so 1.5 ends at scale 1 instead
  // of 30.
  f.normalize(0);
  return f;
}

// --- conversion ---

Fixed::operator long long() const {
  // Unsigned, so integer parts too large for 64 bits wrap. Fraction digits are left out, which
  // makes -3.7 give -3.
  uint64_t r = 0;
  for (int i = digits_ - 1; i >= scale_; --i)
    r = r * 10 + static_cast<uint64_t>(digit(i));
  if (negative())
    r = 0 - r;
  return static_cast<long long>(r);
}

Fixed::operator LongDouble() const {
  Wide w;
  unpack(w, 0);
  const uint128 n = w.to_binary();
  if (n == 0)
    return LongDouble();
  Quad q = nearest_quad(n, scale_);
  q.negative = negative();
  return encode(q);
}

bool Fixed::to_string(char *buffer, size_t size) const {
  if (buffer == nullptr || size <= 1) {
    errno = EINVAL;
    return false;
  }
  size_t n = 0;
  bool fits = true;
  // One place is held back for the terminator. Once a character fails to fit, later ones are
  // refused too, so the buffer holds an unbroken beginning of the text.
  auto put = [&](char c) {
    fits = fits && n + 1 < size;
    if (fits)
      buffer[n++] = c;
  };
  if (negative())
    put('-');
  bool written = false;
  for (int i = digits_ - 1; i >= 0; --i) {
    const int d = digit(i);
    // The point comes before the first fraction digit, with a 0 in front when no integer digit was
    // written: digits 05 at scale 2 give 0.05.
    if (i == scale_ - 1) {
      if (!written)
        put('0');
      put('.');
      written = true;
    }
    if (written || d != 0) {
      put(static_cast<char>('0' + d));
      written = true;
    }
  }
  if (!written)
    put('0');
  buffer[n] = '\0';
  if (!fits)
    errno = EINVAL;
  return fits;
}

const uint8_t *Fixed::to_octets(unsigned int &length) const {
  // Counts the digits plus the sign half-octet, rounded up to whole octets: 3 digits take 2
  // octets, 4 take 3. The pointer returned leads into this object and is good only as long as it
  // lives.
  length = (digits_ + 2u) / 2u;
  return value_ + VALUE_SIZE - length;
}

// --- queries ---

bool Fixed::operator!() const {
  static const uint8_t ZERO[VALUE_SIZE] = {0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, POSITIVE};
  // A bytewise match works because pack and from_octets clear the unused half-octets and give zero
  // the positive sign.
  return std::memcmp(value_, ZERO, VALUE_SIZE) == 0;
}

int Fixed::compare(const Fixed &rhs) const {
  const bool neg = negative();
  // Differing signs settle the order, as there is no negative zero. Otherwise both are brought to
  // the larger scale, so 1.5 equals 1.50.
  if (neg != rhs.negative())
    return neg ? -1 : 1;
  const int scale = std::max(scale_, rhs.scale_);
  Wide a, b;
  unpack(a, scale - scale_);
  rhs.unpack(b, scale - rhs.scale_);
  const int c = a.compare(b);
  return neg ? -c : c;
}

bool Fixed::less(const Fixed &rhs) const {
  return compare(rhs) < 0;
}

bool Fixed::equal(const Fixed &rhs) const {
  return compare(rhs) == 0;
}

// --- arithmetic ---

// Both operands are unpacked before the result is stored, so rhs may be
// *this.
void Fixed::add_magnitudes(const Fixed &rhs) {
  const int scale = std::max(scale_, rhs.scale_);
  int ints = std::max(integer_digits(), rhs.integer_digits());
  Wide a, b;
  unpack(a, scale - scale_);
  rhs.unpack(b, scale - rhs.scale_);
  a.add(b);
  // The sum can carry into one new integer digit: 9.5 + 0.7 has 3 significant digits against the 2
  // expected.
  if (a.significant() > ints + scale)
    ++ints;
  pack(a, ints, scale, negative());
}

// The larger magnitude minus the smaller, with the larger's sign; leading
// zero integer digits go.
void Fixed::subtract_magnitudes(const Fixed &rhs) {
  const int scale = std::max(scale_, rhs.scale_);
  Wide a, b;
  unpack(a, scale - scale_);
  rhs.unpack(b, scale - rhs.scale_);
  bool neg = negative();
  // Digit subtraction needs the larger magnitude first. For 2 - 5 the operands change places and
  // the sign flips, giving -3.
  if (a.compare(b) < 0) {
    std::swap(a, b);
    neg = !neg;
  }
  a.subtract(b);
  pack(a, std::max(0, a.significant() - scale), scale, neg);
}

void Fixed::add_signed(const Fixed &rhs, bool negate_rhs) {
  // Compares the sign with the one rhs has after any negation: 3 - (-2) adds magnitudes, 3 - 2
  // subtracts them.
  if (negative() == (rhs.negative() != negate_rhs))
    add_magnitudes(rhs);
  else
    subtract_magnitudes(rhs);
}

Fixed &Fixed::operator+=(const Fixed &rhs) {
  add_signed(rhs, false);
  return *this;
}

Fixed &Fixed::operator-=(const Fixed &rhs) {
  add_signed(rhs, true);
  return *this;
}

Fixed &Fixed::operator*=(const Fixed &rhs) {
  Wide a, b, product;
  unpack(a, 0);
  rhs.unpack(b, 0);
  product.multiply(a, b);
  // Scales add up: 1.5 * 0.25 is 15 * 25 = 375 at scale 3. The sum can pass 31, and pack then cuts
  // the excess.
  const int scale = scale_ + rhs.scale_;
  pack(product, std::max(0, product.significant() - scale), scale,
       negative() != rhs.negative());
  return *this;
}

// x / 10^-s: only the decimal point moves, and the digits stay as they are.
void Fixed::divide_by_unit(int divisor_scale, bool negative) {
  Wide w;
  int scale = 0;
  // 1.234 / 0.01 keeps its digits at scale 1, for 123.4. In 1.5 / 0.01 the scale runs out, so a
  // zero is appended, for 150.
  if (divisor_scale <= scale_) {
    unpack(w, 0);
    scale = scale_ - divisor_scale;
  } else {
    unpack(w, divisor_scale - scale_);
  }
  pack(w, std::max(0, w.significant() - scale), scale, negative);
}

Fixed &Fixed::operator/=(const Fixed &rhs) {
  // A zero divisor leaves the dividend unchanged.
  if (!rhs)
    return *this;
  Wide w;
  rhs.unpack(w, 0);
  const uint128 divisor = w.to_binary();
  const bool neg = negative() != rhs.negative();
  // The general path strips trailing zeros at its end; this one does not, so 1.50 / 1 stays 1.50.
  if (divisor == 1) {
    divide_by_unit(rhs.scale_, neg);
    return *this;
  }
  // The quotient to 31 fraction places: dividend * 10^zeros / divisor by
  // decimal long division; the remainder stays below the divisor.
  const int zeros = MAX_DIGITS + rhs.scale_ - scale_;
  uint128 rem = 0;
  w.clear();
  for (int k = digits_ + zeros - 1; k >= 0; --k) {
    rem = rem * 10 + static_cast<uint128>(k >= zeros ? digit(k - zeros) : 0);
    uint8_t q = 0;
    // The remainder was below the divisor before the multiplication by 10, so at most nine
    // subtractions follow.
    for (; rem >= divisor; ++q)
      rem -= divisor;
    w.d[k] = q;
  }
  pack(w, std::max(0, w.significant() - MAX_DIGITS), MAX_DIGITS, neg);
  normalize(0);
  return *this;
}

// One unit up (up) or down. A magnitude that grows keeps its digits and
// may gain one; one that shrinks keeps its digit count (leading zeros
// stay) unless it crosses zero.
void Fixed::step(bool up) {
  const Fixed one = from_integer(1LL);
  // True when the step leads away from zero: up from zero or a positive value, down from a
  // negative one.
  if (up != negative()) {
    add_magnitudes(one);
    return;
  }
  Wide w;
  unpack(w, 0);
  // No nonzero integer digit means a magnitude below 1, so taking one away crosses zero: 0.5 steps
  // down to -0.5.
  if (w.significant() <= scale_) {
    add_signed(one, !up);
    return;
  }
  Wide unit;
  one.unpack(unit, scale_);
  w.subtract(unit);
  // The old integer digit count is passed on, so 10.0 steps down to 09.0, still three digits.
  pack(w, integer_digits(), scale_, negative());
}

Fixed &Fixed::operator++() {
  step(true);
  return *this;
}

Fixed &Fixed::operator--() {
  step(false);
  return *this;
}

Fixed Fixed::truncate(uint16_t scale) const {
  Fixed r = *this;
  if (scale >= scale_)
    return r;
  Wide w;
  unpack(w, 0);
  w.shift_down(scale_ - scale);
  r.pack(w, integer_digits(), scale, negative());
  return r;
}

Fixed Fixed::round(uint16_t scale) const {
  Fixed r = *this;
  if (scale >= scale_)
    return r;
  Wide w;
  unpack(w, 0);
  const int dropped = scale_ - scale;
  // The highest dropped digit alone decides, and it must be read before the shift removes it.
  // Halves go away from zero: 2.345 at scale 2 gives 2.35, -2.345 gives -2.35.
  const bool up = w.d[dropped - 1] >= 5;
  w.shift_down(dropped);
  int ints = integer_digits();
  if (up) {
    w.increment();
    // 9.96 at scale 1 rounds from 99 to 100, which needs a second integer digit for 10.0.
    if (w.significant() > ints + scale)
      ++ints;
  }
  r.pack(w, ints, scale, negative());
  return r;
}

// --- helpers ---

void Fixed::normalize(uint16_t min_scale) {
  if (digit(0) != 0 || scale_ == 0)
    return;
  int count = 0;
  // Stops at min_scale or at the first nonzero digit, so integer zeros are not touched: 200.00
  // becomes 200.
  while (count < scale_ - min_scale && digit(count) == 0)
    ++count;
  if (count == 0)
    return;
  Wide w;
  unpack(w, 0);
  w.shift_down(count);
  pack(w, integer_digits(), scale_ - count, negative());
}

int Fixed::lshift(int count) {
  Wide w;
  unpack(w, 0);
  // Appends fraction zeros without changing the value: 1.5 with a count of 3 becomes 1.5000.
  // Neither the significant digits nor the scale may pass 31, so fewer places than asked may be
  // added; the result tells how many.
  const int room = MAX_DIGITS - std::max(w.significant(), int{scale_});
  const int places = std::min(count, room);
  if (places <= 0)
    return 0;
  // At the 31-digit limit leading zeros make room for the new places.
  const int digits = std::min(int{MAX_DIGITS}, digits_ + places);
  unpack(w, places);
  pack(w, digits - scale_ - places, scale_ + places, negative());
  return places;
}

// --- text streams ---

std::ostream &operator<<(std::ostream &os, const Fixed &f) {
  // Exactly the longest text: a sign, a leading 0, the point, 31 digits and the terminator.
  char buffer[35];
  if (f.to_string(buffer, sizeof buffer))
    os << buffer;
  return os;
}

std::istream &operator>>(std::istream &is, Fixed &f) {
  // The number is read as a double, so its precision limits the digits kept. A failed read leaves
  // f as it was.
  double d;
  if (is >> d) {
    LongDouble v;
    v.assign(d);
    f = Fixed::from_floating(v);
  }
  return is;
}

} // namespace QEL_CDR
