// The cost of the framework's basic locking and counting against the raw
// primitives underneath, measured side by side in one run. After the usual
// table it prints, for each pair, our time per operation over the
// baseline's.

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "qel/Atomic_Op.h"
#include "qel/Guard_T.h"
#include "qel/Thread_Mutex.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short

void BM_QEL_Guard_Thread_Mutex(benchmark::State &state) {
  QEL_Thread_Mutex mutex;
  for (auto _ : state) {
    QEL_Guard<QEL_Thread_Mutex> guard(mutex);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QEL_Guard_Thread_Mutex)->MinTime(min_time);

void BM_pthread_mutex_lock_unlock(benchmark::State &state) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  for (auto _ : state) {
    pthread_mutex_lock(&mutex);
    benchmark::ClobberMemory();
    pthread_mutex_unlock(&mutex);
  }
  pthread_mutex_destroy(&mutex);
}
BENCHMARK(BM_pthread_mutex_lock_unlock)->MinTime(min_time);

void BM_QEL_Atomic_Op_long_increment(benchmark::State &state) {
  QEL_Atomic_Op<QEL_Thread_Mutex, long> counter;
  for (auto _ : state)
    benchmark::DoNotOptimize(++counter);
}
BENCHMARK(BM_QEL_Atomic_Op_long_increment)->MinTime(min_time);

void BM_std_atomic_long_fetch_add(benchmark::State &state) {
  std::atomic<long> counter(0);
  for (auto _ : state)
    benchmark::DoNotOptimize(counter.fetch_add(1) + 1);
}
BENCHMARK(BM_std_atomic_long_fetch_add)->MinTime(min_time);

struct Pair {
  const char *ours;
  const char *baseline;
};

const Pair pairs[] = {
    {"BM_QEL_Guard_Thread_Mutex", "BM_pthread_mutex_lock_unlock"},
    {"BM_QEL_Atomic_Op_long_increment", "BM_std_atomic_long_fetch_add"},
};

// Prints as usual and keeps each benchmark's CPU time per iteration
// (averaged over repetitions) for the summary.
class Recording_Reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred)
        continue;
      Sum &s = sums_[run.run_name.function_name];
      s.total += run.GetAdjustedCPUTime();
      ++s.runs;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // CPU time per iteration in the reporter's unit, or < 0 when not run.
  double time_of(const std::string &name) const {
    auto it = sums_.find(name);
    return it == sums_.end() ? -1.0 : it->second.total / it->second.runs;
  }

private:
  struct Sum {
    double total = 0;
    int runs = 0;
  };
  std::map<std::string, Sum> sums_;
};

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  Recording_Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nours / baseline (CPU time per operation, same run):\n");
  for (const Pair &p : pairs) {
    double ours = reporter.time_of(p.ours);
    double baseline = reporter.time_of(p.baseline);
    if (ours < 0 || baseline <= 0)
      continue;
    std::printf("  %-34s %8.2f ns  vs  %-30s %8.2f ns  ratio %.2f\n", p.ours,
                ours, p.baseline, baseline, ours / baseline);
  }
  return 0;
}
