#ifndef QEL_BENCH_PAGE_FAULTS_H
#define QEL_BENCH_PAGE_FAULTS_H

// Page faults of the whole process, for a "faults per call" counter: on a
// virtual machine each costs more than copying a page, so memory taken
// fresh from the kernel per message shows here before it shows in time.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace qel_bench {

inline long page_faults() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0)
    return 0;
  return usage.ru_minflt + usage.ru_majflt;
}

// Counts the faults from its making to the end of the benchmark's loop.
class Fault_Counter {
public:
  explicit Fault_Counter(benchmark::State &state)
      : state_(state), start_(page_faults()) {}
  ~Fault_Counter() {
    if (state_.iterations() != 0)
      state_.counters["faults_per_call"] =
          static_cast<double>(page_faults() - start_) /
          static_cast<double>(state_.iterations());
  }
  Fault_Counter(const Fault_Counter &) = delete;
  Fault_Counter &operator=(const Fault_Counter &) = delete;

private:
  benchmark::State &state_;
  const long start_;
};

} // namespace qel_bench

#endif
