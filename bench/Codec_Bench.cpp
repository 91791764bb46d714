// The CDR encapsulation codec beside the same Any written to a
// ZOT_OutputCDR and read back from it, in the same run:
// - an Any holding a struct of ten members of mixed types;
// - an Any holding a sequence of 64 KiB of octets.
// Ours is encode then decode; the baseline writes the Any, makes an input
// stream of what was written and reads the Any from it. The codec copies
// once more each way (into the octet sequence, then into an aligned
// block), so it should stay within 1.3 times the baseline.
// After the usual table it prints our time over the baseline's.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "support/Ratio_Report.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/CORBA_String.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Dual_Impl_T.h"
#include "zot/any_typecode/Dynamic_Variants.h"
#include "zot/any_typecode/Standard_Any.h"
#include "zot/any_typecode/TypeCode_Constants.h"
#include "zot/codec_factory/CDR_Encaps_Codec.h"

namespace {

const double min_time = 0.2;

struct Ten {
  CORBA::Long a = 1;
  CORBA::Short b = 2;
  CORBA::Double c = 3.5;
  CORBA::Octet d = 4;
  CORBA::Boolean e = true;
  CORBA::ULong f = 6;
  CORBA::LongLong g = 7;
  CORBA::Float h = 8.5f;
  CORBA::String_var i = CORBA::string_dup("ninth member");
  CORBA::UShort j = 10;
};

bool operator<<(ZOT_OutputCDR &cdr, const Ten &t) {
  return (cdr << t.a) && (cdr << t.b) && (cdr << t.c) && cdr.write_octet(t.d) &&
         cdr.write_boolean(t.e) && (cdr << t.f) && (cdr << t.g) &&
         (cdr << t.h) && (cdr << t.i.in()) && (cdr << t.j);
}

bool operator>>(ZOT_InputCDR &cdr, Ten &t) {
  return (cdr >> t.a) && (cdr >> t.b) && (cdr >> t.c) && cdr.read_octet(t.d) &&
         cdr.read_boolean(t.e) && (cdr >> t.f) && (cdr >> t.g) &&
         (cdr >> t.h) && (cdr >> t.i.out()) && (cdr >> t.j);
}

void delete_ten(void *x) {
  delete static_cast<Ten *>(x);
}

CORBA::TypeCode_ptr ten_type() {
  using ZOT::TypeCode::Dynamic_Struct_Field;
  std::vector<Dynamic_Struct_Field> f;
  const std::pair<const char *, CORBA::TypeCode_ptr> members[] = {
      {"a", CORBA::_tc_long},     {"b", CORBA::_tc_short},
      {"c", CORBA::_tc_double},   {"d", CORBA::_tc_octet},
      {"e", CORBA::_tc_boolean},  {"f", CORBA::_tc_ulong},
      {"g", CORBA::_tc_longlong}, {"h", CORBA::_tc_float},
      {"i", CORBA::_tc_string},   {"j", CORBA::_tc_ushort}};
  for (const auto &m : members)
    f.push_back(
        {CORBA::String_var(m.first), CORBA::TypeCode::_duplicate(m.second)});
  return new ZOT::TypeCode::Dynamic_Struct(CORBA::tk_struct, "IDL:Ten:1.0",
                                           "Ten", std::move(f), 10U);
}

CORBA::Any struct_any() {
  static CORBA::TypeCode_var const tc(ten_type());
  CORBA::Any any;
  ZOT::Any_Dual_Impl_T<Ten>::insert_copy(any, delete_ten, tc.in(), Ten());
  return any;
}

CORBA::Any octets_any() {
  CORBA::OctetSeq octets;
  octets.length(64 * 1024);
  for (CORBA::ULong k = 0; k < octets.length(); ++k)
    octets[k] = static_cast<CORBA::Octet>(k);
  CORBA::Any any;
  any <<= octets;
  return any;
}

void codec_round_trip(benchmark::State &state, CORBA::Any (*make)()) {
  IOP::Codec_var const codec(
      new ZOT_CDR_Encaps_Codec(1, 2, nullptr, nullptr, nullptr));
  const CORBA::Any any = make();
  for (auto _ : state) {
    std::unique_ptr<CORBA::OctetSeq> const out(codec->encode(any));
    CORBA::Any_var back(codec->decode(*out));
    benchmark::DoNotOptimize(back.ptr());
  }
}

void stream_round_trip(benchmark::State &state, CORBA::Any (*make)()) {
  const CORBA::Any any = make();
  for (auto _ : state) {
    ZOT_OutputCDR out;
    if (!(out << any))
      std::abort();
    ZOT_InputCDR in(out);
    CORBA::Any back;
    if (!(in >> back))
      std::abort();
    benchmark::DoNotOptimize(back.impl());
  }
}

void BM_Codec_Struct(benchmark::State &s) {
  codec_round_trip(s, struct_any);
}
void BM_Stream_Struct(benchmark::State &s) {
  stream_round_trip(s, struct_any);
}
void BM_Codec_Octets_64K(benchmark::State &s) {
  codec_round_trip(s, octets_any);
}
void BM_Stream_Octets_64K(benchmark::State &s) {
  stream_round_trip(s, octets_any);
}

BENCHMARK(BM_Codec_Struct)->MinTime(min_time);
BENCHMARK(BM_Stream_Struct)->MinTime(min_time);
BENCHMARK(BM_Codec_Octets_64K)->MinTime(min_time);
BENCHMARK(BM_Stream_Octets_64K)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_Codec_Struct", "BM_Stream_Struct"},
    {"BM_Codec_Octets_64K", "BM_Stream_Octets_64K"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "codec");
}
