// The cost of a malloc/free pair from a cached allocator against the same
// pair from the C library's heap, measured side by side in one run. After
// the usual table it prints, for each pair, our time per operation over the
// baseline's.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "qel/Cached_Allocator_T.h"
#include "qel/Null_Mutex.h"
#include "qel/Thread_Mutex.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short

// A timer node's worth of bytes.
struct Item {
  char bytes[48];
};

template <class LOCK> void cached_pair(benchmark::State &state) {
  QEL_Cached_Allocator<Item, LOCK> allocator(1024);
  for (auto _ : state) {
    void *p = allocator.malloc(sizeof(Item));
    benchmark::DoNotOptimize(p);
    allocator.free(p);
  }
}

void BM_QEL_Cached_Allocator_Null_Mutex(benchmark::State &state) {
  cached_pair<QEL_Null_Mutex>(state);
}
BENCHMARK(BM_QEL_Cached_Allocator_Null_Mutex)->MinTime(min_time);

void BM_QEL_Cached_Allocator_Thread_Mutex(benchmark::State &state) {
  cached_pair<QEL_Thread_Mutex>(state);
}
BENCHMARK(BM_QEL_Cached_Allocator_Thread_Mutex)->MinTime(min_time);

void BM_malloc_free(benchmark::State &state) {
  for (auto _ : state) {
    void *p = std::malloc(sizeof(Item));
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_malloc_free)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_Cached_Allocator_Null_Mutex", "BM_malloc_free"},
    {"BM_QEL_Cached_Allocator_Thread_Mutex", "BM_malloc_free"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "malloc/free pair");
}
