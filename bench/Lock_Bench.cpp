// The cost of the framework's basic locking and counting against the raw
// primitives underneath, measured side by side in one run. After the usual
// table it prints, for each pair, our time per operation over the
// baseline's.

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <atomic>

#include "qel/Atomic_Op.h"
#include "qel/Guard_T.h"
#include "qel/Thread_Mutex.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short

void BM_QEL_Guard_Thread_Mutex(benchmark::State &state) {
  QEL_Thread_Mutex mutex;
  for (auto _ : state) {
    QEL_Guard<QEL_Thread_Mutex> guard(mutex);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QEL_Guard_Thread_Mutex)->MinTime(min_time);

void BM_pthread_mutex_lock_unlock(benchmark::State &state) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  for (auto _ : state) {
    pthread_mutex_lock(&mutex);
    benchmark::ClobberMemory();
    pthread_mutex_unlock(&mutex);
  }
  pthread_mutex_destroy(&mutex);
}
BENCHMARK(BM_pthread_mutex_lock_unlock)->MinTime(min_time);

void BM_QEL_Atomic_Op_long_increment(benchmark::State &state) {
  QEL_Atomic_Op<QEL_Thread_Mutex, long> counter;
  for (auto _ : state)
    benchmark::DoNotOptimize(++counter);
}
BENCHMARK(BM_QEL_Atomic_Op_long_increment)->MinTime(min_time);

void BM_std_atomic_long_fetch_add(benchmark::State &state) {
  std::atomic<long> counter(0);
  for (auto _ : state)
    benchmark::DoNotOptimize(counter.fetch_add(1) + 1);
}
BENCHMARK(BM_std_atomic_long_fetch_add)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_Guard_Thread_Mutex", "BM_pthread_mutex_lock_unlock"},
    {"BM_QEL_Atomic_Op_long_increment", "BM_std_atomic_long_fetch_add"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "operation");
}
