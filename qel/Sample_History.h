#ifndef QEL_SAMPLE_HISTORY_H
#define QEL_SAMPLE_HISTORY_H

// A fixed number of 64-bit samples (latencies, usually) kept in the order
// they were taken, to be dumped one by one or summarised afterwards.

#include <cstddef>
#include <cstdint>

class QEL_Basic_Stats;

class QEL_Sample_History {
public:
  // Room for `max_samples`; when it cannot be had there is room for none
  // and errno is ENOMEM.
  explicit QEL_Sample_History(size_t max_samples);
  ~QEL_Sample_History();

  QEL_Sample_History(const QEL_Sample_History &) = delete;
  QEL_Sample_History &operator=(const QEL_Sample_History &) = delete;

  // Records the next sample: 0, or -1 with ENOSPC when the history is full
  // (the sample is dropped).
  int sample(uint64_t value);

  // Logs every sample at LM_DEBUG as "message: index<TAB>value", each value
  // divided by `scale_factor` (a factor of 0 counts as 1).
  void dump_samples(const char *message, uint32_t scale_factor) const;
  // Feeds every sample, in order, into `stats`.
  void collect_basic_stats(QEL_Basic_Stats &stats) const;

  size_t max_samples() const { return max_samples_; }
  size_t sample_count() const { return sample_count_; }
  // The i-th sample; i below sample_count().
  uint64_t get_sample(size_t i) const { return samples_[i]; }

private:
  size_t max_samples_;
  size_t sample_count_ = 0;
  uint64_t *samples_;
};

#endif
