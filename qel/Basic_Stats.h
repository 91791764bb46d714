#ifndef QEL_BASIC_STATS_H
#define QEL_BASIC_STATS_H

// A summary of a series of unsigned 64-bit samples (latencies, usually):
// how many, the smallest and the largest with the sample number at which
// each occurred, and their sum.

#include <cstdint>

class QEL_Basic_Stats {
public:
  QEL_Basic_Stats() = default;

  // Ties keep the earlier sample number.
  void sample(uint64_t value);
  // Merges `other` in; its sample numbers are taken as they are.
  void accumulate(const QEL_Basic_Stats &other);
  // Logs one line at LM_DEBUG: the minimum, average and maximum, each
  // divided by `scale_factor` (a factor of 0 counts as 1).
  void dump_results(const char *message, uint32_t scale_factor) const;

  uint32_t samples_count() const { return samples_count_; }
  uint64_t min() const { return min_; }
  uint32_t min_at() const { return min_at_; }
  uint64_t max() const { return max_; }
  uint32_t max_at() const { return max_at_; }
  // Wraps on overflow.
  uint64_t sum() const { return sum_; }

protected:
  uint32_t samples_count_ = 0;
  uint64_t min_ = 0;
  uint32_t min_at_ = 0;
  uint64_t max_ = 0;
  uint32_t max_at_ = 0;
  uint64_t sum_ = 0;
};

#endif
