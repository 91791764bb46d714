// Starting and joining 1000 threads through the thread manager against
// std::thread: the manager adds a record from its free list, the adapter's
// hand-over and the exit report to what the system's thread creation costs.
// CPU time of the whole process, so that the threads' own work counts.

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "qel/Thread_Manager.h"
#include "support/Ratio_Report.h"

namespace {

constexpr int threads_per_round = 1000;

extern "C" void *do_nothing(void *) {
  return nullptr;
}

void BM_QEL_thread_manager_spawn_join_1000(benchmark::State &state) {
  QEL_Thread_Manager manager;
  std::vector<QEL_thread_t> ids(threads_per_round);
  for (auto _ : state) {
    for (QEL_thread_t &id : ids)
      if (manager.spawn(do_nothing, nullptr, THR_NEW_LWP | THR_JOINABLE, &id) ==
          -1) {
        state.SkipWithError("spawn failed");
        return;
      }
    for (QEL_thread_t id : ids)
      manager.join(id);
  }
}
BENCHMARK(BM_QEL_thread_manager_spawn_join_1000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->MeasureProcessCPUTime();

void BM_std_thread_spawn_join_1000(benchmark::State &state) {
  std::vector<std::thread> threads;
  threads.reserve(threads_per_round);
  for (auto _ : state) {
    for (int i = 0; i < threads_per_round; ++i)
      threads.emplace_back([] {});
    for (std::thread &thread : threads)
      thread.join();
    threads.clear();
  }
}
BENCHMARK(BM_std_thread_spawn_join_1000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->MeasureProcessCPUTime();

const qel_bench::Pair pairs[] = {
    {"BM_QEL_thread_manager_spawn_join_1000", "BM_std_thread_spawn_join_1000"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "1000 threads");
}
