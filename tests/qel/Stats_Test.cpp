/*
 * Checks sample statistics kept in integer arithmetic, where a value is a whole part plus a
 * fraction counted in units of 10 to the power of minus its precision. Samples go in through
 * sample(); mean(), std_dev() and print_summary() then work from the stored samples, and an
 * overflow is remembered in the object until reset(). The helpers turn values and summaries into
 * strings, so most tests compare complete printed figures. The last two tests check the square
 * root and the division directly.
 */
#include "qel/Stats.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/Counting_Allocator.h"

namespace {

// "W.FFF", the fraction padded to the value's precision.
std::string text(const QEL_Stats_Value &v) {
  std::string fraction = std::to_string(v.fractional());
  // A fraction of 50 at precision 3 becomes "050". The precision must be at least 1: at 0 the
  // fraction still prints as one digit, and the unsigned subtraction would wrap.
  fraction.insert(0, v.precision() - fraction.size(), '0');
  return std::to_string(v.whole()) + "." + fraction;
}

// What print_summary writes, with its result.
std::string summary(QEL_Stats &stats, unsigned int precision,
                    uint32_t scale_factor = 1, int *result = nullptr) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *file = ::open_memstream(&buffer, &size);
  const int r = stats.print_summary(precision, scale_factor, file);
  // The buffer and its size are valid only after the stream is flushed or closed, so this comes
  // before the string is built. The buffer is then released with free().
  std::fclose(file);
  std::string out(buffer, size);
  std::free(buffer);
  if (result != nullptr)
    *result = r;
  return out;
}

// A failed ASSERT_EQ leaves only this function; the calling test goes on.
void fill(QEL_Stats &stats, std::initializer_list<int32_t> values) {
  for (int32_t v : values)
    ASSERT_EQ(0, stats.sample(v));
}

TEST(Stats_Value, PrecisionAboveTheFieldIsCapped) {
  EXPECT_EQ(1u, QEL_Stats_Value(0).fractional_field());
  EXPECT_EQ(1000u, QEL_Stats_Value(3).fractional_field());
  QEL_Stats_Value capped(12);
  // 10^9 is the largest power of ten that fits in 32 bits, hence the limit of 9.
  EXPECT_EQ(9u, capped.precision());
  EXPECT_EQ(1000000000u, capped.fractional_field());
}

TEST(Stats, MeanAndDeviationOfOneTwoThree) {
  QEL_Stats stats;
  fill(stats, {1, 2, 3});
  QEL_Stats_Value mean(3), dev(3);
  EXPECT_EQ(0, stats.mean(mean));
  // The squared differences from 2 are 1, 0 and 1; their sum 2 divided by n - 1 = 2 gives 1, whose
  // root is 1.
  EXPECT_EQ(0, stats.std_dev(dev));
  EXPECT_EQ("2.000", text(mean));
  EXPECT_EQ("1.000", text(dev));
  EXPECT_EQ(3u, stats.samples());
  EXPECT_EQ(1, stats.min_value());
  EXPECT_EQ(3, stats.max_value());
  EXPECT_EQ("samples: 3 (1.000 - 3.000); mean: 2.000; std dev: 1.000\n",
            summary(stats, 3));
  EXPECT_EQ("samples: 3 (1 - 3); mean: 2; std dev: 1\n", summary(stats, 0));
}

TEST(Stats, FewerThanTwoSamplesHaveNoDeviation) {
  QEL_Stats stats;
  QEL_Stats_Value mean(2), dev(2);
  // With no samples the mean is 0 and still a success. The summary likewise prints 0 for both
  // extremes, not their starting values.
  EXPECT_EQ(0, stats.mean(mean));
  EXPECT_EQ("0.00", text(mean));
  EXPECT_EQ("samples: 0 (0 - 0); mean: 0.00; std dev: 0.00\n",
            summary(stats, 2));
  // One sample makes n - 1 zero, so the deviation is given as 0 without a division.
  fill(stats, {42});
  EXPECT_EQ(0, stats.std_dev(dev));
  EXPECT_EQ("0.00", text(dev));
  EXPECT_EQ("samples: 1 (42.00 - 42.00); mean: 42.00; std dev: 0.00\n",
            summary(stats, 2));
}

// A minimum or maximum of zero is written as a bare 0 at any precision; a
// figure that only rounds to zero keeps its digits.
TEST(Stats, ZeroExtremesPrintAsABareZero) {
  struct Case {
    std::initializer_list<int32_t> samples;
    unsigned int precision;
    uint32_t scale;
    const char *expected;
  } cases[] = {
      {{0, 4}, 3, 1, "samples: 2 (0 - 4.000); mean: 2.000; std dev: 2.828\n"},
      {{-4, 0}, 2, 1, "samples: 2 (-4.00 - 0); mean: -2.00; std dev: 2.82\n"},
      {{0, 0}, 1, 1, "samples: 2 (0 - 0); mean: 0.0; std dev: 0.0\n"},
      {{0, 2000}, 1, 1000, "samples: 2 (0 - 2.0); mean: 1.0; std dev: 1.4\n"},
      {{1, 2}, 1, 1000, "samples: 2 (0.0 - 0.0); mean: 0.0; std dev: 0.0\n"},
  };
  // For the first case the squared differences are 4 and 4, and the root of 8 / 1 is 2.828. In the
  // last case 1 / 1000 is not zero but rounds to it, so the digits stay.
  for (const Case &c : cases) {
    QEL_Stats stats;
    fill(stats, c.samples);
    EXPECT_EQ(c.expected, summary(stats, c.precision, c.scale));
  }
}

TEST(Stats, ScaleFactorDividesEveryFigure) {
  QEL_Stats stats;
  fill(stats, {1500, 2500});
  // The differences are 500 each, so the deviation is the root of 500000, about 707, and 0.7 after
  // scaling.
  EXPECT_EQ("samples: 2 (1.5 - 2.5); mean: 2.0; std dev: 0.7\n",
            summary(stats, 1, 1000));
  QEL_Stats_Value mean(3);
  stats.mean(mean, 1000);
  EXPECT_EQ("2.000", text(mean));
  // A factor of 0 is taken as 1 rather than dividing by zero.
  EXPECT_EQ("samples: 2 (1500 - 2500); mean: 2000; std dev: 707\n",
            summary(stats, 0, 0));
}

TEST(Stats, NegativeSamplesKeepTheirSign) {
  QEL_Stats stats;
  fill(stats, {-1, -2, -3});
  QEL_Stats_Value mean(3), dev(3);
  errno = 0;
  // A QEL_Stats_Value has no sign, so a negative mean is refused and set to zero. The summary
  // writes the sign itself, and the deviation is never negative. None of this counts as an
  // overflow.
  EXPECT_EQ(-1, stats.mean(mean));
  EXPECT_EQ(ERANGE, errno);
  EXPECT_EQ("0.000", text(mean));
  EXPECT_EQ(0, stats.std_dev(dev));
  EXPECT_EQ("1.000", text(dev));
  EXPECT_EQ("samples: 3 (-3.000 - -1.000); mean: -2.000; std dev: 1.000\n",
            summary(stats, 3));
  EXPECT_EQ(0, stats.overflow());
}

// More than 4294 samples make (n - 1) * 10^6 exceed 32 bits; the deviation
// must not be divided by a wrapped count.
TEST(Stats, ManySamplesAtPrecisionThree) {
  QEL_Stats stats;
  // Half the samples lie 1 below the mean of 2 and half 1 above, so the variance is 5000 / 4999
  // and the deviation still reads 1.000.
  for (int i = 0; i < 5000; ++i)
    ASSERT_EQ(0, stats.sample(i % 2 == 0 ? 1 : 3));
  QEL_Stats_Value dev(3);
  ASSERT_EQ(0, stats.std_dev(dev));
  EXPECT_EQ(1u, dev.whole());
  EXPECT_EQ(0u, dev.fractional());
}

// Samples near the 32-bit limits: sample * 10^p no longer fits 32 bits, and
// the sum of squares of the scaled differences only fits at precision 0,
// where the summary lands after trying the higher ones.
TEST(Stats, SummaryFallsBackToALowerPrecision) {
  QEL_Stats stats;
  fill(stats, {0, INT32_MAX});
  QEL_Stats_Value dev(3);
  errno = 0;
  EXPECT_EQ(-1, stats.std_dev(dev));
  EXPECT_EQ(ENOSPC, errno);
  EXPECT_EQ(ENOSPC, stats.overflow());
  // The failed std_dev left ENOSPC recorded, so the summary is tried on a cleared object with the
  // same samples.
  stats.reset();
  fill(stats, {0, INT32_MAX});
  int result = -1;
  EXPECT_EQ("samples: 2 (0 - 2147483647); mean: 1073741823; std dev: "
            "1518500249\n",
            summary(stats, 3, 1, &result));
  EXPECT_EQ(0, result);
  // The failed attempts at higher precisions must leave no overflow behind once a lower one
  // succeeds.
  EXPECT_EQ(0, stats.overflow());
}

TEST(Stats, SumOfSquaresOverflowIsReported) {
  QEL_Stats stats;
  // Each sample lies about 2^31 from the mean. Eight squares of about 2^62 add up to 2^65, too
  // much for 64 bits even at precision 0.
  for (int i = 0; i < 4; ++i)
    fill(stats, {INT32_MAX, INT32_MIN});
  int result = 0;
  EXPECT_EQ("QEL_Stats::print_summary: OVERFLOW: No space left on device\n",
            summary(stats, 2, 1, &result));
  EXPECT_EQ(-1, result);
  EXPECT_EQ(ENOSPC, stats.overflow());
  // The extremes and the count are still right.
  EXPECT_EQ(INT32_MIN, stats.min_value());
  EXPECT_EQ(INT32_MAX, stats.max_value());
  EXPECT_EQ(8u, stats.samples());
}

TEST(Stats, ResetForgetsEverything) {
  QEL_Stats stats;
  for (int i = 0; i < 4; ++i)
    fill(stats, {INT32_MAX, INT32_MIN});
  QEL_Stats_Value dev(0);
  // The object is driven into overflow first, so that reset() has an error to clear as well as
  // samples.
  ASSERT_EQ(-1, stats.std_dev(dev));
  stats.reset();
  EXPECT_EQ(0, stats.overflow());
  EXPECT_EQ(0u, stats.samples());
  // The extremes start at the opposite ends of the range, so the first sample replaces both.
  EXPECT_EQ(INT32_MAX, stats.min_value());
  EXPECT_EQ(INT32_MIN, stats.max_value());
  fill(stats, {5, 7});
  EXPECT_EQ("samples: 2 (5 - 7); mean: 6; std dev: 1\n", summary(stats, 0));
}

TEST(Stats, SampleThatCannotBeStoredIsAnOverflow) {
  qel_test::Counting_Allocator allocator;
  {
    qel_test::Default_Allocator_Scope scope(&allocator);
    QEL_Stats stats;
    // One allocation succeeds and the next fails, so the first sample is stored and the second is
    // not.
    allocator.fail_after(1);
    EXPECT_EQ(0, stats.sample(10));
    errno = 0;
    EXPECT_EQ(-1, stats.sample(20));
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ(ENOMEM, stats.overflow());
    EXPECT_EQ(1u, stats.samples());
    // The rejected 20 must not reach the count or the extremes.
    EXPECT_EQ(10, stats.max_value());
    int result = 0;
    EXPECT_EQ("QEL_Stats::print_summary: OVERFLOW: Cannot allocate memory\n",
              summary(stats, 1, 1, &result));
    EXPECT_EQ(-1, result);
    allocator.fail_after(-1);
    stats.reset();
    EXPECT_EQ(0, stats.overflow());
    EXPECT_EQ(0, stats.sample(30));
  }
  // Checked after the inner scope has ended, because the statistics object returns its memory only
  // when it is destroyed.
  EXPECT_EQ(0u, allocator.outstanding());
  EXPECT_EQ(0u, allocator.foreign_frees());
}

TEST(Stats, SquareRoot) {
  struct Case {
    uint64_t n;
    unsigned int precision;
    uint32_t whole, fractional;
  } const cases[] = {
      {2, 3, 1, 414},
      {1000000, 3, 1000, 0},
      {0, 3, 0, 0},
      {3, 2, 1, 73},
      {8, 1, 2, 8},
      {99, 0, 9, 0},
      // 11.958: rounding the fraction up reaches the next whole number.
      {143, 1, 12, 0},
      // 4294967295.99999999988: the whole part cannot grow past 32 bits.
      {UINT64_MAX, 9, UINT32_MAX, 999999999},
      {UINT64_MAX, 0, UINT32_MAX, 0},
  };
  for (const Case &c : cases) {
    QEL_Stats_Value root(c.precision);
    // Filled with a leftover value, so that a root with no fraction, such as 1000, has to clear
    // it.
    root.fractional(12345);
    QEL_Stats::square_root(c.n, root);
    EXPECT_EQ(c.whole, root.whole()) << c.n;
    EXPECT_EQ(c.fractional, root.fractional()) << c.n;
  }
}

TEST(Stats, Quotient) {
  struct Case {
    // The fifth case is the largest quotient that still fits, 4294967295.999. 2^40 / 1 does not
    // fit in 32 bits and fails with a zero value, while a divisor of 0 gives zero and counts as
    // success.
    uint64_t dividend;
    uint32_t divisor;
    unsigned int precision;
    int result;
    uint32_t whole, fractional;
  } const cases[] = {
      {7, 2, 2, 0, 3, 50},
      {1, 3, 3, 0, 0, 333},
      {7, 2, 0, 0, 3, 0},
      {7, 0, 3, 0, 0, 0},
      {uint64_t(UINT32_MAX) * 1000 + 999, 1000, 3, 0, UINT32_MAX, 999},
      {uint64_t(1) << 40, 1, 0, -1, 0, 0},
  };
  for (const Case &c : cases) {
    QEL_Stats_Value q(c.precision);
    errno = 0;
    EXPECT_EQ(c.result, QEL_Stats::quotient(c.dividend, c.divisor, q))
        << c.dividend << "/" << c.divisor;
    if (c.result == -1) {
      EXPECT_EQ(ERANGE, errno);
    }
    EXPECT_EQ(c.whole, q.whole()) << c.dividend << "/" << c.divisor;
    EXPECT_EQ(c.fractional, q.fractional()) << c.dividend << "/" << c.divisor;
  }

  QEL_Stats_Value dividend(3), result(3);
  dividend.whole(3);
  dividend.fractional(500);
  // 3.500 is taken as 3500 thousandths; half of that is 1750, or 1.750.
  QEL_Stats::quotient(dividend, 2, result);
  EXPECT_EQ("1.750", text(result));
  // Dividing by 0 has to overwrite the 1.750 left from the call before.
  QEL_Stats::quotient(dividend, 0, result);
  EXPECT_EQ("0.000", text(result));
}

} // namespace
