// The pool allocator over a heap pool against the C library's heap: batches
// of mixed small allocations freed in a scattered order, and binding then
// finding 1000 names against a hash map of the standard library. After the
// usual table it prints our time per operation over the baseline's.
//
// Then the cost of an allocation or a free over a long free list (24,000
// holes of 48 octets) that the allocator indexes, as it is, just after
// memory for the index was refused once, and once the list has changed
// twice as many times as it holds since: the index is back by then, and
// the cost with it.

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
#include "support/Failing_Nothrow_New.h"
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

// A heap pool whose free list holds `holes` blocks of 48 octets between
// blocks in use, with as many blocks in reserve to free later.
class Holed_Pool {
public:
  explicit Holed_Pool(int holes) {
    for (int i = 0; i < 4 * holes; ++i)
      blocks_.push_back(m_.malloc(48));
    for (int i = 0; i < holes; ++i)
      m_.free(blocks_[2 * i + 1]);
    next_reserve_ = 2 * holes + 1;
  }
  ~Holed_Pool() { m_.remove(); }
  Holed_Pool(const Holed_Pool &) = delete;
  Holed_Pool &operator=(const Holed_Pool &) = delete;

  // Frees reserve blocks (new holes) until the index asks for memory,
  // which is refused.
  bool refuse_index_once() {
    qel_test::fail_after(0);
    while (qel_test::nothrow_allocations_left == 0 &&
           next_reserve_ < blocks_.size()) {
      m_.free(blocks_[next_reserve_]);
      next_reserve_ += 2;
    }
    const bool refused = qel_test::nothrow_allocations_left == -1;
    qel_test::fail_after(-1);
    return refused && !m_.free_list_indexed();
  }
  // A batch of allocations that fill holes, freed in a scattered order:
  // the list is as long as before.
  void batch() {
    void *p[BATCH];
    for (int i = 0; i < BATCH; ++i)
      p[i] = m_.malloc(48);
    benchmark::DoNotOptimize(p);
    for (int i = 0; i < BATCH; ++i)
      m_.free(p[pattern.order[i]]);
  }
  bool indexed() const { return m_.free_list_indexed(); }

private:
  QEL_Malloc<QEL_Local_Memory_Pool, QEL_Null_Mutex> m_;
  std::vector<void *> blocks_;
  size_t next_reserve_ = 0;
};

const int HOLES = 24000;

enum Phase { unrefused, just_refused, index_back };

void long_list(benchmark::State &state, Phase phase) {
  Holed_Pool pool(HOLES);
  if (phase != unrefused && !pool.refuse_index_once()) {
    state.SkipWithError("the index was not refused");
    return;
  }
  if (phase == index_back)
    for (int i = 0; i < 2 * HOLES / (2 * BATCH) + 1; ++i)
      pool.batch();
  const bool indexed_before = pool.indexed();
  for (auto _ : state)
    pool.batch();
  state.SetItemsProcessed(state.iterations() * 2 * BATCH);
  state.counters["indexed"] = indexed_before && pool.indexed();
}

// A fixed count of batches, fewer changes than the list holds: a retry of
// the index does not come in the middle of a figure.
void BM_Long_List_Unrefused(benchmark::State &state) {
  long_list(state, unrefused);
}
BENCHMARK(BM_Long_List_Unrefused)->Iterations(100);

void BM_Long_List_Just_Refused(benchmark::State &state) {
  long_list(state, just_refused);
}
BENCHMARK(BM_Long_List_Just_Refused)->Iterations(100);

void BM_Long_List_Index_Back(benchmark::State &state) {
  long_list(state, index_back);
}
BENCHMARK(BM_Long_List_Index_Back)->Iterations(100);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_Malloc_Null_Mutex", "BM_malloc_free_batch"},
    {"BM_QEL_Malloc_Thread_Mutex", "BM_malloc_free_batch"},
    {"BM_QEL_Malloc_bind_find", "BM_unordered_map_bind_find"},
    {"BM_Long_List_Index_Back", "BM_Long_List_Unrefused"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "batch of 64 / round of 1000 names");
}
