// The cost of sharing a message: duplicate and release of a message block
// (a new message block and one more reference to the shared data block,
// then both given back), with and without a lock on the count, and the
// bare reference count of a locked data block, each against an atomic
// increment/decrement pair. After the usual table it prints, for each
// pair, our time per operation over the baseline's.

#include <benchmark/benchmark.h>

#include <atomic>

#include "qel/Lock_Adapter_T.h"
#include "qel/Message_Block.h"
#include "qel/Thread_Mutex.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short

void duplicate_release(benchmark::State &state, QEL_Lock *lock) {
  QEL_Message_Block block(1024, QEL_Message_Block::MSG_DATA, nullptr, nullptr,
                          nullptr, lock);
  for (auto _ : state) {
    QEL_Message_Block *copy = block.duplicate();
    benchmark::DoNotOptimize(copy);
    copy->release();
  }
}

void BM_QEL_Message_Block_duplicate_release(benchmark::State &state) {
  duplicate_release(state, nullptr);
}
BENCHMARK(BM_QEL_Message_Block_duplicate_release)->MinTime(min_time);

void BM_QEL_Message_Block_duplicate_release_locked(benchmark::State &state) {
  QEL_Lock_Adapter<QEL_Thread_Mutex> lock;
  duplicate_release(state, &lock);
}
BENCHMARK(BM_QEL_Message_Block_duplicate_release_locked)->MinTime(min_time);

void BM_QEL_Data_Block_duplicate_release_locked(benchmark::State &state) {
  QEL_Lock_Adapter<QEL_Thread_Mutex> lock;
  QEL_Message_Block block(1024, QEL_Message_Block::MSG_DATA, nullptr, nullptr,
                          nullptr, &lock);
  QEL_Data_Block *db = block.data_block();
  for (auto _ : state) {
    benchmark::DoNotOptimize(db->duplicate());
    benchmark::DoNotOptimize(db->release());
  }
}
BENCHMARK(BM_QEL_Data_Block_duplicate_release_locked)->MinTime(min_time);

void BM_std_atomic_increment_decrement(benchmark::State &state) {
  std::atomic<int> count(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(count.fetch_add(1) + 1);
    benchmark::DoNotOptimize(count.fetch_sub(1) - 1);
  }
}
BENCHMARK(BM_std_atomic_increment_decrement)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_Message_Block_duplicate_release",
     "BM_std_atomic_increment_decrement"},
    {"BM_QEL_Message_Block_duplicate_release_locked",
     "BM_std_atomic_increment_decrement"},
    {"BM_QEL_Data_Block_duplicate_release_locked",
     "BM_std_atomic_increment_decrement"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "duplicate/release pair");
}
