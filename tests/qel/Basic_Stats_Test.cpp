/*
 * Tests a running record of count, minimum, maximum and sum, where the extremes carry the number
 * of the sample that set them. One helper builds a record from a list and another compares its
 * fields, so the cases for sampling, merging and printing are plain tables. The printed report is
 * read back from stderr.
 */
#include "qel/Basic_Stats.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Stderr_Capture.h"

namespace {

using qel_test::stderr_of;

QEL_Basic_Stats of(const std::vector<uint64_t> &samples) {
  QEL_Basic_Stats stats;
  for (uint64_t s : samples)
    stats.sample(s);
  return stats;
}

// Sample numbers start at 1, and 0 stands in both positions while nothing has been sampled.
struct Expected {
  uint32_t count;
  uint64_t min;
  uint32_t min_at;
  uint64_t max;
  uint32_t max_at;
  uint64_t sum;
};

void expect(const Expected &e, const QEL_Basic_Stats &s) {
  EXPECT_EQ(e.count, s.samples_count());
  EXPECT_EQ(e.min, s.min());
  EXPECT_EQ(e.min_at, s.min_at());
  EXPECT_EQ(e.max, s.max());
  EXPECT_EQ(e.max_at, s.max_at());
  EXPECT_EQ(e.sum, s.sum());
}

TEST(Basic_Stats, SampleKeepsExtremesWithTheirFirstSampleNumbers) {
  const struct {
    std::vector<uint64_t> samples;
    Expected expected;
  } cases[] = {
      {{}, {0, 0, 0, 0, 0, 0}},
      {{42}, {1, 42, 1, 42, 1, 42}},
      {{30, 10, 10, 50, 50}, {5, 10, 2, 50, 4, 150}},
      {{5, 5, 5}, {3, 5, 1, 5, 1, 15}},
      {{9, 8, 7, 6}, {4, 6, 4, 9, 1, 30}},
      // A first sample of 0 is still the minimum; the sum wraps.
      {{0, UINT64_MAX, 2}, {3, 0, 1, UINT64_MAX, 2, 1}},
  };
  // In 30, 10, 10, 50, 50 the repeats do not move the positions, so they stay 2 and 4. The last
  // row sums to UINT64_MAX + 2, which wraps to 1.
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.samples));
    expect(c.expected, of(c.samples));
  }
}

TEST(Basic_Stats, AccumulateMergesExtremesCountsAndSums) {
  const QEL_Basic_Stats empty;
  const QEL_Basic_Stats a = of({30, 10, 50});   // min 10 @2, max 50 @3
  const QEL_Basic_Stats b = of({20, 5, 60, 7}); // min 5 @2, max 60 @3
  const QEL_Basic_Stats c = of({40, 15, 45});   // min 15 @2, max 45 @3

  QEL_Basic_Stats into_empty;
  into_empty.accumulate(a);
  expect({3, 10, 2, 50, 3, 90}, into_empty);

  QEL_Basic_Stats unchanged = a;
  // The empty record reports a minimum of 0, which must not replace the real minimum of 10.
  unchanged.accumulate(empty);
  expect({3, 10, 2, 50, 3, 90}, unchanged);

  // Sample numbers come across as they are, not offset.
  QEL_Basic_Stats ab = a;
  ab.accumulate(b);
  // Both extremes come from b with their own positions 2 and 3, while the counts add to 7 and the
  // sums to 90 + 92 = 182.
  expect({7, 5, 2, 60, 3, 182}, ab);

  // Neither extreme beaten: only count and sum change.
  QEL_Basic_Stats ac = a;
  ac.accumulate(c);
  expect({6, 10, 2, 50, 3, 190}, ac);

  // Ties keep this record's extremes.
  QEL_Basic_Stats tie = of({1, 10, 5});
  tie.accumulate(of({10, 1}));
  expect({5, 1, 1, 10, 2, 27}, tie);
}

TEST(Basic_Stats, DumpResultsText) {
  const struct {
    std::vector<uint64_t> samples;
    uint32_t scale;
    const char *text;
  } cases[] = {
      {{30, 10, 10, 50, 50}, 10, "run latency   : 1[2]/3/5[4] (min/avg/max)\n"},
      // The average divides before scaling: 19 / 2 = 9, 9 / 3 = 3.
      {{9, 10}, 3, "run latency   : 3[1]/3/3[2] (min/avg/max)\n"},
      {{5000000000ULL, 7000000000ULL},
       1,
       "run latency   : 5000000000[1]/6000000000/7000000000[2] "
       "(min/avg/max)\n"},
      {{}, 10, "run : no data collected\n"},
  };
  // In the first row the average is 150 / 5 = 30, and a scale of 10 turns 10, 30 and 50 into 1, 3
  // and 5.
  for (const auto &c : cases) {
    const QEL_Basic_Stats stats = of(c.samples);
    int status = -1;
    const std::string err = stderr_of(
        [&] {
          stats.dump_results("run", c.scale);
          return 0;
        },
        &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ(c.text, err);
  }
}

} // namespace
