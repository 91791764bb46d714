#ifndef QEL_THROUGHPUT_STATS_H
#define QEL_THROUGHPUT_STATS_H

// Latency statistics with a throughput figure: the elapsed time of a run
// of events, from which the events per second are reported.

#include <cstdint>

#include "qel/Basic_Stats.h"

class QEL_Throughput_Stats : public QEL_Basic_Stats {
public:
  QEL_Throughput_Stats() = default;

  // Adds `latency` as a sample; `throughput` is kept only with the first
  // sample.
  void sample(uint64_t throughput, uint64_t latency);
  // Merges `other` in and keeps the larger throughput; an empty other
  // changes nothing.
  void accumulate(const QEL_Throughput_Stats &other);
  // The latency line and then the throughput line at LM_DEBUG, or "no data
  // collected" when there are no samples.
  void dump_results(const char *message, uint32_t scale_factor) const;

  // Logs "message throughput: N (events/second)" at LM_DEBUG, where N is
  // `samples_count` / (`elapsed_time` / `scale_factor` microseconds); the
  // division by the factor (0 counts as 1) is an integer one.
  static void dump_throughput(const char *message, uint32_t scale_factor,
                              uint64_t elapsed_time, uint32_t samples_count);

  uint64_t throughput_last() const { return throughput_last_; }

private:
  uint64_t throughput_last_ = 0;
};

#endif
