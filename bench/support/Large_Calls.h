#ifndef QEL_BENCH_LARGE_CALLS_H
#define QEL_BENCH_LARGE_CALLS_H

// Calls that each carry `bytes` both ways, timed with bytes/s and the page
// faults per call. One call goes before the count: what a connection makes
// once (its buffers, the first reply's storage) is no cost per call.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "support/Page_Faults.h"

namespace qel_bench {

template <class Call>
void time_large_calls(benchmark::State &state, size_t bytes, Call call) {
  call();
  const Fault_Counter faults(state);
  for (auto _ : state)
    call();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

} // namespace qel_bench

#endif // QEL_BENCH_LARGE_CALLS_H
