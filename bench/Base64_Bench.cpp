// Base64 of 1 MiB both ways against copying the same bytes with memcpy:
// how many copies' worth of time the codec takes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "qel/Base64.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short
const size_t MIB = 1 << 20;

const std::vector<unsigned char> &bytes() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(MIB);
    for (size_t i = 0; i < d.size(); ++i)
      d[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    return d;
  }();
  return data;
}

// The chunked text of bytes().
const std::vector<unsigned char> &text() {
  static const std::vector<unsigned char> data = [] {
    size_t n = 0;
    std::unique_ptr<unsigned char[]> t(
        QEL_Base64::encode(bytes().data(), bytes().size(), &n));
    return std::vector<unsigned char>(t.get(), t.get() + n + 1);
  }();
  return data;
}

void BM_QEL_Base64_encode_1MiB(benchmark::State &state) {
  for (auto _ : state) {
    size_t n = 0;
    std::unique_ptr<unsigned char[]> out(
        QEL_Base64::encode(bytes().data(), bytes().size(), &n));
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(state.iterations() * MIB);
}
BENCHMARK(BM_QEL_Base64_encode_1MiB)->MinTime(min_time);

void BM_QEL_Base64_decode_1MiB(benchmark::State &state) {
  const unsigned char *in = text().data();
  for (auto _ : state) {
    size_t n = 0;
    std::unique_ptr<unsigned char[]> out(QEL_Base64::decode(in, &n));
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(state.iterations() * MIB);
}
BENCHMARK(BM_QEL_Base64_decode_1MiB)->MinTime(min_time);

// A fresh buffer each round, as the codec makes one.
void BM_memcpy_1MiB(benchmark::State &state) {
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[MIB]);
    std::memcpy(out.get(), bytes().data(), MIB);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(state.iterations() * MIB);
}
BENCHMARK(BM_memcpy_1MiB)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_Base64_encode_1MiB", "BM_memcpy_1MiB"},
    {"BM_QEL_Base64_decode_1MiB", "BM_memcpy_1MiB"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "MiB");
}
