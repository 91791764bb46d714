#ifndef QEL_BENCH_BATCH_MEDIAN_H
#define QEL_BENCH_BATCH_MEDIAN_H

// The per-call time of a batch as omniORB's client reports its own: each
// of times.size() calls of `call` timed apart, and the median taken.

#include <algorithm>
#include <chrono>
#include <vector>

namespace qel_bench {

// The median call of the batch, in seconds.
template <class Call>
double batch_median_seconds(std::vector<long long> &times, Call call) {
  typedef std::chrono::steady_clock Clock;
  for (long long &t : times) {
    const Clock::time_point start = Clock::now();
    call();
    t = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() -
                                                             start)
            .count();
  }
  std::sort(times.begin(), times.end());
  return static_cast<double>(times[times.size() / 2]) / 1e9;
}

} // namespace qel_bench

#endif // QEL_BENCH_BATCH_MEDIAN_H
