/*
 * Keeps running extremes and a sum without storing the samples; the average is worked out only
 * when a line is logged. The sample count also serves as the number of the current sample and as
 * the mark of an empty summary.
 */
#include "qel/Basic_Stats.h"

#include "qel/Log_Macros.h"

void QEL_Basic_Stats::sample(uint64_t value) {
  ++samples_count_;
  if (samples_count_ == 1) {
    min_ = max_ = value;
    min_at_ = max_at_ = 1;
  } else {
    if (value < min_) {
      min_ = value;
      min_at_ = samples_count_;
    }
    if (value > max_) {
      max_ = value;
      max_at_ = samples_count_;
    }
  }
  sum_ += value;
}

void QEL_Basic_Stats::accumulate(const QEL_Basic_Stats &other) {
  if (other.samples_count_ == 0)
    return;
  // An empty summary holds zeros, and its minimum of 0 would win over every real sample, so the
  // other's extremes are taken whole.
  if (samples_count_ == 0) {
    min_ = other.min_;
    min_at_ = other.min_at_;
    max_ = other.max_;
    max_at_ = other.max_at_;
  } else {
    if (other.min_ < min_) {
      min_ = other.min_;
      min_at_ = other.min_at_;
    }
    if (other.max_ > max_) {
      max_ = other.max_;
      max_at_ = other.max_at_;
    }
  }
  samples_count_ += other.samples_count_;
  sum_ += other.sum_;
}

void QEL_Basic_Stats::dump_results(const char *message,
                                   uint32_t scale_factor) const {
  if (samples_count_ == 0) {
    QELIB_LOG(LM_DEBUG, "%s : no data collected\n", message);
    return;
  }
  const uint64_t scale = scale_factor == 0 ? 1 : scale_factor;
  // Truncated here and again by the scale: a sum of 11 over 2 samples gives 5, logged as 2 at
  // scale 2.
  const uint64_t avg = sum_ / samples_count_;
  QELIB_LOG(LM_DEBUG, "%s latency   : %Q[%d]/%Q/%Q[%d] (min/avg/max)\n",
            message, min_ / scale, static_cast<int>(min_at_), avg / scale,
            max_ / scale, static_cast<int>(max_at_));
}
