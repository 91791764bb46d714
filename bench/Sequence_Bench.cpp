// Demarshalling sequences through the broker's input stream, each beside a
// raw baseline from the same run:
// - a 64 KiB octet sequence read zero-copy (the stream belongs to an ORB
//   core, so the sequence keeps the stream's block) against memcpy of the
//   same 64 KiB; the copying read (a stream without an ORB core) is shown
//   against the same memcpy;
// - a sequence of 10^5 longs read in host byte order against a plain loop
//   copying the same words into an array made beforehand, and read from the
//   other byte order against a plain loop swapping them (our figure also
//   pays for the stream and the sequence's allocation).
// After the usual table it prints our time over the baseline's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qel/Message_Block.h"
#include "qel/Service_Gestalt.h"
#include "zot/sequences/Basic_Sequences.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/ORB_Core.h"
#include "zot/cdr/OutputCDR.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3;
const size_t octet_count = 64 * 1024;
const size_t long_count = 100000;

// The encoded sequence in one block of its own (a data block freed by its
// last reference, as received data is).
struct Encoded {
  explicit Encoded(const std::vector<char> &bytes) : block(bytes.size() + 8) {
    QEL_CDR::mb_align(&block);
    block.copy(bytes.data(), bytes.size());
  }
  QEL_Message_Block block;
};

std::vector<char> bytes_of(const ZOT_OutputCDR &out) {
  std::vector<char> bytes;
  for (const QEL_Message_Block *mb = out.begin(); mb; mb = mb->cont())
    bytes.insert(bytes.end(), mb->rd_ptr(), mb->rd_ptr() + mb->length());
  return bytes;
}

const Encoded &octets() {
  static const Encoded encoded = [] {
    CORBA::OctetSeq seq;
    seq.length(octet_count);
    for (size_t i = 0; i < octet_count; ++i)
      seq[static_cast<CORBA::ULong>(i)] = static_cast<CORBA::Octet>(i);
    ZOT_OutputCDR out;
    if (!(out << seq))
      std::abort(); // no data to measure with
    return Encoded(bytes_of(out));
  }();
  return encoded;
}

// The longs as written in host order, and the same stream with every
// value swapped (what a peer of the other byte order sends).
const Encoded &longs(bool swapped) {
  static const Encoded host = [] {
    CORBA::LongSeq seq;
    seq.length(long_count);
    for (size_t i = 0; i < long_count; ++i)
      seq[static_cast<CORBA::ULong>(i)] =
          static_cast<CORBA::Long>(i * 2654435761u);
    ZOT_OutputCDR out;
    if (!(out << seq))
      std::abort(); // no data to measure with
    return Encoded(bytes_of(out));
  }();
  static const Encoded other = [] {
    const char *src = host.block.rd_ptr();
    std::vector<char> bytes;
    for (size_t i = 0; i < host.block.length(); i += 4)
      bytes.insert(bytes.end(), {src[i + 3], src[i + 2], src[i + 1], src[i]});
    return Encoded(bytes);
  }();
  return swapped ? other : host;
}

ZOT_ORB_Core &core() {
  static ZOT_ORB_Core c("bench", new QEL_Service_Gestalt);
  return c;
}

// A stream over the encoded block's data block (one more reference).
ZOT_InputCDR stream_over(const Encoded &e, int byte_order,
                         ZOT_ORB_Core *orb_core) {
  const QEL_Message_Block &mb = e.block;
  return ZOT_InputCDR(mb.data_block()->duplicate(), 0,
                      static_cast<size_t>(mb.rd_ptr() - mb.base()),
                      static_cast<size_t>(mb.wr_ptr() - mb.base()), byte_order,
                      1, 2, orb_core);
}

void BM_OctetSeq_demarshal_zero_copy(benchmark::State &state) {
  const Encoded &e = octets();
  for (auto _ : state) {
    ZOT_InputCDR in = stream_over(e, QEL_CDR::BYTE_ORDER_NATIVE, &core());
    CORBA::OctetSeq seq;
    benchmark::DoNotOptimize(in >> seq);
    benchmark::DoNotOptimize(seq.get_buffer());
  }
  state.SetBytesProcessed(state.iterations() * octet_count);
}
BENCHMARK(BM_OctetSeq_demarshal_zero_copy)->MinTime(min_time);

void BM_OctetSeq_demarshal_copy(benchmark::State &state) {
  const Encoded &e = octets();
  for (auto _ : state) {
    ZOT_InputCDR in = stream_over(e, QEL_CDR::BYTE_ORDER_NATIVE, nullptr);
    CORBA::OctetSeq seq;
    benchmark::DoNotOptimize(in >> seq);
    benchmark::DoNotOptimize(seq.get_buffer());
  }
  state.SetBytesProcessed(state.iterations() * octet_count);
}
BENCHMARK(BM_OctetSeq_demarshal_copy)->MinTime(min_time);

void BM_memcpy_64K(benchmark::State &state) {
  const char *const src = octets().block.rd_ptr() + 4;
  std::unique_ptr<char[]> dst(new char[octet_count]);
  for (auto _ : state) {
    std::memcpy(dst.get(), src, octet_count);
    benchmark::DoNotOptimize(dst.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * octet_count);
}
BENCHMARK(BM_memcpy_64K)->MinTime(min_time);

void long_sequence(benchmark::State &state, bool swapped) {
  const Encoded &e = longs(swapped);
  const int order =
      swapped ? !QEL_CDR::BYTE_ORDER_NATIVE : QEL_CDR::BYTE_ORDER_NATIVE;
  for (auto _ : state) {
    ZOT_InputCDR in = stream_over(e, order, nullptr);
    CORBA::LongSeq seq;
    benchmark::DoNotOptimize(in >> seq);
    benchmark::DoNotOptimize(seq.get_buffer());
  }
}

void BM_LongSeq_demarshal_host_order(benchmark::State &state) {
  long_sequence(state, false);
}
BENCHMARK(BM_LongSeq_demarshal_host_order)->MinTime(min_time);

void BM_LongSeq_demarshal_swapped(benchmark::State &state) {
  long_sequence(state, true);
}
BENCHMARK(BM_LongSeq_demarshal_swapped)->MinTime(min_time);

// The plain loop: copy (or swap) word by word into an array made once,
// with nothing else to do (no allocation, no checks).
template <bool swapped> void plain_loop(benchmark::State &state) {
  const char *__restrict const src = longs(swapped).block.rd_ptr() + 4;
  std::unique_ptr<uint32_t[]> array(new uint32_t[long_count]);
  uint32_t *__restrict const dst = array.get();
  for (auto _ : state) {
    for (size_t i = 0; i < long_count; ++i) {
      uint32_t v;
      std::memcpy(&v, src + 4 * i, 4);
      if constexpr (swapped)
        v = __builtin_bswap32(v);
      dst[i] = v;
    }
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
}

void BM_plain_copy_loop(benchmark::State &state) {
  plain_loop<false>(state);
}
BENCHMARK(BM_plain_copy_loop)->MinTime(min_time);

void BM_plain_swap_loop(benchmark::State &state) {
  plain_loop<true>(state);
}
BENCHMARK(BM_plain_swap_loop)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_OctetSeq_demarshal_zero_copy", "BM_memcpy_64K"},
    {"BM_OctetSeq_demarshal_copy", "BM_memcpy_64K"},
    {"BM_LongSeq_demarshal_host_order", "BM_plain_copy_loop"},
    {"BM_LongSeq_demarshal_swapped", "BM_plain_swap_loop"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "sequence");
}
