#ifndef QEL_BENCH_LARGE_CALLS_H
#define QEL_BENCH_LARGE_CALLS_H

// Calls that each carry `bytes` both ways, timed with bytes/s and the page
// faults per call, the server's too when its process is given. Two calls
// go before the count: what a connection makes once (its buffers, the
// first reply's storage) is no cost per call, and neither is the heap's
// growth to calls of that size (glibc serves the first large block of a
// size from pages mapped for it, the next from its heap, which then keeps
// them).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "support/Page_Faults.h"

namespace qel_bench {

template <class Call>
void time_large_calls(benchmark::State &state, size_t bytes, Call call,
                      pid_t server = -1) {
  call();
  call();
  const Fault_Counter faults(state, server);
  for (auto _ : state)
    call();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

} // namespace qel_bench

#endif // QEL_BENCH_LARGE_CALLS_H
