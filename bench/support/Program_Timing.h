#ifndef QEL_BENCH_PROGRAM_TIMING_H
#define QEL_BENCH_PROGRAM_TIMING_H

// Times each iteration by a program of its own (omniORB's side of a pair,
// which cannot share a process with our CORBA symbols): the program runs
// its batch and prints the nanoseconds to count, read by `format` (one
// "%lld" conversion) from the start of its output. Or the program prints
// a label, the bytes per second of its calls and its own page faults per
// call: the time of one call of that many bytes is the iteration's time.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qel_bench {

inline void time_by_program(benchmark::State &state, const std::string &command,
                            const char *format = "%lld") {
  for (auto _ : state) {
    FILE *const child = ::popen(command.c_str(), "r");
    long long nanoseconds = -1;
    const bool read =
        child != nullptr && std::fscanf(child, format, &nanoseconds) == 1;
    const bool ended_well = child != nullptr && ::pclose(child) == 0;
    if (!read || !ended_well) {
      state.SkipWithError("the omniORB program did not run");
      return;
    }
    state.SetIterationTime(static_cast<double>(nanoseconds) / 1e9);
  }
}

inline void time_by_program_rate(benchmark::State &state,
                                 const std::string &command,
                                 const std::string &label, size_t bytes) {
  const std::string format = label + " %lf %lf";
  double faults = 0;
  for (auto _ : state) {
    FILE *const child = ::popen(command.c_str(), "r");
    double per_second = 0;
    const bool read =
        child != nullptr &&
        std::fscanf(child, format.c_str(), &per_second, &faults) == 2;
    const bool ended_well = child != nullptr && ::pclose(child) == 0;
    if (!read || !ended_well || per_second <= 0) {
      state.SkipWithError("the omniORB program did not report");
      return;
    }
    state.SetIterationTime(static_cast<double>(bytes) / per_second);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["faults_per_call"] = faults;
}

} // namespace qel_bench

#endif // QEL_BENCH_PROGRAM_TIMING_H
