// The pool allocator over a heap pool against the C library's heap: batches
// of mixed small allocations freed in a scattered order, and binding then
// finding 1000 names against a hash map of the standard library. After the
// usual table it prints our time per operation over the baseline's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel/Local_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Null_Mutex.h"
#include "qel/Thread_Mutex.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short
const int BATCH = 64;
const int NAMES = 1000;

// Sizes between 8 and 200 bytes, and a free order that is not the reverse
// of the allocation order.
struct Pattern {
  Pattern() {
    unsigned x = 12345;
    for (int i = 0; i < BATCH; ++i) {
      x = x * 1103515245 + 12345;
      sizes[i] = 8 + (x >> 16) % 193;
      order[i] = (i * 37) % BATCH;
    }
  }
  size_t sizes[BATCH];
  int order[BATCH];
};
const Pattern pattern;

template <class LOCK> void pool_batch(benchmark::State &state) {
  QEL_Malloc<QEL_Local_Memory_Pool, LOCK> m;
  void *p[BATCH];
  for (auto _ : state) {
    for (int i = 0; i < BATCH; ++i)
      p[i] = m.malloc(pattern.sizes[i]);
    benchmark::DoNotOptimize(p);
    for (int i = 0; i < BATCH; ++i)
      m.free(p[pattern.order[i]]);
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
  m.remove();
}

void BM_QEL_Malloc_Null_Mutex(benchmark::State &state) {
  pool_batch<QEL_Null_Mutex>(state);
}
BENCHMARK(BM_QEL_Malloc_Null_Mutex)->MinTime(min_time);

void BM_QEL_Malloc_Thread_Mutex(benchmark::State &state) {
  pool_batch<QEL_Thread_Mutex>(state);
}
BENCHMARK(BM_QEL_Malloc_Thread_Mutex)->MinTime(min_time);

void BM_malloc_free_batch(benchmark::State &state) {
  void *p[BATCH];
  for (auto _ : state) {
    for (int i = 0; i < BATCH; ++i)
      p[i] = std::malloc(pattern.sizes[i]);
    benchmark::DoNotOptimize(p);
    for (int i = 0; i < BATCH; ++i)
      std::free(p[pattern.order[i]]);
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_malloc_free_batch)->MinTime(min_time);

std::vector<std::string> names() {
  std::vector<std::string> n;
  for (int i = 0; i < NAMES; ++i)
    n.push_back("object-" + std::to_string(i));
  return n;
}

// Binds 1000 names, finds each, unbinds them all.
void BM_QEL_Malloc_bind_find(benchmark::State &state) {
  const std::vector<std::string> n = names();
  QEL_Malloc<QEL_Local_Memory_Pool, QEL_Null_Mutex> m;
  for (auto _ : state) {
    for (const std::string &s : n)
      m.bind(s.c_str(), const_cast<char *>(s.c_str()));
    for (const std::string &s : n) {
      void *p = nullptr;
      m.find(s.c_str(), p);
      benchmark::DoNotOptimize(p);
    }
    for (const std::string &s : n)
      m.unbind(s.c_str());
  }
  m.remove();
}
BENCHMARK(BM_QEL_Malloc_bind_find)->MinTime(min_time);

void BM_unordered_map_bind_find(benchmark::State &state) {
  const std::vector<std::string> n = names();
  for (auto _ : state) {
    std::unordered_map<std::string, void *> table;
    for (const std::string &s : n)
      table.emplace(s, const_cast<char *>(s.c_str()));
    for (const std::string &s : n) {
      void *p = table.find(s)->second;
      benchmark::DoNotOptimize(p);
    }
    for (const std::string &s : n)
      table.erase(s);
  }
}
BENCHMARK(BM_unordered_map_bind_find)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_Malloc_Null_Mutex", "BM_malloc_free_batch"},
    {"BM_QEL_Malloc_Thread_Mutex", "BM_malloc_free_batch"},
    {"BM_QEL_Malloc_bind_find", "BM_unordered_map_bind_find"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "batch of 64 / round of 1000 names");
}
