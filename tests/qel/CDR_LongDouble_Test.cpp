/*
 * Checks LongDouble, which keeps a binary128 value as 16 octets with the least significant first,
 * and its conversions to and from double. Results are mostly compared as bit patterns, because ==
 * on doubles cannot tell -0.0 from 0.0 or match a NaN. Fixed tables cover the edges of the double
 * range; seeded random patterns cover the rest, checked by a round trip or against __float128
 * where the compiler has it.
 */
#include "qel/CDR_LongDouble.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using QEL_CDR::LongDouble;

namespace {

uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

double double_of(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

LongDouble from(double d) {
  LongDouble v;
  v.assign(d);
  return v;
}

// The 16 octets from the most significant down, as a binary128 value is
// usually written.
LongDouble from_hex(uint64_t high, uint64_t low) {
  // ld[15] receives the top octet of high, with the sign and the first exponent bits, and ld[0]
  // the lowest octet of low. high_of and low_of undo this.
  LongDouble v;
  for (int i = 0; i < 8; ++i) {
    v.ld[i] = static_cast<uint8_t>(low >> (8 * i));
    v.ld[8 + i] = static_cast<uint8_t>(high >> (8 * i));
  }
  return v;
}

uint64_t high_of(const LongDouble &v) {
  uint64_t h = 0;
  for (int i = 15; i >= 8; --i)
    h = (h << 8) | v.ld[i];
  return h;
}

uint64_t low_of(const LongDouble &v) {
  uint64_t l = 0;
  for (int i = 7; i >= 0; --i)
    l = (l << 8) | v.ld[i];
  return l;
}

TEST(CDR_LongDouble, OneIsFourteenZeroOctetsThenFFThen3F) {
  const LongDouble one = from(1.0);
  const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0,    0,
                                         0, 0, 0, 0, 0, 0, 0xFF, 0x3F};
  EXPECT_EQ(std::vector<uint8_t>(one.ld, one.ld + 16), expected);
  EXPECT_EQ(static_cast<double>(one), 1.0);
}

TEST(CDR_LongDouble, GoldenValues) {
  // For 0.1 the exponent -4 becomes 16383 - 4 = 0x3FFB, the upper 48 of the 52 fraction bits go to
  // high, and the last 4, 0xA, to the top of low.
  struct Case {
    double d;
    uint64_t high, low;
  } const cases[] = {
      {0.0, 0, 0},
      {-0.0, 0x8000000000000000, 0},
      {-2.0, 0xC000000000000000, 0},
      {1.5, 0x3FFF800000000000, 0},
      {0.1, 0x3FFB999999999999, 0xA000000000000000},
      {HUGE_VAL, 0x7FFF000000000000, 0},
      {-HUGE_VAL, 0xFFFF000000000000, 0},
      {DBL_MAX, 0x43FEFFFFFFFFFFFF, 0xF000000000000000},
      {DBL_MIN, 0x3C01000000000000, 0},
      // Subnormal doubles become normal: 2^-1074 is exponent 15309.
      {DBL_TRUE_MIN, 0x3BCD000000000000, 0},
      {3 * DBL_TRUE_MIN, 0x3BCE800000000000, 0},
      {DBL_MIN / 2, 0x3C00000000000000, 0},
  };
  for (const Case &c : cases) {
    const LongDouble v = from(c.d);
    EXPECT_EQ(high_of(v), c.high) << c.d;
    EXPECT_EQ(low_of(v), c.low) << c.d;
    const double back = static_cast<double>(v);
    EXPECT_EQ(bits_of(back), bits_of(c.d)) << c.d;
  }
}

TEST(CDR_LongDouble, NotANumberStaysNotANumber) {
  const uint64_t patterns[] = {
      0x7FF8000000000000, // quiet
      0xFFF8000000000001, // negative, with payload
      0x7FF0000000000001, // signalling: the quiet bit stays clear
      0x7FF4000000000000,
  };
  for (uint64_t p : patterns) {
    const LongDouble v = from(double_of(p));
    EXPECT_EQ(high_of(v) >> 48, p >> 52 == 0xFFF ? 0xFFFFu : 0x7FFFu);
    EXPECT_EQ(bits_of(static_cast<double>(v)), p);
  }
  // A binary128 NaN whose payload lies only in the dropped bits.
  const double d = static_cast<double>(from_hex(0x7FFF000000000000, 1));
  EXPECT_TRUE(std::isnan(d));
}

TEST(CDR_LongDouble, ValuesOutsideTheDoubleRange) {
  // Too large a magnitude becomes infinity, too small a one a zero that keeps its sign. In between
  // the extra bits are cut: the last row is just under 1, and rounding to nearest would give 1.
  struct Case {
    uint64_t high, low;
    double d;
  } const cases[] = {
      {0x43FF000000000000, 0, HUGE_VAL}, // 2^1024
      {0xC3FF000000000000, 0, -HUGE_VAL},
      {0x7FFE000000000000, 0, HUGE_VAL}, // largest binary128
      {0x3BCC000000000000, 0, 0.0},      // 2^-1075
      {0xBBCC000000000000, 0, -0.0},
      {0x0000800000000000, 0, 0.0}, // binary128 subnormal
      {0x8000000000000000, 1, -0.0},
      {0x3BCD000000000000, 1, DBL_TRUE_MIN}, // truncated, not rounded
      {0x3FFEFFFFFFFFFFFF, ~0ull, 1 - DBL_EPSILON / 2},
  };
  for (const Case &c : cases) {
    const double d = static_cast<double>(from_hex(c.high, c.low));
    EXPECT_EQ(bits_of(d), bits_of(c.d)) << std::hex << c.high;
  }
}

TEST(CDR_LongDouble, AssignmentAndComparisonAreOctetWise) {
  LongDouble a = from(2.5);
  a.assign(a);
  EXPECT_EQ(a, from(2.5));
  LongDouble b;
  b.assign(a);
  EXPECT_EQ(b, a);
  // Zeros of different sign differ in one octet, and two NaNs with the same octets are equal, the
  // reverse of the rules for doubles.
  EXPECT_NE(from(0.0), from(-0.0));
  EXPECT_EQ(from(std::nan("")), from(std::nan("")));
  EXPECT_NE(from(1.0), from(std::nextafter(1.0, 2.0)));
  EXPECT_EQ(LongDouble(), from(0.0));
}

// Every double, subnormals included, goes to binary128 exactly and back
// unchanged.
TEST(CDR_LongDouble, GeneratedDoublesRoundTripExactly) {
  std::mt19937_64 rng(0x10d0b1e);
  for (int i = 0; i < 100000; ++i) {
    // A random exponent field is all zero only about once in 2048 draws, so every fourth pattern
    // is forced to be subnormal or zero. Infinities and NaNs can occur as well and must return
    // with the same bits.
    uint64_t b = rng();
    if (i % 4 == 0)
      b &= 0x800FFFFFFFFFFFFF; // subnormal or zero
    const LongDouble v = from(double_of(b));
    ASSERT_EQ(bits_of(static_cast<double>(v)), b) << std::hex << b;
  }
}

#if defined(__SIZEOF_FLOAT128__)
LongDouble from_quad(__float128 q) {
  LongDouble v;
  std::memcpy(v.ld, &q, sizeof v.ld);
  return v;
}

// The compiler's own binary128 conversion agrees on every non-NaN double.
TEST(CDR_LongDouble, MatchesTheCompilersQuadConversion) {
  std::mt19937_64 rng(0xf10a7);
  for (int i = 0; i < 100000; ++i) {
    uint64_t b = rng();
    if (i % 4 == 0)
      b &= 0x800FFFFFFFFFFFFF;
    const double d = double_of(b);
    if (std::isnan(d))
      continue;
    ASSERT_EQ(from(d), from_quad(static_cast<__float128>(d))) << d;
  }
}

// For binary128 values within the double range the result is the double
// next to it toward zero: |result| <= |q| < |next double away from zero|.
TEST(CDR_LongDouble, ConversionToDoubleTruncates) {
  std::mt19937_64 rng(0x7a0c);
  int checked = 0;
  for (int i = 0; i < 100000; ++i) {
    // Exponents around the double range, random fraction bits.
    const uint64_t exponent = 16383 - 1100 + rng() % 2200;
    const uint64_t high = (rng() & 0x8000FFFFFFFFFFFF) | (exponent << 48);
    const LongDouble v = from_hex(high, rng());
    __float128 q;
    std::memcpy(&q, v.ld, sizeof q);
    const double d = static_cast<double>(v);
    const __float128 mag = q < 0 ? -q : q;
    const double dmag = std::fabs(d);
    ASSERT_EQ(std::signbit(d), q < 0);
    // DBL_MAX is 2^1024 - 2^971, so adding 2^971 gives the first power of two beyond the finite
    // doubles.
    const __float128 two_to_1024 =
        static_cast<__float128>(DBL_MAX) +
        static_cast<__float128>(std::ldexp(1.0, 971));
    if (mag >= two_to_1024) {
      ASSERT_EQ(dmag, HUGE_VAL);
      continue;
    }
    ASSERT_LE(static_cast<__float128>(dmag), mag);
    ASSERT_LT(mag, static_cast<__float128>(std::nextafter(dmag, HUGE_VAL)));
    ++checked;
  }
  EXPECT_GT(checked, 50000);
}
#endif

} // namespace
