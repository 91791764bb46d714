// The cost of CDR marshalling against the raw memory operations it stands
// for, measured side by side in one run:
// - 8 MB of long arrays (one array, and 1 KB arrays) against memcpy of the
//   same 8 MB: arrays should reach at least 70% of memcpy's bandwidth, a
//   ratio of at most 1.43 below;
// - 8 MB of octet sequences in 64 KB blocks, which are chained in by
//   reference: far below memcpy; the per-block runs show that the cost of
//   a chained block does not grow with its size, unlike a copy;
// - single write_4 calls against a plain store loop;
// - a struct of mixed members against packing it by hand;
// - demarshalling big-endian longs (byte swap) against a plain byte-swap
//   loop.
// After the usual table it prints, for each pair, our time per operation
// over the baseline's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qel/InputCDR.h"
#include "qel/Message_Block.h"
#include "qel/OutputCDR.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short

const size_t total_bytes = 8 << 20;
const size_t total_longs = total_bytes / 4;

const std::vector<QEL_CDR::Long> &longs() {
  static const std::vector<QEL_CDR::Long> v = [] {
    std::vector<QEL_CDR::Long> x(total_longs);
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = static_cast<QEL_CDR::Long>(i * 2654435761u);
    return x;
  }();
  return v;
}

// A stream whose first block holds `size` octets, so that the runs measure
// marshalling, not growth.
std::unique_ptr<QEL_OutputCDR> stream(size_t size) {
  return std::unique_ptr<QEL_OutputCDR>(new QEL_OutputCDR(size));
}

void BM_memcpy_8MB(benchmark::State &state) {
  const char *src = reinterpret_cast<const char *>(longs().data());
  std::vector<char> dst(total_bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src, total_bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{total_bytes});
}
BENCHMARK(BM_memcpy_8MB)->MinTime(min_time);

void BM_OutputCDR_long_array_8MB(benchmark::State &state) {
  std::unique_ptr<QEL_OutputCDR> out = stream(total_bytes);
  bool ok = true;
  for (auto _ : state) {
    out->reset();
    ok = out->write_long_array(longs().data(), total_longs) && ok;
    benchmark::DoNotOptimize(out->current()->wr_ptr());
    benchmark::ClobberMemory();
  }
  if (!ok || out->current() != out->begin())
    state.SkipWithError("the array did not go into the first block");
  state.SetBytesProcessed(state.iterations() * int64_t{total_bytes});
}
BENCHMARK(BM_OutputCDR_long_array_8MB)->MinTime(min_time);

void BM_OutputCDR_long_arrays_1KB_8MB(benchmark::State &state) {
  const size_t per_array = 256;
  std::unique_ptr<QEL_OutputCDR> out = stream(total_bytes);
  const QEL_CDR::Long *const data = longs().data();
  bool ok = true;
  for (auto _ : state) {
    out->reset();
    for (size_t i = 0; i < total_longs; i += per_array)
      ok = out->write_long_array(data + i, per_array) && ok;
    benchmark::DoNotOptimize(out->current()->wr_ptr());
    benchmark::ClobberMemory();
  }
  if (!ok || out->current() != out->begin())
    state.SkipWithError("the arrays did not go into the first block");
  state.SetBytesProcessed(state.iterations() * int64_t{total_bytes});
}
BENCHMARK(BM_OutputCDR_long_arrays_1KB_8MB)->MinTime(min_time);

// Message blocks of `size` octets holding the first `count` * `size`
// octets of the longs.
std::vector<std::unique_ptr<QEL_Message_Block>> octet_blocks(size_t size,
                                                             size_t count) {
  std::vector<std::unique_ptr<QEL_Message_Block>> blocks;
  const char *src = reinterpret_cast<const char *>(longs().data());
  for (size_t i = 0; i < count; ++i) {
    blocks.emplace_back(new QEL_Message_Block(size));
    blocks.back()->copy(src + (i * size) % total_bytes, size);
  }
  return blocks;
}

// Each block as a sequence<octet>: its count, then its octets.
bool write_sequences(
    QEL_OutputCDR &out,
    const std::vector<std::unique_ptr<QEL_Message_Block>> &blocks) {
  for (const std::unique_ptr<QEL_Message_Block> &mb : blocks) {
    if (!out.write_ulong(static_cast<QEL_CDR::ULong>(mb->length())) ||
        !out.write_octet_array_mb(mb.get()))
      return false;
  }
  return out.good_bit();
}

void BM_OutputCDR_octet_sequences_64KB_8MB(benchmark::State &state) {
  const size_t block = 64 << 10;
  const auto blocks = octet_blocks(block, total_bytes / block);
  QEL_OutputCDR out;
  for (auto _ : state) {
    out.reset();
    write_sequences(out, blocks);
    benchmark::DoNotOptimize(out.current());
  }
  if (!out.good_bit())
    state.SkipWithError("write failed");
  state.SetBytesProcessed(state.iterations() * int64_t{total_bytes});
}
BENCHMARK(BM_OutputCDR_octet_sequences_64KB_8MB)->MinTime(min_time);

// One chained block per iteration, for several block sizes: the time per
// block stays flat.
void BM_OutputCDR_octet_sequence_per_block(benchmark::State &state) {
  const auto blocks = octet_blocks(static_cast<size_t>(state.range(0)), 1);
  QEL_OutputCDR out;
  for (auto _ : state) {
    out.reset();
    write_sequences(out, blocks);
    benchmark::DoNotOptimize(out.current());
  }
  if (!out.good_bit() || out.current() == out.begin())
    state.SkipWithError("the block was not chained");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutputCDR_octet_sequence_per_block)
    ->Arg(4 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->MinTime(min_time);

void BM_memcpy_per_block(benchmark::State &state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const char *src = reinterpret_cast<const char *>(longs().data());
  std::vector<char> dst(size);
  for (auto _ : state) {
    std::memcpy(dst.data(), src, size);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_memcpy_per_block)
    ->Arg(4 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->MinTime(min_time);

const size_t writes_per_run = 1024;

void BM_OutputCDR_write_4_x1024(benchmark::State &state) {
  std::unique_ptr<QEL_OutputCDR> out = stream(4 * writes_per_run);
  QEL_CDR::ULong v = 0x12345678;
  bool ok = true;
  for (auto _ : state) {
    out->reset();
    for (size_t i = 0; i < writes_per_run; ++i) {
      const QEL_CDR::ULong x = v + static_cast<QEL_CDR::ULong>(i);
      ok = out->write_4(&x) && ok;
    }
    benchmark::DoNotOptimize(out->current()->wr_ptr());
    benchmark::ClobberMemory();
    ++v;
  }
  if (!ok || out->current() != out->begin())
    state.SkipWithError("the values did not go into the first block");
}
BENCHMARK(BM_OutputCDR_write_4_x1024)->MinTime(min_time);

// One store at a time: the compiler may not merge them into vector
// stores, as it cannot merge separate write_4 calls either.
void BM_plain_store_x1024(benchmark::State &state) {
  std::vector<uint32_t> buf(writes_per_run);
  uint32_t v = 0x12345678;
  for (auto _ : state) {
    uint32_t *p = buf.data();
    benchmark::DoNotOptimize(p);
    for (size_t i = 0; i < writes_per_run; ++i) {
      p[i] = v + static_cast<uint32_t>(i);
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(p);
    ++v;
  }
}
BENCHMARK(BM_plain_store_x1024)->MinTime(min_time);

// struct {octet, ulong, double, string, short, long long, boolean}
struct Mixed {
  QEL_CDR::Octet o;
  QEL_CDR::ULong ul;
  QEL_CDR::Double d;
  const char *name;
  QEL_CDR::Short s;
  QEL_CDR::LongLong ll;
  QEL_CDR::Boolean b;
};
const Mixed mixed = {7, 0xCAFE, 2.5, "CDR benchmark", -3, 1LL << 40, true};
const QEL_CDR::ULong mixed_name_length = 13;
const size_t structs_per_run = 64;

void BM_OutputCDR_mixed_struct_x64(benchmark::State &state) {
  std::unique_ptr<QEL_OutputCDR> out = stream(64 * structs_per_run);
  bool ok = true;
  for (auto _ : state) {
    out->reset();
    for (size_t i = 0; i < structs_per_run; ++i) {
      ok = out->write_octet(mixed.o) && out->write_ulong(mixed.ul) &&
           out->write_double(mixed.d) &&
           out->write_string(mixed_name_length, mixed.name) &&
           out->write_short(mixed.s) && out->write_longlong(mixed.ll) &&
           out->write_boolean(mixed.b) && ok;
    }
    benchmark::DoNotOptimize(out->current()->wr_ptr());
    benchmark::ClobberMemory();
  }
  if (!ok || out->current() != out->begin())
    state.SkipWithError("the structs did not go into the first block");
}
BENCHMARK(BM_OutputCDR_mixed_struct_x64)->MinTime(min_time);

// The least any marshaller does: align, copy, advance.
inline size_t put(char *buf, size_t pos, const void *x, size_t size) {
  pos = (pos + size - 1) & ~(size - 1);
  std::memcpy(buf + pos, x, size);
  return pos + size;
}

void BM_hand_packed_struct_x64(benchmark::State &state) {
  std::vector<char> buf(64 * structs_per_run);
  for (auto _ : state) {
    char *b = buf.data();
    benchmark::DoNotOptimize(b);
    size_t pos = 0;
    for (size_t i = 0; i < structs_per_run; ++i) {
      const QEL_CDR::ULong n = mixed_name_length + 1;
      const QEL_CDR::Octet flag = mixed.b ? 1 : 0;
      pos = put(b, pos, &mixed.o, 1);
      pos = put(b, pos, &mixed.ul, 4);
      pos = put(b, pos, &mixed.d, 8);
      pos = put(b, pos, &n, 4);
      std::memcpy(b + pos, mixed.name, n);
      pos += n;
      pos = put(b, pos, &mixed.s, 2);
      pos = put(b, pos, &mixed.ll, 8);
      pos = put(b, pos, &flag, 1);
    }
    benchmark::DoNotOptimize(pos);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_hand_packed_struct_x64)->MinTime(min_time);

// The longs as a big-endian peer sends them.
const std::vector<uint32_t> &big_endian_longs() {
  static const std::vector<uint32_t> v = [] {
    std::vector<uint32_t> x(total_longs);
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = __builtin_bswap32(static_cast<uint32_t>(longs()[i]));
    return x;
  }();
  return v;
}

void BM_InputCDR_swapped_long_array_8MB(benchmark::State &state) {
  const char *src = reinterpret_cast<const char *>(big_endian_longs().data());
  std::vector<QEL_CDR::Long> dst(total_longs);
  for (auto _ : state) {
    QEL_InputCDR in(src, total_bytes, QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
    if (!in.read_long_array(dst.data(), total_longs))
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  if (dst[1] != longs()[1])
    state.SkipWithError("wrong value");
  state.SetBytesProcessed(state.iterations() * int64_t{total_bytes});
}
BENCHMARK(BM_InputCDR_swapped_long_array_8MB)->MinTime(min_time);

void BM_plain_byte_swap_8MB(benchmark::State &state) {
  const uint32_t *src = big_endian_longs().data();
  std::vector<uint32_t> dst(total_longs);
  for (auto _ : state) {
    uint32_t *d = dst.data();
    benchmark::DoNotOptimize(d);
    for (size_t i = 0; i < total_longs; ++i)
      d[i] = __builtin_bswap32(src[i]);
    benchmark::DoNotOptimize(d);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{total_bytes});
}
BENCHMARK(BM_plain_byte_swap_8MB)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_OutputCDR_long_array_8MB", "BM_memcpy_8MB"},
    {"BM_OutputCDR_long_arrays_1KB_8MB", "BM_memcpy_8MB"},
    {"BM_OutputCDR_octet_sequences_64KB_8MB", "BM_memcpy_8MB"},
    {"BM_OutputCDR_write_4_x1024", "BM_plain_store_x1024"},
    {"BM_OutputCDR_mixed_struct_x64", "BM_hand_packed_struct_x64"},
    {"BM_InputCDR_swapped_long_array_8MB", "BM_plain_byte_swap_8MB"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "run");
}
