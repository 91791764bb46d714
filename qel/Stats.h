#ifndef QEL_STATS_H
#define QEL_STATS_H

// Mean and sample standard deviation of 32-bit samples in integer
// fixed-point arithmetic, so that measurements can be summarised without
// floating point and with every overflow detected rather than printed.

#include <cstdint>
#include <cstdio>

#include "qel/Unbounded_Queue.h"

// A non-negative fixed-point number: a whole part and a fractional part in
// units of 10^-precision.
class QEL_Stats_Value {
public:
  // 10^9 is the largest power of ten that fits the 32-bit fractional field;
  // a higher precision is taken as this one.
  static constexpr unsigned int max_precision = 9;

  explicit QEL_Stats_Value(unsigned int precision)
      : precision_(precision > max_precision ? max_precision : precision) {}

  unsigned int precision() const { return precision_; }

  uint32_t whole() const { return whole_; }
  void whole(uint32_t value) { whole_ = value; }
  uint32_t fractional() const { return fractional_; }
  void fractional(uint32_t value) { fractional_ = value; }

  // 10^precision: one whole unit in units of the fractional part.
  uint32_t fractional_field() const;

private:
  uint32_t whole_ = 0;
  uint32_t fractional_ = 0;
  unsigned int precision_;
};

class QEL_Stats {
public:
  QEL_Stats() = default;
  QEL_Stats(const QEL_Stats &) = delete;
  QEL_Stats &operator=(const QEL_Stats &) = delete;

  // Appends a sample: 0, or -1 when it cannot be stored (overflow and errno
  // ENOMEM) or the count would wrap to 0 (overflow and errno EFAULT; the
  // sample is refused).
  int sample(int32_t value);

  // The mean divided by `scale_factor` (0 counts as 1), at the precision
  // of `value`; 0 for an empty set. A negative mean cannot be held by a
  // value: -1 with ERANGE and `value` 0.
  int mean(QEL_Stats_Value &value, uint32_t scale_factor = 1);

  // The sample standard deviation divided by `scale_factor` (0 counts as
  // 1), at the precision of `value`; 0 for fewer than two samples. -1 when
  // the sum of squares overflows at that precision (overflow and errno
  // ENOSPC); a lower precision may still succeed.
  int std_dev(QEL_Stats_Value &value, uint32_t scale_factor = 1);

  // Writes "samples: N (min - max); mean: M; std dev: S" to `file`, each
  // figure divided by `scale_factor`, at the highest precision from
  // `precision` down to 0 at which the standard deviation can be had. 0, or
  // -1 after writing an OVERFLOW line when an overflow is recorded or no
  // precision succeeds (then ENOSPC is recorded); EINVAL for a null file.
  int print_summary(unsigned int precision, uint32_t scale_factor = 1,
                    FILE *file = stdout);

  // No samples, no overflow.
  void reset();

  uint32_t samples() const { return number_of_samples_; }
  int32_t min_value() const { return min_; }
  int32_t max_value() const { return max_; }
  // 0, or the errno value of the first overflow.
  int overflow() const { return overflow_; }

  // dividend / divisor at the precision of `result`; 0 and 0 for a zero
  // divisor. -1 with ERANGE (result 0) when the whole part does not fit in
  // 32 bits.
  static int quotient(uint64_t dividend, uint32_t divisor,
                      QEL_Stats_Value &result);
  // The value `dividend` divided by `divisor` at the precision of `result`.
  static void quotient(const QEL_Stats_Value &dividend, uint32_t divisor,
                       QEL_Stats_Value &result);
  // The square root of n, rounded to the nearest unit of the precision of
  // `root`.
  static void square_root(uint64_t n, QEL_Stats_Value &root);

private:
  void record_overflow(int error);
  int64_t sum() const;
  int std_dev_i(QEL_Stats_Value &value, uint32_t scale_factor,
                int &error) const;
  int format_summary(char *line, size_t size, unsigned int precision,
                     uint32_t scale_factor, int &error) const;

  int overflow_ = 0;
  uint32_t number_of_samples_ = 0;
  int32_t min_ = INT32_MAX;
  int32_t max_ = INT32_MIN;
  QEL_Unbounded_Queue<int32_t> samples_;
};

#endif
