#ifndef QEL_CDR_FIXED_H
#define QEL_CDR_FIXED_H

// The IDL fixed type: a signed decimal of at most 31 digits, `scale` of
// them after the decimal point, held in its CDR form (packed decimal, two
// digits an octet, most significant first, the sign in the last nibble).
//
// Results that would need more than 31 digits lose their lowest fraction
// digits (truncation toward zero); when no fraction digit is left to drop,
// the integer digits above the 31st are lost. A value with a digit count of
// 0 is the "not a number" of the factories: they return it, with errno
// EINVAL, for input they cannot represent.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <type_traits>

#include "qel/CDR_LongDouble.h"

namespace QEL_CDR {

class Fixed {
public:
  enum : int { MAX_DIGITS = 31, VALUE_SIZE = 16 };

  // --- construction ---
  static Fixed from_integer(long long val = 0);
  static Fixed from_integer(unsigned long long val);
  // The exact decimal expansion of the binary value to 31 digits, rounded
  // half away from zero, trailing fraction zeros removed. Magnitudes of
  // 10^31 and more, infinities and NaNs give the digit count 0.
  static Fixed from_floating(LongDouble val);
  // An optional sign, then digits with at most one '.'; whatever follows is
  // ignored. Leading zeros are kept while the whole fits in 31 digits;
  // beyond that the 31 most significant digits stay and the fraction is
  // truncated. No digit, or more than 31 integer digits: digit count 0.
  static Fixed from_string(const char *str);
  // The CDR form: `length` (1 to 16) octets, the last one holding the sign
  // nibble. A bad length or scale, or a digit nibble above 9: digit count 0.
  static Fixed from_octets(const uint8_t *array, unsigned int length,
                           unsigned int scale = 0);

  // --- conversion ---
  // The integer part (truncated toward zero); more than 18 integer digits
  // wrap modulo 2^64.
  explicit operator long long() const;
  // The nearest binary128 value (ties to even).
  explicit operator LongDouble() const;
  // The decimal text ("-1.25", "0.005", "40"); false, with errno EINVAL,
  // when buffer is null or the text and its terminator do not fit in size
  // octets. 35 octets always suffice.
  bool to_string(char *buffer, size_t size) const;
  // The CDR octets inside the value and their number, (digits + 2) / 2.
  const uint8_t *to_octets(unsigned int &length) const;

  uint8_t fixed_digits() const { return digits_; }
  uint8_t fixed_scale() const { return scale_; }

  // --- queries ---
  // True for zero (zero always carries the positive sign).
  bool operator!() const;
  bool less(const Fixed &rhs) const;
  bool equal(const Fixed &rhs) const;

  // --- arithmetic ---
  Fixed &operator+=(const Fixed &rhs);
  Fixed &operator-=(const Fixed &rhs);
  Fixed &operator*=(const Fixed &rhs);
  // Division by zero leaves the value as it was.
  Fixed &operator/=(const Fixed &rhs);
  Fixed &operator++();
  Fixed &operator--();
  // The value with at most `scale` fraction digits, the rest dropped or
  // rounded half away from zero.
  Fixed round(uint16_t scale) const;
  Fixed truncate(uint16_t scale) const;

  // --- helpers ---
  // Removes trailing fraction zeros, keeping at least min_scale fraction
  // digits.
  void normalize(uint16_t min_scale = 0);
  // Adds up to `count` fraction digits (the value is unchanged) as far as
  // the 31 digits allow; returns the number added.
  int lshift(int count);

private:
  struct Wide;

  bool negative() const;
  int digit(int i) const;
  void set_digit(int i, int d);
  int integer_digits() const { return digits_ - scale_; }
  void unpack(Wide &w, int shift) const;
  void pack(Wide &w, int int_digits, int scale, bool negative);
  int compare(const Fixed &rhs) const;
  void add_signed(const Fixed &rhs, bool negate_rhs);
  void add_magnitudes(const Fixed &rhs);
  void subtract_magnitudes(const Fixed &rhs);
  void step(bool up);
  void divide_by_unit(int divisor_scale, bool negative);
  static Fixed invalid();

  uint8_t value_[VALUE_SIZE] = {0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0x0C};
  uint8_t digits_ = 1;
  uint8_t scale_ = 0;
};

static_assert(sizeof(Fixed) == 18, "value, digits and scale, unpadded");
static_assert(std::is_trivially_copyable<Fixed>::value,
              "fixed values are copied as plain octets");

inline bool operator<(const Fixed &a, const Fixed &b) {
  return a.less(b);
}
inline bool operator>(const Fixed &a, const Fixed &b) {
  return b.less(a);
}
inline bool operator<=(const Fixed &a, const Fixed &b) {
  return !b.less(a);
}
inline bool operator>=(const Fixed &a, const Fixed &b) {
  return !a.less(b);
}
inline bool operator==(const Fixed &a, const Fixed &b) {
  return a.equal(b);
}
inline bool operator!=(const Fixed &a, const Fixed &b) {
  return !a.equal(b);
}

// The text of to_string.
std::ostream &operator<<(std::ostream &os, const Fixed &f);
// Reads a double and stores its from_floating value.
std::istream &operator>>(std::istream &is, Fixed &f);

} // namespace QEL_CDR

#endif // QEL_CDR_FIXED_H
