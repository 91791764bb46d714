#ifndef QEL_BENCH_RATIO_REPORT_H
#define QEL_BENCH_RATIO_REPORT_H

// The main() of every benchmark program. It runs the benchmarks as usual,
// then measures each pair (our benchmark and its baseline) again in turns,
// ours and the baseline one after the other with the order swapped each
// round, and prints the median ratio of the rounds with its spread. Taking
// both in the same moments of the machine's life keeps a noisy neighbour
// or a clock change from favouring one side.
//
// A pair naming a benchmark that does not exist is an error (exit status
// 2): a renamed benchmark must not drop out of the report unnoticed.
// --ratio_rounds=N sets the number of rounds (default 5); a
// --benchmark_filter leaves out the pairs whose names it does not match.
//
// The time compared is the CPU time per iteration, or the wall time for
// benchmarks that ask for it (UseRealTime), in nanoseconds.

#include <cstddef>

namespace qel_bench {

struct Pair {
  const char *ours;
  const char *baseline;
};

// `what` names the operation timed ("operation", "malloc/free pair", ...).
// 0, 1 for a bad command line, 2 for a pair that names no benchmark, 3 when
// a pair could not be measured.
int run_with_ratios(int argc, char **argv, const Pair *pairs, size_t count,
                    const char *what);

template <size_t N>
int run_with_ratios(int argc, char **argv, const Pair (&pairs)[N],
                    const char *what = "operation") {
  return run_with_ratios(argc, argv, pairs, N, what);
}

} // namespace qel_bench

#endif
