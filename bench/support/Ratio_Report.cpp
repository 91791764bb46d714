// The report's code, compiled once for all the benchmark programs (its
// filter matching alone, std::regex, took most of each program's compile
// time when it lived in the header).

#include "support/Ratio_Report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace qel_bench {
namespace {

// Keeps each benchmark's time per iteration in nanoseconds, averaged over
// the repetitions of one run; prints nothing.
class Time_Recorder : public benchmark::BenchmarkReporter {
public:
  bool ReportContext(const Context &) override { return true; }
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration)
        continue;
      Sum &s = sums_[run.run_name.function_name];
      if (run.error_occurred) {
        s.error = run.error_message;
        continue;
      }
      s.total += nanoseconds(run);
      ++s.runs;
    }
  }

  // The time of the last run of `name`; < 0 when it failed or did not run,
  // with the reason in `why`.
  double take(const std::string &name, std::string &why) {
    auto it = sums_.find(name);
    if (it == sums_.end() || it->second.runs == 0) {
      why = it == sums_.end() ? "did not run" : it->second.error;
      sums_.erase(name);
      return -1.0;
    }
    const double t = it->second.total / it->second.runs;
    sums_.erase(it);
    return t;
  }

private:
  struct Sum {
    double total = 0;
    int runs = 0;
    std::string error;
  };

  static double nanoseconds(const Run &run) {
    const double t = run.run_name.time_type.empty() ? run.GetAdjustedCPUTime()
                                                    : run.GetAdjustedRealTime();
    switch (run.time_unit) {
    case benchmark::kSecond:
      return t * 1e9;
    case benchmark::kMillisecond:
      return t * 1e6;
    case benchmark::kMicrosecond:
      return t * 1e3;
    case benchmark::kNanosecond:
      break;
    }
    return t;
  }

  std::map<std::string, Sum> sums_;
};

// Counts the benchmarks a filter selects without running any.
class Refusing_Reporter : public benchmark::BenchmarkReporter {
public:
  bool ReportContext(const Context &) override { return false; }
  void ReportRuns(const std::vector<Run> &) override {}
};

// The filter that selects exactly the benchmark `name` (its full name adds
// "/min_time:..." and the like after the function name).
std::string exactly(const std::string &name) {
  std::string filter = "^";
  for (char c : name) {
    if (std::strchr(".^$|()[]{}*+?\\", c) != nullptr)
      filter += '\\';
    filter += c;
  }
  return filter + "(/|$)";
}

bool exists(const char *name) {
  Refusing_Reporter refuse;
  return benchmark::RunSpecifiedBenchmarks(&refuse, exactly(name)) > 0;
}

// Whether the command line's --benchmark_filter selects `name`.
bool selected(const char *name) {
  const std::string filter = benchmark::GetBenchmarkFilter();
  if (filter.empty() || filter == "." || filter == "all")
    return true;
  const bool negative = filter[0] == '-';
  const bool found =
      std::regex_search(name, std::regex(negative ? filter.substr(1) : filter));
  return found != negative;
}

// Takes --ratio_rounds=N out of the arguments; `rounds` keeps its value
// when the option is absent. False for a value that is not a count.
bool take_rounds(int &argc, char **argv, int &rounds) {
  static const char option[] = "--ratio_rounds=";
  int kept = 1;
  bool good = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], option, sizeof option - 1) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    char *end = nullptr;
    const long n = std::strtol(argv[i] + sizeof option - 1, &end, 10);
    good = good && *end == '\0' && n >= 1 && n <= 1000;
    if (good)
      rounds = static_cast<int>(n);
  }
  argc = kept;
  argv[argc] = nullptr;
  return good;
}

struct Ratio_Summary {
  double ours = 0;     // median time, ns
  double baseline = 0; // median time, ns
  double median = 0, low = 0, high = 0;
};

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `pair` `rounds` times in turns; false (reason in `why`) when a run
// failed.
bool measure(const Pair &pair, int rounds, Ratio_Summary &summary,
             std::string &why) {
  Time_Recorder recorder;
  std::vector<double> ours, baseline, ratios;
  for (int round = 0; round < rounds; ++round) {
    const char *first = round % 2 == 0 ? pair.ours : pair.baseline;
    const char *second = round % 2 == 0 ? pair.baseline : pair.ours;
    benchmark::RunSpecifiedBenchmarks(&recorder, exactly(first));
    benchmark::RunSpecifiedBenchmarks(&recorder, exactly(second));
    const double o = recorder.take(pair.ours, why);
    if (o < 0)
      return false;
    const double b = recorder.take(pair.baseline, why);
    if (b <= 0) {
      if (b == 0)
        why = "the baseline took no time";
      return false;
    }
    ours.push_back(o);
    baseline.push_back(b);
    ratios.push_back(o / b);
  }
  summary.ours = median_of(ours);
  summary.baseline = median_of(baseline);
  summary.median = median_of(ratios);
  summary.low = *std::min_element(ratios.begin(), ratios.end());
  summary.high = *std::max_element(ratios.begin(), ratios.end());
  return true;
}

int name_width(const char *const *names, size_t count) {
  size_t width = 0;
  for (size_t i = 0; i < count; ++i)
    width = std::max(width, std::strlen(names[i]));
  return static_cast<int>(width);
}

} // namespace

int run_with_ratios(int argc, char **argv, const Pair *pairs, size_t count,
                    const char *what) {
  int rounds = 5;
  if (!take_rounds(argc, argv, rounds)) {
    std::fprintf(stderr, "--ratio_rounds takes a count from 1 to 1000\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;

  int unknown = 0;
  for (const Pair *p = pairs; p != pairs + count; ++p)
    for (const char *name : {p->ours, p->baseline})
      if (!exists(name)) {
        std::fprintf(stderr, "ratio pair %s / %s: no benchmark is named %s\n",
                     p->ours, p->baseline, name);
        ++unknown;
      }
  if (unknown != 0) {
    benchmark::Shutdown();
    return 2;
  }

  benchmark::RunSpecifiedBenchmarks();

  std::vector<const char *> ours_names, baseline_names;
  for (size_t i = 0; i < count; ++i) {
    ours_names.push_back(pairs[i].ours);
    baseline_names.push_back(pairs[i].baseline);
  }
  const int ours_width = name_width(ours_names.data(), count);
  const int baseline_width = name_width(baseline_names.data(), count);
  std::printf("\nours / baseline, time per %s: median of %d rounds taken in "
              "turns (lowest..highest ratio)\n",
              what, rounds);
  int failed = 0;
  for (size_t i = 0; i < count; ++i) {
    const Pair &p = pairs[i];
    if (!selected(p.ours) || !selected(p.baseline)) {
      std::printf("  %-*s left out by --benchmark_filter\n", ours_width,
                  p.ours);
      continue;
    }
    Ratio_Summary s;
    std::string why;
    if (!measure(p, rounds, s, why)) {
      std::printf("  %-*s failed: %s\n", ours_width, p.ours, why.c_str());
      ++failed;
      continue;
    }
    std::printf(
        "  %-*s %10.2f ns  vs  %-*s %10.2f ns  ratio %.2f (%.2f..%.2f)\n",
        ours_width, p.ours, s.ours, baseline_width, p.baseline, s.baseline,
        s.median, s.low, s.high);
    std::fflush(stdout);
  }
  benchmark::Shutdown();
  return failed != 0 ? 3 : 0;
}

} // namespace qel_bench
