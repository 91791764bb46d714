#ifndef QEL_BENCH_PROGRAM_TIMING_H
#define QEL_BENCH_PROGRAM_TIMING_H

// Times each iteration by a program of its own (omniORB's side of a pair,
// which cannot share a process with our CORBA symbols): the program runs
// its batch and prints the nanoseconds to count, read by `format` (one
// "%lld" conversion) from the start of its output.

#include <benchmark/benchmark.h>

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

} // namespace qel_bench

#endif // QEL_BENCH_PROGRAM_TIMING_H
