#ifndef QEL_CDR_LONGDOUBLE_H
#define QEL_CDR_LONGDOUBLE_H

// The CDR long double: an IEEE 754 binary128 value (sign bit, 15-bit
// exponent biased by 16383, 112-bit fraction) kept as 16 octets in host
// (little-endian) order. It is never the C++ long double, which on x86_64
// is the 80-bit extended format; the streams move the octets as they are.

#include <cstdint>
#include <type_traits>

namespace QEL_CDR {

class LongDouble {
public:
  // Stores the double exactly: every double, subnormals included, is a
  // binary128 value. Infinities and NaNs keep their sign (and NaN payload).
  LongDouble &assign(double d);
  LongDouble &assign(const LongDouble &rhs);

  // The double whose fraction is the top 52 fraction bits (the rest is
  // truncated). Magnitudes beyond the double range give an infinity, below
  // it a (signed) zero or a subnormal; a NaN stays a NaN.
  explicit operator double() const;

  // Octet-wise comparison: +0 and -0 differ, equal NaN patterns are equal.
  bool operator==(const LongDouble &rhs) const;
  bool operator!=(const LongDouble &rhs) const { return !(*this == rhs); }

  // The wire image, least significant octet first.
  uint8_t ld[16] = {};
};

static_assert(sizeof(LongDouble) == 16, "a CDR long double is 16 octets");
static_assert(std::is_trivially_copyable<LongDouble>::value,
              "long doubles are copied as plain octets");

} // namespace QEL_CDR

#endif // QEL_CDR_LONGDOUBLE_H
