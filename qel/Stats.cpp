#include "qel/Stats.h"

#include <cerrno>
#include <cstring>

#include "qel/OS_NS_stdio.h"

namespace {

// Intermediate products (a 64-bit sum times a power of ten, a square of
// such a product) need more than 64 bits; 128 keeps them exact.
typedef unsigned __int128 uint128;

uint32_t power_of_ten(unsigned int exponent) {
  uint32_t result = 1;
  while (exponent-- > 0)
    result *= 10;
  return result;
}

uint32_t scale_or_one(uint32_t scale_factor) {
  return scale_factor == 0 ? 1 : scale_factor;
}

void clear(QEL_Stats_Value &value) {
  value.whole(0);
  value.fractional(0);
}

// dividend / divisor at the precision of `result`; 0 for a zero divisor.
// -1 (result 0) when the whole part does not fit in 32 bits. The divisor
// stays below 2^98, so the remainder times the field cannot overflow.
int divide(uint128 dividend, uint128 divisor, QEL_Stats_Value &result) {
  clear(result);
  if (divisor == 0)
    return 0;
  const uint128 whole = dividend / divisor;
  if (whole > UINT32_MAX)
    return -1;
  result.whole(static_cast<uint32_t>(whole));
  result.fractional(static_cast<uint32_t>(dividend % divisor *
                                          result.fractional_field() / divisor));
  return 0;
}

// A value divided by a 64-bit divisor, its fraction first brought to the
// result's precision.
void divide_value(const QEL_Stats_Value &dividend, uint64_t divisor,
                  QEL_Stats_Value &result) {
  clear(result);
  if (divisor == 0)
    return;
  const uint64_t field = result.fractional_field();
  const uint64_t fraction = static_cast<uint64_t>(dividend.fractional()) *
                            field / dividend.fractional_field();
  result.whole(static_cast<uint32_t>(dividend.whole() / divisor));
  result.fractional(static_cast<uint32_t>(
      dividend.whole() % divisor * field / divisor + fraction / divisor));
}

// |dividend| / divisor; `negative` tells the sign that a value cannot hold.
void signed_divide(int64_t dividend, uint64_t divisor, QEL_Stats_Value &result,
                   bool &negative) {
  negative = dividend < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(dividend)
                                      : static_cast<uint64_t>(dividend);
  divide(magnitude, divisor, result);
}

// "W" at precision 0, else "W.F" with F zero-padded to the precision; a
// minus sign only in front of a figure that is not all zeros.
void format_value(char *buf, size_t size, const QEL_Stats_Value &value,
                  bool negative = false) {
  const bool zero = value.whole() == 0 && value.fractional() == 0;
  const char *sign = negative && !zero ? "-" : "";
  if (value.precision() == 0)
    QEL_OS::snprintf(buf, size, "%s%u", sign, value.whole());
  else
    QEL_OS::snprintf(buf, size, "%s%u.%0*u", sign, value.whole(),
                     static_cast<int>(value.precision()), value.fractional());
}

// A minimum or maximum: a plain "0" for zero, whatever the precision.
void format_extreme(char *buf, size_t size, int32_t extreme, uint64_t scale,
                    QEL_Stats_Value &value) {
  if (extreme == 0) {
    QEL_OS::snprintf(buf, size, "0");
    return;
  }
  bool negative = false;
  signed_divide(extreme, scale, value, negative);
  format_value(buf, size, value, negative);
}

} // namespace

uint32_t QEL_Stats_Value::fractional_field() const {
  return power_of_ten(precision_);
}

int QEL_Stats::sample(int32_t value) {
  // Refusing the sample keeps the count equal to the samples held.
  if (number_of_samples_ == UINT32_MAX) {
    record_overflow(EFAULT);
    errno = EFAULT;
    return -1;
  }
  if (samples_.enqueue_tail(value) != 0) {
    record_overflow(ENOMEM);
    errno = ENOMEM;
    return -1;
  }
  ++number_of_samples_;
  if (value < min_)
    min_ = value;
  if (value > max_)
    max_ = value;
  return 0;
}

void QEL_Stats::reset() {
  overflow_ = 0;
  number_of_samples_ = 0;
  min_ = INT32_MAX;
  max_ = INT32_MIN;
  samples_.reset();
}

void QEL_Stats::record_overflow(int error) {
  if (overflow_ == 0)
    overflow_ = error;
}

int64_t QEL_Stats::sum() const {
  // 2^32 samples of at most 2^31 in magnitude cannot overflow 64 bits.
  int64_t total = 0;
  for (int32_t value : samples_)
    total += value;
  return total;
}

int QEL_Stats::mean(QEL_Stats_Value &value, uint32_t scale_factor) {
  bool negative = false;
  signed_divide(sum(),
                static_cast<uint64_t>(number_of_samples_) *
                    scale_or_one(scale_factor),
                value, negative);
  if (!negative)
    return 0;
  clear(value);
  errno = ERANGE;
  return -1;
}

int QEL_Stats::std_dev(QEL_Stats_Value &value, uint32_t scale_factor) {
  int error = 0;
  if (std_dev_i(value, scale_factor, error) == 0)
    return 0;
  record_overflow(error);
  errno = error;
  return -1;
}

int QEL_Stats::std_dev_i(QEL_Stats_Value &value, uint32_t scale_factor,
                         int &error) const {
  clear(value);
  if (number_of_samples_ < 2)
    return 0;

  // Everything is scaled by F = 10^precision so that the integer results
  // carry the asked-for decimal places. The mean keeps its sign: samples
  // are signed.
  const int64_t field = value.fractional_field();
  const int64_t mean_scaled = static_cast<int64_t>(
      static_cast<__int128>(sum()) * field / number_of_samples_);

  uint64_t sum_of_squares = 0;
  for (int32_t sample : samples_) {
    const int64_t product = static_cast<int64_t>(sample) * field;
    const uint64_t difference = static_cast<uint64_t>(
        product > mean_scaled ? product - mean_scaled : mean_scaled - product);
    const uint64_t square = difference * difference;
    if (difference > UINT32_MAX || sum_of_squares + square < sum_of_squares) {
      error = ENOSPC;
      return -1;
    }
    sum_of_squares += square;
  }

  // variance * F^2 (it never exceeds the sum of squares), then its root,
  // which is the deviation * F, and finally that divided by scale * F.
  const uint64_t divisor =
      (number_of_samples_ - 1) * static_cast<uint64_t>(field);
  const uint64_t variance_scaled = sum_of_squares / divisor * field;
  QEL_Stats_Value root(value.precision());
  square_root(variance_scaled, root);
  divide_value(root, static_cast<uint64_t>(scale_or_one(scale_factor)) * field,
               value);
  return 0;
}

int QEL_Stats::format_summary(char *line, size_t size, unsigned int precision,
                              uint32_t scale_factor, int &error) const {
  QEL_Stats_Value deviation(precision);
  if (std_dev_i(deviation, scale_factor, error) != 0)
    return -1;

  const uint64_t scale = scale_or_one(scale_factor);
  QEL_Stats_Value value(precision);
  bool negative = false;
  char mean_text[32], deviation_text[32], min_text[32], max_text[32];
  signed_divide(sum(), number_of_samples_ * scale, value, negative);
  format_value(mean_text, sizeof mean_text, value, negative);
  format_value(deviation_text, sizeof deviation_text, deviation);
  // An empty set has no extremes to show.
  const bool empty = number_of_samples_ == 0;
  format_extreme(min_text, sizeof min_text, empty ? 0 : min_, scale, value);
  format_extreme(max_text, sizeof max_text, empty ? 0 : max_, scale, value);

  QEL_OS::snprintf(line, size, "samples: %u (%s - %s); mean: %s; std dev: %s\n",
                   number_of_samples_, min_text, max_text, mean_text,
                   deviation_text);
  return 0;
}

int QEL_Stats::print_summary(unsigned int precision, uint32_t scale_factor,
                             FILE *file) {
  if (file == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (precision > QEL_Stats_Value::max_precision)
    precision = QEL_Stats_Value::max_precision;

  if (overflow_ == 0) {
    // The sum of squares grows with the precision: a lower one may fit.
    int error = 0;
    char line[256];
    for (int p = static_cast<int>(precision); p >= 0; --p)
      if (format_summary(line, sizeof line, static_cast<unsigned int>(p),
                         scale_factor, error) == 0) {
        std::fputs(line, file);
        return 0;
      }
    record_overflow(error);
  }
  QEL_OS::fprintf(file, "QEL_Stats::print_summary: OVERFLOW: %s\n",
                  std::strerror(overflow_));
  errno = overflow_;
  return -1;
}

int QEL_Stats::quotient(uint64_t dividend, uint32_t divisor,
                        QEL_Stats_Value &result) {
  if (divide(dividend, divisor, result) == 0)
    return 0;
  errno = ERANGE;
  return -1;
}

void QEL_Stats::quotient(const QEL_Stats_Value &dividend, uint32_t divisor,
                         QEL_Stats_Value &result) {
  divide_value(dividend, divisor, result);
}

void QEL_Stats::square_root(uint64_t n, QEL_Stats_Value &root) {
  // The largest whole number whose square does not exceed n; the invariant
  // is low^2 <= n < high^2, and the root of a 64-bit n is below 2^32.
  uint64_t low = 0;
  uint64_t high = uint64_t(1) << 32;
  while (high - low > 1) {
    const uint64_t mid = low + (high - low) / 2;
    if (mid * mid <= n)
      low = mid;
    else
      high = mid;
  }
  root.whole(static_cast<uint32_t>(low));
  root.fractional(0);
  if (low * low == n || root.precision() == 0)
    return;

  // The fraction f in units of 1/F: (low*F + f)^2 against n*F^2, exact in
  // 128 bits, then rounded to the nearer of f and f + 1.
  const uint64_t field = root.fractional_field();
  const uint128 target = static_cast<uint128>(n) * field * field;
  const uint128 base = static_cast<uint128>(low) * field;
  uint64_t f_low = 0;
  uint64_t f_high = field;
  while (f_high - f_low > 1) {
    const uint64_t mid = f_low + (f_high - f_low) / 2;
    if ((base + mid) * (base + mid) <= target)
      f_low = mid;
    else
      f_high = mid;
  }
  const uint128 below = target - (base + f_low) * (base + f_low);
  const uint128 above = (base + f_low + 1) * (base + f_low + 1) - target;
  if (above >= below || (f_low + 1 == field && low == UINT32_MAX)) {
    root.fractional(static_cast<uint32_t>(f_low));
  } else if (f_low + 1 == field) {
    // Rounding up reaches the next whole number.
    root.whole(static_cast<uint32_t>(low + 1));
  } else {
    root.fractional(static_cast<uint32_t>(f_low + 1));
  }
}
