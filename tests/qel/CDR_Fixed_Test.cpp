/*
 * Checks the 31-digit signed decimal Fixed in two ways. Golden cases pin literal results for text,
 * octets, rounding, conversions and invalid input, where errno is part of the result. Generated
 * cases draw a Value from a seeded Generator, work out the answer in 128-bit integers, cut it to
 * 31 digits where needed, and compare the text from decimal with the text from Fixed. Pairs whose
 * working overflows 128 bits are skipped, so the sum, product, quotient and order tests count what
 * they compared and demand a minimum.
 */
#include "qel/CDR_Fixed.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using QEL_CDR::Fixed;
using QEL_CDR::LongDouble;

namespace {

typedef unsigned __int128 uint128;

std::string text(const Fixed &f) {
  char buffer[35];
  EXPECT_TRUE(f.to_string(buffer, sizeof buffer));
  return buffer;
}

Fixed fx(const char *s) {
  return Fixed::from_string(s);
}

// Fits in 128 bits up to n = 38, as 2^128 is about 3.4 * 10^38. A zero or negative n gives 1.
uint128 pow10(int n) {
  uint128 r = 1;
  while (n-- > 0)
    r *= 10;
  return r;
}

// The text to_string gives for sign, unscaled magnitude and scale.
std::string decimal(bool negative, uint128 magnitude, int scale) {
  // Zero leaves digits empty after the loop, so the padding below also supplies its "0". Magnitude
  // 5 at scale 3 is padded from "5" to "0005" and becomes "0.005"; 125 at scale 2 becomes "1.25".
  // A zero magnitude never shows a minus sign.
  std::string digits;
  for (uint128 v = magnitude; v != 0; v /= 10)
    digits.insert(digits.begin(), static_cast<char>('0' + int(v % 10)));
  if (digits.size() < static_cast<size_t>(scale) + 1)
    digits.insert(0, scale + 1 - digits.size(), '0');
  if (scale > 0)
    digits.insert(digits.size() - scale, ".");
  return (negative && magnitude != 0 ? "-" : "") + digits;
}

// The last (digits + 2) / 2 octets of the value, as to_octets gives them.
std::vector<uint8_t> octets(const Fixed &f) {
  unsigned int n = 0;
  const uint8_t *p = f.to_octets(n);
  return std::vector<uint8_t>(p, p + n);
}

// An invalid Fixed has zero digits, while a valid zero has at least one. Clear errno before making
// the value: an EINVAL left by an earlier failure would satisfy the second check.
void expect_invalid(const Fixed &f) {
  EXPECT_EQ(f.fixed_digits(), 0);
  EXPECT_EQ(errno, EINVAL);
}

// --- golden cases ---

TEST(CDR_Fixed, IntegersPackTwoDigitsAnOctetWithTheSignLast) {
  const Fixed zero = Fixed::from_integer(0LL);
  EXPECT_EQ(zero.fixed_digits(), 1);
  EXPECT_EQ(zero.fixed_scale(), 0);
  EXPECT_TRUE(!zero);
  EXPECT_EQ(octets(zero), std::vector<uint8_t>({0x0C}));

  const Fixed f = Fixed::from_integer(-125LL);
  EXPECT_EQ(f.fixed_digits(), 3);
  EXPECT_EQ(octets(f), std::vector<uint8_t>({0x12, 0x5D}));
  EXPECT_EQ(text(f), "-125");

  // The magnitude of LLONG_MIN, 2^63, is one more than a long long can hold, so negating the
  // argument as a long long would overflow.
  EXPECT_EQ(text(Fixed::from_integer(LLONG_MIN)), "-9223372036854775808");
  EXPECT_EQ(Fixed::from_integer(LLONG_MIN).fixed_digits(), 19);
  EXPECT_EQ(text(Fixed::from_integer(ULLONG_MAX)), "18446744073709551615");
  EXPECT_EQ(Fixed::from_integer(ULLONG_MAX).fixed_digits(), 20);
}

TEST(CDR_Fixed, TextRoundTrips) {
  const Fixed f = fx("-1.25");
  EXPECT_EQ(f.fixed_digits(), 3);
  EXPECT_EQ(f.fixed_scale(), 2);
  EXPECT_EQ(octets(f), std::vector<uint8_t>({0x12, 0x5D}));

  // The digit count follows the text as written: "0.005" counts its integer zero and has 4 digits,
  // ".005" has 3, and "007.5" keeps 4 though it prints as "7.5". Reading stops at the first
  // character that cannot continue the number, so "1.2.3" is 1.2.
  struct Case {
    const char *in, *out;
    int digits, scale;
  } const cases[] = {
      {"-1.25", "-1.25", 3, 2}, {"0.005", "0.005", 4, 3},
      {".005", "0.005", 3, 3},  {"+7", "7", 1, 0},
      {"-40", "-40", 2, 0},     {"1.2500", "1.2500", 5, 4},
      {"5.", "5", 1, 0},        {"-0.0", "0.0", 2, 1},
      {"12abc", "12", 2, 0},    {"1.2.3", "1.2", 2, 1},
      {"007.5", "7.5", 4, 1},
  };
  for (const Case &c : cases) {
    const Fixed v = fx(c.in);
    EXPECT_EQ(text(v), c.out) << c.in;
    EXPECT_EQ(v.fixed_digits(), c.digits) << c.in;
    EXPECT_EQ(v.fixed_scale(), c.scale) << c.in;
  }
}

TEST(CDR_Fixed, LongTextKeepsTheMostSignificantDigits) {
  // 20 integer and 15 fraction digits: the fraction is cut (not rounded)
  // to the 11 that still fit.
  const Fixed f = fx("12345678901234567890.123456789019999");
  EXPECT_EQ(text(f), "12345678901234567890.12345678901");
  EXPECT_EQ(f.fixed_digits(), 31);
  EXPECT_EQ(f.fixed_scale(), 11);

  // Leading zeros give way first.
  EXPECT_EQ(text(fx("-000000000000000000000000000000000001.5")), "-1.5");
  EXPECT_EQ(text(fx("0.12345678901234567890123456789012345")),
            "0.1234567890123456789012345678901");

  errno = 0;
  // Integer digits are not dropped to make room, as that would change the magnitude, so 32
  // significant ones are refused.
  expect_invalid(fx("12345678901234567890123456789012")); // 32 digits
  errno = 0;
  expect_invalid(fx(nullptr));
  errno = 0;
  expect_invalid(fx("-."));
  errno = 0;
  expect_invalid(fx("abc"));
}

TEST(CDR_Fixed, ToStringChecksItsBuffer) {
  const Fixed f = fx("-1.25");
  char buffer[35];
  EXPECT_TRUE(f.to_string(buffer, 6));
  EXPECT_STREQ(buffer, "-1.25");
  errno = 0;
  EXPECT_FALSE(f.to_string(buffer, 5));
  EXPECT_EQ(errno, EINVAL);
  // errno still holds EINVAL from the call above, so only the return value is checked from here
  // on.
  EXPECT_FALSE(f.to_string(nullptr, 35));
  EXPECT_FALSE(f.to_string(buffer, 1));

  // The longest text: sign, "0.", 31 digits and the terminator.
  const Fixed tiny = fx("-0.0000000000000000000000000000001");
  EXPECT_TRUE(tiny.to_string(buffer, 35));
  EXPECT_EQ(std::strlen(buffer), 34u);
  EXPECT_FALSE(tiny.to_string(buffer, 34));
}

TEST(CDR_Fixed, OctetsRoundTripWithALeadingZeroNibbleForEvenCounts) {
  EXPECT_EQ(octets(fx("1.25")), std::vector<uint8_t>({0x12, 0x5C}));
  // Four digits and the sign make five nibbles, so a zero nibble in front fills the third octet.
  EXPECT_EQ(octets(fx("12.34")), std::vector<uint8_t>({0x01, 0x23, 0x4C}));

  const uint8_t a[] = {0x12, 0x5C};
  const Fixed f = Fixed::from_octets(a, 2, 2);
  EXPECT_EQ(f.fixed_digits(), 3);
  EXPECT_EQ(text(f), "1.25");

  // Two octets hold three digits, but a single leading zero is taken as padding, leaving 2.
  const uint8_t b[] = {0x01, 0x2C};
  EXPECT_EQ(Fixed::from_octets(b, 2, 0).fixed_digits(), 2);
  EXPECT_EQ(text(Fixed::from_octets(b, 2, 0)), "12");

  // fixed<5,5> 0.00123: the leading zero nibble still counts as a digit.
  const uint8_t c[] = {0x00, 0x12, 0x3C};
  // Dropping that zero would leave 4 digits, fewer than the scale of 5.
  const Fixed g = Fixed::from_octets(c, 3, 5);
  EXPECT_EQ(g.fixed_digits(), 5);
  EXPECT_EQ(text(g), "0.00123");

  // Any sign nibble but 0xD is positive; a negative zero is zero.
  const uint8_t d[] = {0x12, 0x5F};
  EXPECT_EQ(text(Fixed::from_octets(d, 2, 0)), "125");
  const uint8_t e[] = {0x00, 0x0D};
  EXPECT_TRUE(!Fixed::from_octets(e, 2, 1));
  EXPECT_EQ(octets(Fixed::from_octets(e, 2, 1)),
            std::vector<uint8_t>({0x00, 0x0C}));

  const uint8_t full[16] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56,
                            0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x1D};
  const Fixed h = Fixed::from_octets(full, 16, 31);
  EXPECT_EQ(text(h), "-0.1234567890123456789012345678901");
  EXPECT_EQ(octets(h), std::vector<uint8_t>(full, full + 16));
}

TEST(CDR_Fixed, FromOctetsRejectsWhatCannotBeAFixed) {
  const uint8_t ok[17] = {0x12, 0x5C};
  const uint8_t bad_digit[] = {0x1A, 0x5C};
  // A scale may equal the digit count but not exceed it: the first two octets of ok hold 3 digits,
  // so 4 is refused and 3, at the end, is accepted.
  struct Case {
    const uint8_t *octets;
    unsigned int length, scale;
  } const cases[] = {
      {nullptr, 2, 0}, {ok, 0, 0}, {ok, 17, 0},
      {ok, 2, 4},      {ok, 1, 2}, {bad_digit, 2, 0},
  };
  for (const Case &c : cases) {
    errno = 0;
    expect_invalid(Fixed::from_octets(c.octets, c.length, c.scale));
  }
  EXPECT_EQ(Fixed::from_octets(ok, 2, 3).fixed_scale(), 3);
}

TEST(CDR_Fixed, GoldenArithmetic) {
  Fixed f = fx("9.99");
  f += fx("0.01");
  EXPECT_EQ(text(f), "10.00");
  EXPECT_EQ(f.fixed_digits(), 4);
  EXPECT_EQ(f.fixed_scale(), 2);

  Fixed half = fx("0.5");
  --half;
  EXPECT_EQ(text(half), "-0.5");

  Fixed third = Fixed::from_integer(1LL);
  third /= Fixed::from_integer(3LL);
  // The integer zero takes none of the 31 digits. The quotient is cut, not rounded, or two thirds
  // below would end in 7.
  EXPECT_EQ(text(third), "0." + std::string(31, '3'));

  Fixed two_thirds = Fixed::from_integer(2LL);
  two_thirds /= Fixed::from_integer(3LL);
  EXPECT_EQ(text(two_thirds), "0." + std::string(31, '6'));

  Fixed kept = fx("-2.5");
  kept /= Fixed::from_integer(0LL);
  EXPECT_EQ(text(kept), "-2.5");
  kept /= fx("0.000");
  EXPECT_EQ(text(kept), "-2.5");
}

TEST(CDR_Fixed, RoundingAndTruncation) {
  // Rounding looks at the first dropped digit alone and goes away from zero from 5 up: 2.449 gives
  // 2.4, where rounding digit by digit would reach 2.45 and then 2.5. A scale larger than the
  // value has leaves it unchanged, so 1.25 at scale 5 gains no zeros.
  struct Case {
    const char *in;
    int scale;
    const char *rounded, *truncated;
  } const cases[] = {
      {"2.45", 1, "2.5", "2.4"},   {"-2.45", 1, "-2.5", "-2.4"},
      {"2.49", 1, "2.5", "2.4"},   {"2.449", 1, "2.4", "2.4"},
      {"-0.4", 0, "0", "0"},       {"-0.5", 0, "-1", "0"},
      {"9.96", 1, "10.0", "9.9"},  {"0.999", 2, "1.00", "0.99"},
      {"1.25", 5, "1.25", "1.25"}, {"123.456", 0, "123", "123"},
      {"0.05", 1, "0.1", "0.0"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(text(fx(c.in).round(c.scale)), c.rounded) << c.in;
    EXPECT_EQ(text(fx(c.in).truncate(c.scale)), c.truncated) << c.in;
  }
  EXPECT_EQ(octets(fx("-0.4").round(0)), std::vector<uint8_t>({0x0C}));
  EXPECT_EQ(fx("9.96").round(1).fixed_digits(), 3);
}

TEST(CDR_Fixed, IncrementAndDecrement) {
  // The step is one whole unit, not one in the last place, and a value with a fraction can cross
  // zero: 0.5 goes down to -0.5.
  struct Case {
    const char *in;
    const char *inc, *dec;
  } const cases[] = {
      {"0", "1", "-1"},          {"1", "2", "0"},
      {"-1", "0", "-2"},         {"0.5", "1.5", "-0.5"},
      {"-0.5", "0.5", "-1.5"},   {"9.5", "10.5", "8.5"},
      {"-9.5", "-8.5", "-10.5"}, {"10", "11", "9"},
  };
  for (const Case &c : cases) {
    Fixed up = fx(c.in), down = fx(c.in);
    EXPECT_EQ(text(++up), c.inc) << c.in;
    EXPECT_EQ(text(--down), c.dec) << c.in;
  }
  // A decrement keeps its leading zero in the digit count.
  Fixed ten = fx("10");
  --ten;
  EXPECT_EQ(ten.fixed_digits(), 2);
  EXPECT_EQ(octets(ten), std::vector<uint8_t>({0x00, 0x9C}));
  // Minus one up to zero is positive zero.
  Fixed minus_one = fx("-1");
  EXPECT_TRUE(!++minus_one);
}

TEST(CDR_Fixed, ThirtyOneDigitLimits) {
  // A sum that needs 32 digits loses its lowest fraction digit.
  Fixed f = Fixed::from_integer(1LL);
  f += fx("0.0000000000000000000000000000001");
  EXPECT_EQ(text(f), "1." + std::string(30, '0'));

  // Leading zeros of a digit field do not cost precision.
  const uint8_t padded[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1C};
  Fixed g = Fixed::from_octets(padded, 16, 0);
  EXPECT_EQ(g.fixed_digits(), 30);
  // Counting g as 30 digits wide would leave room for one fraction digit only; counted from its
  // first nonzero digit, both fit.
  g += fx("0.25");
  EXPECT_EQ(text(g), "1.25");

  // Products keep their 31 most significant digits; the rest is truncated,
  // not rounded.
  Fixed p = fx("0.0000000000000005");
  p *= fx("0.0000000000000009");
  EXPECT_EQ(text(p), "0.0000000000000000000000000000004");
  Fixed q = fx("1.9999999999999999");
  q *= q;
  EXPECT_EQ(text(q), "3.999999999999999600000000000000");

  // Without fraction digits to drop, the carry out of the 31st integer
  // digit is lost.
  Fixed top = fx(std::string(31, '9').c_str());
  ++top;
  EXPECT_TRUE(!top);
  EXPECT_EQ(top.fixed_digits(), 31);
}

TEST(CDR_Fixed, DivisionShapes) {
  // Quotients lose trailing zeros of the fraction, not of the integer part, so 5 / 0.1 is "50".
  // Division by 1 keeps the form of the dividend, hence "2.50". A repeating quotient such as 1 /
  // 300 is cut, with the zeros after the point counted as digits.
  struct Case {
    const char *a, *b, *q;
  } const cases[] = {
      {"10", "4", "2.5"},
      {"1", "8", "0.125"},
      {"-7", "2", "-3.5"},
      {"7", "-0.5", "-14"},
      {"2.50", "1", "2.50"},
      {"5", "0.1", "50"},
      {"0", "-3", "0"},
      {"0.01", "0.001", "10"},
      {"1", "300", "0.0033333333333333333333333333333"},
      {"123456789012345678901234567890", "7", "17636684144620811271604938270"},
  };
  for (const Case &c : cases) {
    Fixed f = fx(c.a);
    f /= fx(c.b);
    EXPECT_EQ(text(f), c.q) << c.a << " / " << c.b;
  }
}

TEST(CDR_Fixed, AnOperandMayBeTheResult) {
  // same refers to f, so each operation must finish reading its operand before it overwrites the
  // result. The chain is -1.5 + -1.5 = -3.0, then 9.00, then 1, then 0.
  Fixed f = fx("-1.5");
  const Fixed &same = f;
  f += same;
  EXPECT_EQ(text(f), "-3.0");
  f *= same;
  EXPECT_EQ(text(f), "9.00");
  f /= same;
  EXPECT_EQ(text(f), "1");
  f -= same;
  EXPECT_TRUE(!f);
}

TEST(CDR_Fixed, ComparisonIsByValue) {
  // Values have to be lined up at the point before digits are compared: "0123" equals "123", and
  // 0.001 is below 0.01 though both have the single digit 1. Between negative values the larger
  // magnitude is the smaller value. Each pair is tried in both directions, so an equal pair must
  // give false twice.
  struct Case {
    const char *a, *b;
    int order; // -1: a < b, 0: equal, 1: a > b
  } const cases[] = {
      {"1.5", "1.50", 0},    {"123", "0123", 0},
      {"-1", "0", -1},       {"-2", "-1.5", -1},
      {"0.001", "0.01", -1}, {"10", "9.999", 1},
      {"-0.5", "0.5", -1},   {"0.0", "0", 0},
      {"-10", "-9.999", -1}, {"1.000000000000000000000000000001", "1", 1},
  };
  for (const Case &c : cases) {
    const Fixed a = fx(c.a), b = fx(c.b);
    EXPECT_EQ(a.less(b), c.order < 0) << c.a << " " << c.b;
    EXPECT_EQ(b.less(a), c.order > 0) << c.a << " " << c.b;
    EXPECT_EQ(a.equal(b), c.order == 0) << c.a << " " << c.b;
    EXPECT_EQ(a == b, c.order == 0);
    EXPECT_EQ(a != b, c.order != 0);
    EXPECT_EQ(a <= b, c.order <= 0);
    EXPECT_EQ(a >= b, c.order >= 0);
    EXPECT_EQ(a > b, c.order > 0);
  }
}

TEST(CDR_Fixed, NormalizeAndLshiftKeepTheValue) {
  Fixed f = fx("1.2500");
  f.normalize(3);
  EXPECT_EQ(text(f), "1.250");
  f.normalize();
  EXPECT_EQ(text(f), "1.25");
  EXPECT_EQ(f.fixed_digits(), 3);

  // lshift appends fraction zeros and returns how many it added. 1.25000 has 6 digits and only 25
  // more fit in 31, so a request for 100 gives 25 and the next call gives 0.
  EXPECT_EQ(f.lshift(3), 3);
  EXPECT_EQ(text(f), "1.25000");
  EXPECT_EQ(f.lshift(100), 25);
  EXPECT_EQ(f.fixed_scale(), 30);
  EXPECT_EQ(f, fx("1.25"));
  EXPECT_EQ(f.lshift(1), 0);

  Fixed small = fx("0.005");
  // The integer zero makes way here: 3 fraction digits and 28 new ones fill all 31.
  EXPECT_EQ(small.lshift(100), 28);
  EXPECT_EQ(small, fx("0.005"));
}

TEST(CDR_Fixed, IntegerConversionTruncatesTowardZero) {
  EXPECT_EQ(static_cast<long long>(fx("123.99")), 123);
  EXPECT_EQ(static_cast<long long>(fx("-123.99")), -123);
  EXPECT_EQ(static_cast<long long>(fx("0.5")), 0);
  EXPECT_EQ(static_cast<long long>(Fixed::from_integer(LLONG_MIN)), LLONG_MIN);
  // The low 64 bits are kept: 2^64 - 1 has them all set, which reads as -1.
  EXPECT_EQ(static_cast<long long>(Fixed::from_integer(ULLONG_MAX)), -1);
}

TEST(CDR_Fixed, FromFloatingExpandsTheBinaryValue) {
  // Each result is the exact binary expansion rounded to what 31 digits can hold, with trailing
  // fraction zeros removed. For 0.1 the expansion continues ...1231257827, so the last kept digit
  // goes from 7 up to 8. A value too small for 31 places becomes a plain zero.
  struct Case {
    double in;
    const char *out;
  } const cases[] = {
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {-0.0, "0"},
      {1e-40, "0"},
      {0.1, "0.1000000000000000055511151231258"},
      {2.45, "2.450000000000000177635683940025"},
      {1267650600228229401496703205376.0, // 2^100: 31 exact digits
       "1267650600228229401496703205376"},
      {9.999999999999999e30, "9999999999999998509996388122624"},
      {0.00000000000000000000000000000005, "0.0000000000000000000000000000001"},
  };
  for (const Case &c : cases) {
    LongDouble v;
    v.assign(c.in);
    const Fixed f = Fixed::from_floating(v);
    EXPECT_EQ(text(f), c.out) << c.in;
  }
  EXPECT_EQ(octets(Fixed::from_floating(LongDouble().assign(-0.0))),
            std::vector<uint8_t>({0x0C}));

  const double bad[] = {
      1.0000000000000001e31, -2e31, 1e300, HUGE_VAL, -HUGE_VAL, NAN};
  for (double d : bad) {
    LongDouble v;
    errno = 0;
    expect_invalid(Fixed::from_floating(v.assign(d)));
  }
}

// The nearest binary128 value, computed independently by the compiler's
// quad arithmetic (one correctly rounded division).
#if defined(__SIZEOF_FLOAT128__)
LongDouble quad_of(bool negative, uint128 magnitude, int scale) {
  // Both operands are integers of at most 10^31, below 2^113, so they convert exactly and the
  // division is the only rounding.
  __float128 q = static_cast<__float128>(magnitude) /
                 static_cast<__float128>(pow10(scale));
  if (negative)
    q = -q;
  LongDouble v;
  // Relies on __float128 lying in memory in the octet order of ld, least significant octet first.
  std::memcpy(v.ld, &q, sizeof v.ld);
  return v;
}
#endif

// --- generated values against exact integer arithmetic ---

// A random fixed value: its sign, unscaled magnitude and scale.
struct Value {
  bool negative;
  uint128 magnitude;
  int scale;
  Fixed fixed() const {
    return Fixed::from_string(decimal(negative, magnitude, scale).c_str());
  }
};

class Generator {
public:
  // The seed fixes the engine's output, but the distribution that maps it to a range is up to the
  // standard library, so a failing case may not recur with another one.
  explicit Generator(uint64_t seed) : rng_(seed) {}

  int uniform(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
  }
  // digits random decimal digits, scale of them after the point.
  Value value(int digits, int scale) {
    uint128 m = 0;
    for (int i = 0; i < digits; ++i)
      m = m * 10 + static_cast<unsigned>(uniform(0, 9));
    // Sprinkle in round numbers and small ones, where carries and borrows
    // run far.
    switch (uniform(0, 7)) {
    case 0:
      // Gives 10^k or 10^k - 1 for k from 0 to digits. 10^digits has one digit too many, so the
      // clamp below turns 1000 for three digits into 999.
      m = pow10(uniform(0, digits)) - uniform(0, 1);
      break;
    case 1:
      m %= 100;
      break;
    default:
      break;
    }
    if (m >= pow10(digits))
      m = pow10(digits) - 1;
    return Value{uniform(0, 1) == 1, m, scale};
  }
  Value value(int max_digits) {
    const int digits = uniform(1, max_digits);
    return value(digits, uniform(0, digits));
  }

private:
  std::mt19937_64 rng_;
};

// magnitude * 10^places, false when it does not fit.
bool scaled(uint128 magnitude, int places, uint128 &out) {
  // On overflow out holds a wrapped product, so callers must not use it after false.
  out = magnitude;
  for (int i = 0; i < places; ++i)
    if (__builtin_mul_overflow(out, uint128{10}, &out))
      return false;
  return true;
}

// Signed sum of two aligned magnitudes, as sign and magnitude.
void signed_sum(bool an, uint128 a, bool bn, uint128 b, bool &rn, uint128 &r) {
  // Opposite signs subtract the smaller magnitude from the larger, because unsigned values cannot
  // go below zero: -3 and 5 give r = 2 with the sign of 5. Equal magnitudes give zero with the
  // sign of a, which decimal then leaves out.
  if (an == bn) {
    rn = an;
    r = a + b;
  } else if (a >= b) {
    rn = an;
    r = a - b;
  } else {
    rn = bn;
    r = b - a;
  }
}

int length(uint128 v) {
  int n = 0;
  for (; v != 0; v /= 10)
    ++n;
  return n;
}

// Cases checked, and among them those cut to 31 digits.
struct Fixed_Tally {
  int checked = 0, cut = 0;
};

// The exact result r (scale fraction digits) cut to 31 digits as the
// arithmetic does: the lowest fraction digits go, truncated toward zero.
// False when the integer part alone needs more than 31 digits.
bool fit(uint128 &r, int &scale, Fixed_Tally &tally) {
  // The scale counts as well as the length, because zeros after the point take up digits: 45 at
  // scale 32 is 2 digits long, yet one must go, giving 4 at scale 31. A result of 33 digits at
  // scale 1 would have to lose 2, more than its fraction has.
  const int drop = std::max(length(r), scale) - 31;
  if (drop > scale)
    return false;
  if (drop > 0) {
    r /= pow10(drop);
    scale -= drop;
    ++tally.cut;
  }
  ++tally.checked;
  return true;
}

void check_sum(const Value &a, const Value &b, bool subtract,
               Fixed_Tally &tally) {
  int scale = std::max(a.scale, b.scale);
  uint128 x, y;
  if (!scaled(a.magnitude, scale - a.scale, x) ||
      !scaled(b.magnitude, scale - b.scale, y))
    return;
  bool rn;
  uint128 r;
  // Subtraction is addition with the sign of b flipped, which the != does.
  signed_sum(a.negative, x, b.negative != subtract, y, rn, r);
  if (!fit(r, scale, tally))
    return;
  Fixed f = a.fixed();
  if (subtract)
    f -= b.fixed();
  else
    f += b.fixed();
  ASSERT_EQ(text(f), decimal(rn, r, scale))
      << decimal(a.negative, a.magnitude, a.scale) << (subtract ? " - " : " + ")
      << decimal(b.negative, b.magnitude, b.scale);
}

void check_product(const Value &a, const Value &b, Fixed_Tally &tally) {
  uint128 r;
  int scale = a.scale + b.scale;
  // The overflow test comes first, so fit neither cuts nor counts a wrapped product.
  if (__builtin_mul_overflow(a.magnitude, b.magnitude, &r) ||
      !fit(r, scale, tally))
    return;
  Fixed f = a.fixed();
  f *= b.fixed();
  ASSERT_EQ(text(f), decimal(a.negative != b.negative, r, scale))
      << decimal(a.negative, a.magnitude, a.scale) << " * "
      << decimal(b.negative, b.magnitude, b.scale);
}

void check_quotient(const Value &a, const Value &b, int &checked) {
  if (b.magnitude <= 1)
    return; // zero and 10^-s divisors have their own tests
  // The quotient to 31 places, cut to 31 digits, trailing zeros removed.
  const int places = 31 + b.scale - a.scale;
  // places makes n / b.magnitude the quotient times 10^31. For 1 / 0.8, n is 10^32 and q is 125 *
  // 10^29, 32 digits long; the cut leaves scale 30, and dropping zeros leaves 125 at scale 2.
  uint128 n;
  if (places < 0 || !scaled(a.magnitude, places, n))
    return;
  uint128 q = n / b.magnitude;
  int scale = 31;
  int length = 0;
  for (uint128 v = q; v != 0; v /= 10)
    ++length;
  // Cutting to 31 digits lowers scale by length - 31, so beyond 62 digits scale would fall below
  // zero.
  if (length > 62)
    return;
  for (; length > 31; --length, --scale)
    q /= 10;
  while (scale > 0 && q % 10 == 0) {
    q /= 10;
    --scale;
  }
  Fixed f = a.fixed();
  f /= b.fixed();
  ASSERT_EQ(text(f), decimal(a.negative != b.negative, q, scale))
      << decimal(a.negative, a.magnitude, a.scale) << " / "
      << decimal(b.negative, b.magnitude, b.scale);
  ++checked;
}

void check_order(const Value &a, const Value &b, int &checked) {
  const int scale = std::max(a.scale, b.scale);
  uint128 x, y;
  if (!scaled(a.magnitude, scale - a.scale, x) ||
      !scaled(b.magnitude, scale - b.scale, y))
    return;
  // Zero has no sign.
  const bool an = a.negative && x != 0, bn = b.negative && y != 0;
  // With different signs the negative one is less. With two negatives the comparison turns round:
  // -2 and -1.5 align to 20 and 15, and 15 < 20 makes a the lesser.
  const bool less = an != bn ? an : (an ? y < x : x < y);
  const bool equal = an == bn && x == y;
  const Fixed fa = a.fixed(), fb = b.fixed();
  ASSERT_EQ(fa.less(fb), less)
      << decimal(a.negative, a.magnitude, a.scale) << " < "
      << decimal(b.negative, b.magnitude, b.scale);
  ASSERT_EQ(fa.equal(fb), equal);
  ++checked;
}

TEST(CDR_Fixed, SumsMatchExactIntegerArithmetic) {
  Generator g(0x5eed1);
  Fixed_Tally tally;
  for (int i = 0; i < 20000; ++i) {
    const Value a = g.value(31), b = g.value(31);
    check_sum(a, b, false, tally);
    check_sum(a, b, true, tally);
    // A failed ASSERT in a helper returns from that helper only, so the loop has to stop itself.
    ASSERT_FALSE(HasFatalFailure());
  }
  // Fails a run in which too many pairs were skipped or too few needed cutting to test the
  // 31-digit limit.
  EXPECT_GT(tally.checked, 20000);
  EXPECT_GT(tally.cut, 1000);
}

TEST(CDR_Fixed, ProductsMatchExactIntegerArithmetic) {
  Generator g(0x5eed2);
  Fixed_Tally tally;
  for (int i = 0; i < 20000; ++i) {
    // Products of up to 38 digits: __int128 holds them exactly.
    const int da = g.uniform(1, 31);
    const Value a = g.value(da, g.uniform(0, da));
    const int db = g.uniform(1, std::min(31, 38 - da));
    const Value b = g.value(db, g.uniform(0, db));
    check_product(a, b, tally);
    ASSERT_FALSE(HasFatalFailure());
  }
  EXPECT_GT(tally.checked, 10000);
  EXPECT_GT(tally.cut, 1000);
}

TEST(CDR_Fixed, QuotientsMatchExactIntegerArithmetic) {
  Generator g(0x5eed3);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    // Seven digits times 10^31 stay below 10^38 and fit. Larger places can overflow and are
    // skipped, so a short dividend and a small divisor scale keep enough pairs.
    const int da = g.uniform(1, 7);
    const Value a = g.value(da, g.uniform(0, da));
    const int db = g.uniform(1, 31);
    const Value b = g.value(db, g.uniform(0, std::min(db, 6)));
    check_quotient(a, b, checked);
    ASSERT_FALSE(HasFatalFailure());
  }
  EXPECT_GT(checked, 10000);
}

TEST(CDR_Fixed, OrderMatchesExactIntegerArithmetic) {
  Generator g(0x5eed4);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    const Value a = g.value(31);
    // Close pairs too: the same digits at another scale.
    Value b = g.value(31);
    if (i % 3 == 0)
      b = Value{a.negative, a.magnitude, g.uniform(0, 31)};
    check_order(a, b, checked);
    ASSERT_FALSE(HasFatalFailure());
  }
  EXPECT_GT(checked, 10000);
}

TEST(CDR_Fixed, StepsMatchExactIntegerArithmetic) {
  Generator g(0x5eed5);
  for (int i = 0; i < 5000; ++i) {
    // Thirty digits leave room for the carry: magnitude and unit are at most 10^30, so the sum
    // needs no more than 31 digits and nothing is cut.
    const Value a = g.value(30);
    const uint128 unit = pow10(a.scale);
    bool rn;
    uint128 r;
    Fixed up = a.fixed(), down = a.fixed();
    signed_sum(a.negative, a.magnitude, false, unit, rn, r);
    ASSERT_EQ(text(++up), decimal(rn, r, a.scale));
    signed_sum(a.negative, a.magnitude, true, unit, rn, r);
    ASSERT_EQ(text(--down), decimal(rn, r, a.scale));
  }
}

TEST(CDR_Fixed, OctetsRoundTripForGeneratedValues) {
  Generator g(0x5eed6);
  for (int i = 0; i < 5000; ++i) {
    const Fixed f = g.value(31).fixed();
    unsigned int n = 0;
    const uint8_t *p = f.to_octets(n);
    ASSERT_EQ(n, (f.fixed_digits() + 2u) / 2u);
    const Fixed back = Fixed::from_octets(p, n, f.fixed_scale());
    ASSERT_EQ(text(back), text(f));
    // The digit count does not travel: a leading zero digit may be lost.
    ASSERT_EQ(octets(back), octets(f));
  }
}

#if defined(__SIZEOF_FLOAT128__)
TEST(CDR_Fixed, LongDoubleConversionIsTheNearestQuadAndRoundTrips) {
  EXPECT_EQ(static_cast<LongDouble>(fx("1.25")), LongDouble().assign(1.25));
  EXPECT_EQ(static_cast<LongDouble>(fx("-0.000")), LongDouble());
  EXPECT_EQ(static_cast<double>(static_cast<LongDouble>(fx("-2.5"))), -2.5);

  Generator g(0x5eed7);
  for (int i = 0; i < 5000; ++i) {
    const Value a = g.value(31);
    const Fixed f = a.fixed();
    const LongDouble v = static_cast<LongDouble>(f);
    // quad_of can yield a negative zero, while Fixed converts any zero to the positive one, and
    // LongDouble compares octets, so zeros are left out here.
    if (a.magnitude != 0) {
      ASSERT_EQ(v, quad_of(a.negative, a.magnitude, a.scale))
          << decimal(a.negative, a.magnitude, a.scale);
    }
    // 113 bits are more than 31 decimal digits need.
    ASSERT_EQ(Fixed::from_floating(v), f) << text(f);
  }
}
#endif

TEST(CDR_Fixed, TextStreams) {
  std::ostringstream out;
  out << fx("-0.005") << ' ' << Fixed::from_integer(40LL);
  EXPECT_EQ(out.str(), "-0.005 40");

  std::istringstream in("2.5 -0.25 x");
  Fixed a, b, c = fx("7");
  in >> a >> b;
  EXPECT_EQ(text(a), "2.5");
  EXPECT_EQ(text(b), "-0.25");
  in >> c;
  // The "x" is no number: the extraction sets the fail state and leaves c at its earlier 7.
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(text(c), "7");
}

TEST(CDR_Fixed, DefaultIsZero) {
  const Fixed f;
  EXPECT_TRUE(!f);
  EXPECT_EQ(f.fixed_digits(), 1);
  EXPECT_EQ(text(f), "0");
}

} // namespace
