#ifndef QEL_BENCH_RATIO_REPORT_H
#define QEL_BENCH_RATIO_REPORT_H

// The main() of every benchmark program: runs the benchmarks as usual, then
// prints, for each pair, our CPU time per operation beside the baseline's
// from the same run, as a ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qel_bench {

struct Pair {
  const char *ours;
  const char *baseline;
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

// `what` names the operation timed ("operation", "malloc/free pair", ...).
template <size_t N>
int run_with_ratios(int argc, char **argv, const Pair (&pairs)[N],
                    const char *what = "operation") {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  Recording_Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  int ours_width = 0, baseline_width = 0;
  for (const Pair &p : pairs) {
    ours_width = std::max(ours_width, static_cast<int>(std::strlen(p.ours)));
    baseline_width =
        std::max(baseline_width, static_cast<int>(std::strlen(p.baseline)));
  }
  std::printf("\nours / baseline (CPU time per %s, same run):\n", what);
  for (const Pair &p : pairs) {
    const double ours = reporter.time_of(p.ours);
    const double baseline = reporter.time_of(p.baseline);
    if (ours < 0 || baseline <= 0)
      continue;
    std::printf("  %-*s %8.2f ns  vs  %-*s %8.2f ns  ratio %.2f\n", ours_width,
                p.ours, ours, baseline_width, p.baseline, baseline,
                ours / baseline);
  }
  return 0;
}

} // namespace qel_bench

#endif
