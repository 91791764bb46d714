/*
 * Stores samples in an array allocated once by the constructor, so recording one is a bounds check
 * and a store. Slots below sample_count_ are filled; the rest are uninitialised.
 */
#include "qel/Sample_History.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "qel/Basic_Stats.h"
#include "qel/Log_Macros.h"

namespace {

// Null for a count whose size in bytes does not fit in size_t.
uint64_t *allocate(size_t count) {
  if (count > SIZE_MAX / sizeof(uint64_t))
    return nullptr;
  return new (std::nothrow) uint64_t[count];
}

} // namespace

QEL_Sample_History::QEL_Sample_History(size_t max_samples)
    : max_samples_(max_samples), samples_(allocate(max_samples)) {
  if (samples_ == nullptr) {
    // With a capacity of 0, sample() fails with ENOSPC before it could write through the null
    // array.
    max_samples_ = 0;
    errno = ENOMEM;
  }
}

QEL_Sample_History::~QEL_Sample_History() {
  delete[] samples_;
}

int QEL_Sample_History::sample(uint64_t value) {
  if (sample_count_ >= max_samples_) {
    errno = ENOSPC;
    return -1;
  }
  samples_[sample_count_++] = value;
  return 0;
}

void QEL_Sample_History::dump_samples(const char *message,
                                      uint32_t scale_factor) const {
  // Integer division drops the remainder: 1999 with a factor of 1000 is logged as 1.
  const uint64_t scale = scale_factor == 0 ? 1 : scale_factor;
  for (size_t i = 0; i < sample_count_; ++i)
    QELIB_LOG(LM_DEBUG, "%s: %u\t%Q\n", message, static_cast<unsigned int>(i),
              samples_[i] / scale);
}

void QEL_Sample_History::collect_basic_stats(QEL_Basic_Stats &stats) const {
  for (size_t i = 0; i < sample_count_; ++i)
    stats.sample(samples_[i]);
}
