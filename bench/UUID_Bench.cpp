// The cost of a time-based UUID against two ways of getting 16 bytes that
// are merely unique: the kernel's random bytes and two draws of a standard
// Mersenne twister. On one thread and on eight sharing one generator, whose
// lock is then the cost.

#include <benchmark/benchmark.h>

#include <sys/random.h>

#include <cstdint>
#include <random>

#include "qel/UUID_Generator.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short

QEL_Utils::UUID_Generator &generator() {
  static QEL_Utils::UUID_Generator shared;
  return shared;
}

void BM_QEL_generate_UUID(benchmark::State &state, int) {
  QEL_Utils::UUID_Generator &gen = generator();
  QEL_Utils::UUID uuid;
  for (auto _ : state) {
    gen.generate_UUID(uuid);
    benchmark::DoNotOptimize(uuid.time_low());
  }
}

void BM_getrandom_16_bytes(benchmark::State &state, int) {
  uint8_t bytes[16];
  for (auto _ : state) {
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
      state.SkipWithError("getrandom failed");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_mt19937_64_two_draws(benchmark::State &state, int) {
  std::mt19937_64 engine(std::random_device{}());
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine());
    benchmark::DoNotOptimize(engine());
  }
}

#define THREADED(func, name, threads)                                          \
  BENCHMARK_CAPTURE(func, name, threads)                                       \
      ->Threads(threads)                                                       \
      ->UseRealTime()                                                          \
      ->MinTime(min_time)

THREADED(BM_QEL_generate_UUID, 1_thread, 1);
THREADED(BM_QEL_generate_UUID, 8_threads, 8);
THREADED(BM_getrandom_16_bytes, 1_thread, 1);
THREADED(BM_getrandom_16_bytes, 8_threads, 8);
THREADED(BM_mt19937_64_two_draws, 1_thread, 1);
THREADED(BM_mt19937_64_two_draws, 8_threads, 8);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_generate_UUID/1_thread", "BM_getrandom_16_bytes/1_thread"},
    {"BM_QEL_generate_UUID/8_threads", "BM_getrandom_16_bytes/8_threads"},
    {"BM_QEL_generate_UUID/1_thread", "BM_mt19937_64_two_draws/1_thread"},
    {"BM_QEL_generate_UUID/8_threads", "BM_mt19937_64_two_draws/8_threads"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "UUID");
}
