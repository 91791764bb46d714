/*
 * Adds one elapsed-time figure to the latency statistics of the base class. Samples and merges go
 * through the base first, and the report then divides the sample count by the elapsed time.
 */
#include "qel/Throughput_Stats.h"

#include "qel/Log_Macros.h"

void QEL_Throughput_Stats::sample(uint64_t throughput, uint64_t latency) {
  QEL_Basic_Stats::sample(latency);
  // Tested after the base has taken the sample, so a count of 1 means this was the first.
  if (samples_count_ == 1)
    throughput_last_ = throughput;
}

void QEL_Throughput_Stats::accumulate(const QEL_Throughput_Stats &other) {
  if (other.samples_count_ == 0)
    return;
  QEL_Basic_Stats::accumulate(other);
  if (other.throughput_last_ > throughput_last_)
    throughput_last_ = other.throughput_last_;
}

void QEL_Throughput_Stats::dump_results(const char *message,
                                        uint32_t scale_factor) const {
  if (samples_count_ == 0) {
    QELIB_LOG(LM_DEBUG, "%s : no data collected\n", message);
    return;
  }
  QEL_Basic_Stats::dump_results(message, scale_factor);
  dump_throughput(message, scale_factor, throughput_last_, samples_count_);
}

void QEL_Throughput_Stats::dump_throughput(const char *message,
                                           uint32_t scale_factor,
                                           uint64_t elapsed_time,
                                           uint32_t samples_count) {
  const uint64_t microseconds =
      elapsed_time / (scale_factor == 0 ? 1 : scale_factor);
  // With an elapsed time of 5000000 and a factor of 10 this is 0.5 seconds, so 100 samples are
  // reported as 200.00.
  const double seconds = static_cast<double>(microseconds) / 1000000;
  QELIB_LOG(LM_DEBUG, "%s throughput: %.2f (events/second)\n", message,
            static_cast<double>(samples_count) / seconds);
}
