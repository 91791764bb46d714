/*
 * Converts between double and the 16-octet binary128 form using integer bit operations only. Both
 * directions pass through Quad: assign takes the double's bits apart, rebiases the exponent and
 * writes the octets with store, while the conversion back reads them with load and keeps the top
 * 52 fraction bits. Zeros, subnormals, infinities and NaNs need branches of their own, because
 * their exponent fields do not stand for ordinary exponents.
 */
#include "qel/CDR_LongDouble.h"

#include <cstring>

namespace QEL_CDR {

namespace {

constexpr uint64_t DOUBLE_FRACTION_MASK = (uint64_t{1} << 52) - 1;
constexpr uint64_t QUAD_HIGH_FRACTION_MASK = (uint64_t{1} << 48) - 1;
constexpr uint32_t QUAD_EXPONENT_MAX = 0x7FFF;
constexpr int QUAD_BIAS = 16383;
constexpr int DOUBLE_BIAS = 1023;

// The binary128 value split into its fields; the fraction is 112 bits, the
// top 48 in fraction_high.
struct Quad {
  bool negative;
  uint32_t exponent;
  uint64_t fraction_high;
  uint64_t fraction_low;
};

// The exponent must fit in 15 bits, since it is not masked and a larger one would spill into the
// sign bit.
void store(const Quad &q, uint8_t *octets) {
  const uint64_t high = (uint64_t{q.negative} << 63) |
                        (uint64_t{q.exponent} << 48) |
                        (q.fraction_high & QUAD_HIGH_FRACTION_MASK);
  for (int i = 0; i < 8; ++i) {
    octets[i] = static_cast<uint8_t>(q.fraction_low >> (8 * i));
    octets[8 + i] = static_cast<uint8_t>(high >> (8 * i));
  }
}

Quad load(const uint8_t *octets) {
  uint64_t low = 0, high = 0;
  for (int i = 7; i >= 0; --i) {
    low = (low << 8) | octets[i];
    high = (high << 8) | octets[8 + i];
  }
  return Quad{(high >> 63) != 0, static_cast<uint32_t>(high >> 48) & 0x7FFF,
              high & QUAD_HIGH_FRACTION_MASK, low};
}

// Places a 52-bit double fraction at the top of the 112-bit fraction.
void set_fraction(Quad &q, uint64_t fraction52) {
  // The upper 48 of the 52 bits fill fraction_high; the other 4 become the top bits of
  // fraction_low, whose lower 60 bits stay zero.
  q.fraction_high = fraction52 >> 4;
  q.fraction_low = fraction52 << 60;
}

// A subnormal double (fraction f, value f * 2^-1074) is normal in
// binary128: its leading one becomes the implicit bit.
void set_subnormal(Quad &q, uint64_t fraction) {
  // The fraction must not be zero, as __builtin_clzll(0) is undefined. For f = 1, top is 0, the
  // stored exponent is 15309 (that is, 2^-1074), and the mask removes the leading one, leaving a
  // zero fraction.
  const int top = 63 - __builtin_clzll(fraction);
  q.exponent = static_cast<uint32_t>(top - 1074 + QUAD_BIAS);
  set_fraction(q, (fraction << (52 - top)) & DOUBLE_FRACTION_MASK);
}

uint64_t double_bits(bool negative, uint64_t exponent, uint64_t fraction) {
  return (uint64_t{negative} << 63) | (exponent << 52) | fraction;
}

} // namespace

LongDouble &LongDouble::assign(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const uint32_t exponent = static_cast<uint32_t>(bits >> 52) & 0x7FF;
  const uint64_t fraction = bits & DOUBLE_FRACTION_MASK;

  Quad q{(bits >> 63) != 0, 0, 0, 0};
  if (exponent == 0x7FF) {
    q.exponent = QUAD_EXPONENT_MAX;
    set_fraction(q, fraction);
  } else if (exponent != 0) {
    // For 1.0 the field goes from 1023 to 16383.
    q.exponent = exponent - DOUBLE_BIAS + QUAD_BIAS;
    set_fraction(q, fraction);
  } else if (fraction != 0) {
    set_subnormal(q, fraction);
  }
  store(q, ld);
  return *this;
}

LongDouble &LongDouble::assign(const LongDouble &rhs) {
  if (this != &rhs)
    std::memcpy(ld, rhs.ld, sizeof ld);
  return *this;
}

LongDouble::operator double() const {
  const Quad q = load(ld);
  const uint64_t top52 = (q.fraction_high << 4) | (q.fraction_low >> 60);
  const int exponent = static_cast<int>(q.exponent) - QUAD_BIAS;
  uint64_t bits;
  if (q.exponent == QUAD_EXPONENT_MAX) {
    const bool nan = q.fraction_high != 0 || q.fraction_low != 0;
    // A NaN whose payload lies only in the dropped bits must not turn into
    // an infinity.
    const uint64_t payload = nan && top52 == 0 ? uint64_t{1} << 51 : top52;
    bits = double_bits(q.negative, 0x7FF, payload);
  } else if (q.exponent == 0 || exponent < -1074) {
    // A binary128 subnormal lies far below 2^-1074, the smallest double, so it becomes zero like
    // the other tiny values.
    bits = double_bits(q.negative, 0, 0);
  } else if (exponent > DOUBLE_BIAS) {
    bits = double_bits(q.negative, 0x7FF, 0);
  } else if (exponent >= 1 - DOUBLE_BIAS) {
    bits = double_bits(q.negative, exponent + DOUBLE_BIAS, top52);
  } else {
    // A double subnormal has no implicit bit, so the leading one is made explicit and shifted into
    // the fraction. The shift runs from 1 at exponent -1023 to 52 at -1074, where just the lowest
    // bit remains.
    const uint64_t significand = (uint64_t{1} << 52) | top52;
    bits =
        double_bits(q.negative, 0, significand >> (1 - DOUBLE_BIAS - exponent));
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

bool LongDouble::operator==(const LongDouble &rhs) const {
  return std::memcmp(ld, rhs.ld, sizeof ld) == 0;
}

} // namespace QEL_CDR
