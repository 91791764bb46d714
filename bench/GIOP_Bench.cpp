// GIOP message costs against the raw memory operations they stand for,
// side by side in one run:
// - a GIOP 1.2 Request (header and an octet-sequence body of 1 KiB and of
//   64 KiB) generated and formatted, against memcpy of the same octets
//   (target at 64 KiB: at most 2x, no per-octet work on the body);
// - the 12-octet header and a Request header parsed, against a raw parse
//   of the same fields at their known offsets;
// - 10^6 single read_long and write_long calls against plain pointer loops
//   that test the bounds (target: 1.2x);
// - a struct {octet, long, double, string, short} written and read,
//   against packing and unpacking it by hand (target: 1.5x);
// - 10^6 broker `<<` of a long over a 12-block chain, with an on-demand
//   fragmentation strategy that never fires against none (target: 1.25x,
//   at any chain length).
//
// Instruction counts: `GIOP_Bench --kernels` runs each per-value kernel
// once over 10^6 values (or structs) outside Google Benchmark; under
//   valgrind --tool=callgrind --toggle-collect='*::kernel_read_long(*'
//     GIOP_Bench --kernels
// (one command line) the instructions "Collected" are those of that one
// kernel. `GIOP_Bench --kernel NAME` runs only the kernel NAME (without
// its `kernel_` prefix); the broker kernel, whose stream is the only
// difference between its two runs, is told apart that way:
//   --kernel zot_write_long, --kernel zot_fragmenting_write_long.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "qel/InputCDR.h"
#include "qel/OutputCDR.h"
#include "qel/Service_Gestalt.h"
#include "support/Messaging_Parts.h"
#include "support/Ratio_Report.h"
#include "zot/requests/Argument.h"
#include "zot/sequences/Basic_Sequences.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/giop/GIOP_Message_State.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/ORB_Core.h"
#include "zot/standard/ObjectKey.h"
#include "zot/giop/On_Demand_Fragmentation_Strategy.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/ServerRequest.h"
#include "zot/requests/Target_Specification.h"
#include "zot/transport/Transport.h"

namespace {

const double min_time = 0.3;

// A transport that only completes the header, as a protocol transport
// does before it writes.
class Formatting_Transport : public ZOT_Transport {
public:
  explicit Formatting_Transport(ZOT_ORB_Core *core)
      : ZOT_Transport(0, core, 512, qel_test::with_messaging(Parts(), core)) {}
  int send_message(ZOT_OutputCDR &stream, ZOT_Stub *stub,
                   ZOT_ServerRequest *request, ZOT_Message_Semantics,
                   QEL_Time_Value *) override {
    return messaging_object()->format_message(stream, stub, request) == -1 ? -1
                                                                           : 1;
  }
  // No socket: nothing goes out.
  ssize_t send(iovec *, int, size_t &, const QEL_Time_Value *) override {
    return -1;
  }
  ssize_t recv(char *, size_t, const QEL_Time_Value *) override { return -1; }
  int close_connection() override { return 0; }
  QEL_Event_Handler *event_handler_i() override { return &handler_; }

private:
  QEL_Event_Handler handler_;
};

struct GIOP_World {
  GIOP_World()
      : core("bench", new QEL_Service_Gestalt), transport(&core),
        key(11, 11, reinterpret_cast<CORBA::Octet *>(key_octets)), args{&ret,
                                                                        &ret} {
    spec.target_specifier(key);
  }
  ZOT_ORB_Core core;
  Formatting_Transport transport;
  char key_octets[12] = "RootPOA/obj";
  ZOT::ObjectKey key;
  ZOT_Target_Specification spec;
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *args[2];
};

GIOP_World &world() {
  static GIOP_World w;
  return w;
}

// One request: header, the octets as a sequence, flags and size. False
// when any part failed.
[[nodiscard]] bool generate(ZOT_OutputCDR &out, const CORBA::OctetSeq &body) {
  GIOP_World &w = world();
  ZOT_Operation_Details details("send_octets", 11, w.args, 2, true);
  details.request_id(1);
  details.response_flags(255);
  return w.transport.messaging_object()->generate_request_header(
             details, w.spec, out) == 0 &&
         (out << body) && details.marshal_args(out) &&
         w.transport.send_message(out, nullptr, nullptr,
                                  ZOT_Message_Semantics(), nullptr) != -1;
}

CORBA::OctetSeq octets(size_t n) {
  CORBA::OctetSeq s(static_cast<CORBA::ULong>(n));
  s.length(static_cast<CORBA::ULong>(n));
  for (size_t i = 0; i < n; ++i)
    s[static_cast<CORBA::ULong>(i)] = static_cast<CORBA::Octet>(i * 31);
  return s;
}

void GIOP_request(benchmark::State &state, size_t size) {
  const CORBA::OctetSeq body = octets(size);
  // A first block large enough for the message: the run measures
  // marshalling, not growth.
  ZOT_OutputCDR out(size_t(body.length()) + 256);
  for (auto _ : state) {
    if (!generate(out, body)) {
      state.SkipWithError("the request did not marshal");
      break;
    }
    benchmark::DoNotOptimize(out.current()->wr_ptr());
    benchmark::ClobberMemory();
  }
  if (out.current() != out.begin() || !out.good_bit())
    state.SkipWithError("the message did not go into the first block");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void memcpy_request(benchmark::State &state, size_t size) {
  const CORBA::OctetSeq body = octets(size);
  ZOT_OutputCDR sample(size_t(body.length()) + 256);
  if (!generate(sample, body))
    state.SkipWithError("the request did not marshal");
  const size_t n = sample.total_length();
  std::vector<char> src(sample.begin()->rd_ptr(), sample.begin()->rd_ptr() + n);
  std::vector<char> dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void BM_GIOP_request_1KiB(benchmark::State &state) {
  GIOP_request(state, 1 << 10);
}
BENCHMARK(BM_GIOP_request_1KiB)->MinTime(min_time);
void BM_memcpy_request_1KiB(benchmark::State &state) {
  memcpy_request(state, 1 << 10);
}
BENCHMARK(BM_memcpy_request_1KiB)->MinTime(min_time);
void BM_GIOP_request_64KiB(benchmark::State &state) {
  GIOP_request(state, 64 << 10);
}
BENCHMARK(BM_GIOP_request_64KiB)->MinTime(min_time);
void BM_memcpy_request_64KiB(benchmark::State &state) {
  memcpy_request(state, 64 << 10);
}
BENCHMARK(BM_memcpy_request_64KiB)->MinTime(min_time);

// A request message to parse: header, request header, no body.
std::vector<char> &request_message() {
  static std::vector<char> m = [] {
    ZOT_OutputCDR out;
    if (!generate(out, CORBA::OctetSeq()))
      std::abort(); // no message to parse
    return std::vector<char>(out.begin()->rd_ptr(),
                             out.begin()->rd_ptr() + out.total_length());
  }();
  return m;
}

void BM_GIOP_parse_request_header(benchmark::State &state) {
  GIOP_World &w = world();
  std::vector<char> &m = request_message();
  QEL_Message_Block mb(m.data(), m.size());
  mb.wr_ptr(m.size());
  ZOT_GIOP_Message_Generator_Parser *const parser =
      w.transport.messaging_object()->get_parser(ZOT_GIOP_Message_Version());
  ZOT_OutputCDR reply;
  for (auto _ : state) {
    ZOT_GIOP_Message_State s;
    if (s.parse_message_header(mb) != 0)
      state.SkipWithError("bad header");
    ZOT_InputCDR in(m.data(), m.size(), s.byte_order(), 1, 2, &w.core);
    if (!in.skip_bytes(12))
      state.SkipWithError("bad header");
    ZOT_ServerRequest req(w.transport.messaging_object(), in, reply,
                          &w.transport, &w.core);
    if (parser->parse_request_header(req) != 0)
      state.SkipWithError("bad request header");
    benchmark::DoNotOptimize(req.operation());
  }
}
BENCHMARK(BM_GIOP_parse_request_header)->MinTime(min_time);

// The same fields taken at the offsets this message has: magic, version,
// size, request id, response flags, key and operation.
struct Raw_Request {
  uint32_t size, id, key_len, op_len;
  const char *key, *op;
  uint8_t flags;
};

inline uint32_t u32_at(const char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void BM_raw_parse_request_header(benchmark::State &state) {
  std::vector<char> &m = request_message();
  for (auto _ : state) {
    const char *p = m.data();
    benchmark::DoNotOptimize(p);
    Raw_Request r;
    if (std::memcmp(p, "GIOP", 4) != 0 || p[4] != 1 || p[5] != 2)
      state.SkipWithError("bad header");
    r.size = u32_at(p + 8);
    r.id = u32_at(p + 12);
    r.flags = static_cast<uint8_t>(p[16]);
    r.key_len = u32_at(p + 24);
    r.key = p + 28;
    const size_t op_at = (28 + r.key_len + 3) & ~size_t{3};
    r.op_len = u32_at(p + op_at);
    r.op = p + op_at + 4;
    if (r.size + 12 != m.size() || r.op[r.op_len - 1] != 0)
      state.SkipWithError("bad request header");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_raw_parse_request_header)->MinTime(min_time);

// ---------------------------------------------------------------------------
// Per-value reads and writes

const size_t values_per_kernel = 1000000;

__attribute__((noinline)) int64_t kernel_read_long(QEL_InputCDR &in, size_t n) {
  int64_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    QEL_CDR::Long v;
    if (!in.read_long(v))
      return -1;
    sum += v;
  }
  return sum;
}

__attribute__((noinline)) int64_t
kernel_plain_read_long(const char *p, const char *end, size_t n) {
  int64_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    if (end - p < 4)
      return -1;
    int32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    sum += v;
  }
  return sum;
}

__attribute__((noinline)) bool kernel_write_long(QEL_OutputCDR &out, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!out.write_long(static_cast<QEL_CDR::Long>(i)))
      return false;
  return true;
}

__attribute__((noinline)) bool kernel_plain_write_long(char *p, char *end,
                                                       size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (end - p < 4)
      return false;
    const int32_t v = static_cast<int32_t>(i);
    std::memcpy(p, &v, 4);
    p += 4;
  }
  return true;
}

// struct {octet, long, double, string, short}
struct Small {
  QEL_CDR::Octet o;
  QEL_CDR::Long l;
  QEL_CDR::Double d;
  const char *name;
  QEL_CDR::Short s;
};
const Small small = {7, -5, 2.5, "struct", 3};
const QEL_CDR::ULong small_name_length = 6;

inline bool write_structs(QEL_OutputCDR &out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!out.write_octet(small.o) || !out.write_long(small.l) ||
        !out.write_double(small.d) ||
        !out.write_string(small_name_length, small.name) ||
        !out.write_short(small.s))
      return false;
  }
  return true;
}

__attribute__((noinline)) bool kernel_write_struct(QEL_OutputCDR &out,
                                                   size_t n) {
  return write_structs(out, n);
}

// The least any marshaller does: align, bounds test, copy, advance.
inline bool put(char *buf, size_t cap, size_t &pos, const void *x, size_t size,
                size_t align) {
  const size_t at = (pos + align - 1) & ~(align - 1);
  if (at + size > cap)
    return false;
  std::memcpy(buf + at, x, size);
  pos = at + size;
  return true;
}

__attribute__((noinline)) bool kernel_hand_write_struct(char *buf, size_t cap,
                                                        size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    const QEL_CDR::ULong len = small_name_length + 1;
    if (!put(buf, cap, pos, &small.o, 1, 1) ||
        !put(buf, cap, pos, &small.l, 4, 4) ||
        !put(buf, cap, pos, &small.d, 8, 8) ||
        !put(buf, cap, pos, &len, 4, 4) ||
        !put(buf, cap, pos, small.name, len, 1) ||
        !put(buf, cap, pos, &small.s, 2, 2))
      return false;
  }
  return true;
}

__attribute__((noinline)) int64_t kernel_read_struct(QEL_InputCDR &in,
                                                     size_t n) {
  int64_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    QEL_CDR::Octet o;
    QEL_CDR::Long l;
    QEL_CDR::Double d;
    QEL_String_Base<char> name;
    QEL_CDR::Short s;
    if (!in.read_octet(o) || !in.read_long(l) || !in.read_double(d) ||
        !in.read_string(name) || !in.read_short(s))
      return -1;
    sum += o + l + static_cast<int64_t>(d) + s +
           static_cast<int64_t>(name.length());
  }
  return sum;
}

inline bool get(const char *buf, size_t cap, size_t &pos, void *x, size_t size,
                size_t align) {
  const size_t at = (pos + align - 1) & ~(align - 1);
  if (at + size > cap)
    return false;
  std::memcpy(x, buf + at, size);
  pos = at + size;
  return true;
}

__attribute__((noinline)) int64_t
kernel_hand_read_struct(const char *buf, size_t cap, size_t n) {
  int64_t sum = 0;
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    QEL_CDR::Octet o;
    QEL_CDR::Long l;
    QEL_CDR::Double d;
    QEL_CDR::ULong len;
    QEL_CDR::Short s;
    if (!get(buf, cap, pos, &o, 1, 1) || !get(buf, cap, pos, &l, 4, 4) ||
        !get(buf, cap, pos, &d, 8, 8) || !get(buf, cap, pos, &len, 4, 4) ||
        len == 0 || pos + len > cap || buf[pos + len - 1] != 0)
      return -1;
    // The string copied out, as a reader hands it over.
    QEL_String_Base<char> name;
    name.set(buf + pos, len - 1, true);
    pos += len;
    if (!get(buf, cap, pos, &s, 2, 2))
      return -1;
    sum += o + l + static_cast<int64_t>(d) + s +
           static_cast<int64_t>(name.length());
  }
  return sum;
}

// The broker's insertion: the fragmentation check, then the write.
__attribute__((noinline)) bool kernel_zot_write_long(ZOT_OutputCDR &out,
                                                     size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!(out << static_cast<CORBA::Long>(i)))
      return false;
  return true;
}

// A broker stream whose values go into the twelfth block of its chain:
// a small first block, ten borrowed blocks chained in by reference, then
// the block growth makes for the values (room for all of them).
class Chained_Stream {
public:
  explicit Chained_Stream(ZOT_GIOP_Fragmentation_Strategy *strategy)
      : filler_(4 * values_per_kernel + 64),
        out_(nullptr, 64, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr, nullptr,
             QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, strategy) {
    filler_.wr_ptr(filler_.space());
    rewind();
  }
  // Back to ten chained blocks and nothing after them; false if the
  // chain did not come out as described.
  bool rewind() {
    out_.reset();
    for (int i = 0; i < 10; ++i)
      if (!out_.write_octet_array_mb(&filler_))
        return false;
    return out_ << CORBA::Long(0) && blocks() == 12;
  }
  size_t blocks() const {
    size_t n = 0;
    for (const QEL_Message_Block *mb = out_.begin(); mb != nullptr;
         mb = mb->cont())
      ++n;
    return n;
  }
  ZOT_OutputCDR &out() { return out_; }

private:
  QEL_Message_Block filler_;
  ZOT_OutputCDR out_;
};

// An on-demand strategy on a real transport, with a maximum (4 GiB) that
// the runs never reach.
struct Never_Firing_Strategy {
  ZOT_On_Demand_Fragmentation_Strategy strategy{&world().transport, UINT32_MAX};
};

// The data the read kernels read: a million longs, or a million structs.
const std::vector<char> &long_data() {
  static const std::vector<char> v = [] {
    QEL_OutputCDR out(4 * values_per_kernel);
    for (size_t i = 0; i < values_per_kernel; ++i)
      if (!out.write_long(static_cast<QEL_CDR::Long>(i)))
        std::abort(); // no data to measure with
    return std::vector<char>(out.begin()->rd_ptr(),
                             out.begin()->rd_ptr() + out.total_length());
  }();
  return v;
}

const std::vector<char> &struct_data() {
  static const std::vector<char> v = [] {
    QEL_OutputCDR out(32 * values_per_kernel);
    write_structs(out, values_per_kernel);
    return std::vector<char>(out.begin()->rd_ptr(),
                             out.begin()->rd_ptr() + out.total_length());
  }();
  return v;
}

// 8-aligned copies of the data, as received buffers are.
struct Aligned {
  explicit Aligned(const std::vector<char> &v)
      : storage(new uint64_t[v.size() / 8 + 1]),
        data(reinterpret_cast<char *>(storage.get())), size(v.size()) {
    std::memcpy(data, v.data(), v.size());
  }
  std::unique_ptr<uint64_t[]> storage;
  char *data;
  size_t size;
};

void BM_InputCDR_read_long_x1M(benchmark::State &state) {
  const Aligned a(long_data());
  for (auto _ : state) {
    QEL_InputCDR in(a.data, a.size);
    benchmark::DoNotOptimize(kernel_read_long(in, values_per_kernel));
  }
}
BENCHMARK(BM_InputCDR_read_long_x1M)->MinTime(min_time);

void BM_plain_read_long_x1M(benchmark::State &state) {
  const Aligned a(long_data());
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kernel_plain_read_long(a.data, a.data + a.size, values_per_kernel));
}
BENCHMARK(BM_plain_read_long_x1M)->MinTime(min_time);

void BM_OutputCDR_write_long_x1M(benchmark::State &state) {
  QEL_OutputCDR out(4 * values_per_kernel);
  for (auto _ : state) {
    out.reset();
    benchmark::DoNotOptimize(kernel_write_long(out, values_per_kernel));
  }
  if (out.current() != out.begin())
    state.SkipWithError("the values did not go into the first block");
}
BENCHMARK(BM_OutputCDR_write_long_x1M)->MinTime(min_time);

void BM_plain_write_long_x1M(benchmark::State &state) {
  std::vector<char> buf(4 * values_per_kernel);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel_plain_write_long(
        buf.data(), buf.data() + buf.size(), values_per_kernel));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_plain_write_long_x1M)->MinTime(min_time);

void zot_write_long(benchmark::State &state,
                    ZOT_GIOP_Fragmentation_Strategy *strategy) {
  Chained_Stream s(strategy);
  for (auto _ : state) {
    state.PauseTiming();
    const bool chained = s.rewind();
    state.ResumeTiming();
    if (!chained) {
      state.SkipWithError("the chain did not come out as twelve blocks");
      break;
    }
    benchmark::DoNotOptimize(kernel_zot_write_long(s.out(), values_per_kernel));
  }
  if (s.blocks() != 12)
    state.SkipWithError("the values did not stay in the twelfth block");
}

void BM_ZOT_fragmenting_write_long_x1M(benchmark::State &state) {
  Never_Firing_Strategy never;
  zot_write_long(state, &never.strategy);
}
BENCHMARK(BM_ZOT_fragmenting_write_long_x1M)->MinTime(min_time);

void BM_ZOT_write_long_x1M(benchmark::State &state) {
  zot_write_long(state, nullptr);
}
BENCHMARK(BM_ZOT_write_long_x1M)->MinTime(min_time);

const size_t structs_per_run = 100000;

void BM_OutputCDR_struct_x100k(benchmark::State &state) {
  QEL_OutputCDR out(32 * structs_per_run);
  for (auto _ : state) {
    out.reset();
    benchmark::DoNotOptimize(kernel_write_struct(out, structs_per_run));
  }
  if (out.current() != out.begin())
    state.SkipWithError("the structs did not go into the first block");
}
BENCHMARK(BM_OutputCDR_struct_x100k)->MinTime(min_time);

void BM_hand_write_struct_x100k(benchmark::State &state) {
  std::vector<char> buf(32 * structs_per_run);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kernel_hand_write_struct(buf.data(), buf.size(), structs_per_run));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_hand_write_struct_x100k)->MinTime(min_time);

void BM_InputCDR_struct_x100k(benchmark::State &state) {
  const Aligned a(struct_data());
  for (auto _ : state) {
    QEL_InputCDR in(a.data, a.size);
    benchmark::DoNotOptimize(kernel_read_struct(in, structs_per_run));
  }
}
BENCHMARK(BM_InputCDR_struct_x100k)->MinTime(min_time);

void BM_hand_read_struct_x100k(benchmark::State &state) {
  const Aligned a(struct_data());
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kernel_hand_read_struct(a.data, a.size, structs_per_run));
}
BENCHMARK(BM_hand_read_struct_x100k)->MinTime(min_time);

// Each per-value kernel once over 10^6 values, for instruction counts.
int run_kernels() {
  const Aligned longs(long_data());
  const Aligned structs(struct_data());
  QEL_InputCDR in(longs.data, longs.size);
  QEL_OutputCDR out(4 * values_per_kernel);
  std::vector<char> buf(32 * values_per_kernel);
  QEL_InputCDR sin(structs.data, structs.size);
  QEL_OutputCDR sout(32 * values_per_kernel);
  const bool ok =
      kernel_read_long(in, values_per_kernel) ==
          kernel_plain_read_long(longs.data, longs.data + longs.size,
                                 values_per_kernel) &&
      kernel_write_long(out, values_per_kernel) &&
      kernel_plain_write_long(buf.data(), buf.data() + buf.size(),
                              values_per_kernel) &&
      kernel_write_struct(sout, values_per_kernel) &&
      kernel_hand_write_struct(buf.data(), buf.size(), values_per_kernel) &&
      kernel_read_struct(sin, values_per_kernel) ==
          kernel_hand_read_struct(structs.data, structs.size,
                                  values_per_kernel);
  std::printf("kernels %s\n", ok ? "agree" : "DISAGREE");
  return ok ? 0 : 1;
}

// One kernel alone; 2 for an unknown name.
int run_kernel(const char *name) {
  Never_Firing_Strategy never;
  ZOT_GIOP_Fragmentation_Strategy *strategy = nullptr;
  if (std::strcmp(name, "zot_fragmenting_write_long") == 0)
    strategy = &never.strategy;
  else if (std::strcmp(name, "zot_write_long") != 0) {
    std::fprintf(stderr, "unknown kernel %s\n", name);
    return 2;
  }
  Chained_Stream s(strategy);
  const bool ok =
      kernel_zot_write_long(s.out(), values_per_kernel) && s.blocks() == 12;
  std::printf("kernel %s %s\n", name, ok ? "ran" : "FAILED");
  return ok ? 0 : 1;
}

const qel_bench::Pair pairs[] = {
    {"BM_GIOP_request_1KiB", "BM_memcpy_request_1KiB"},
    {"BM_GIOP_request_64KiB", "BM_memcpy_request_64KiB"},
    {"BM_GIOP_parse_request_header", "BM_raw_parse_request_header"},
    {"BM_InputCDR_read_long_x1M", "BM_plain_read_long_x1M"},
    {"BM_OutputCDR_write_long_x1M", "BM_plain_write_long_x1M"},
    {"BM_OutputCDR_struct_x100k", "BM_hand_write_struct_x100k"},
    {"BM_InputCDR_struct_x100k", "BM_hand_read_struct_x100k"},
    {"BM_ZOT_fragmenting_write_long_x1M", "BM_ZOT_write_long_x1M"},
};

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--kernels") == 0)
    return run_kernels();
  if (argc == 3 && std::strcmp(argv[1], "--kernel") == 0)
    return run_kernel(argv[2]);
  return qel_bench::run_with_ratios(argc, argv, pairs, "run");
}
