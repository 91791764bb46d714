// Anys and TypeCodes read from and written to CDR, each beside a copy of
// the same bytes from the same run:
// - reading and writing the TypeCode of an IOR (a struct of a string and a
//   sequence of tagged profiles), of a system exception's body and of a
//   recursive struct, against memcpy of its encoding;
// - reading an Any that holds a sequence of 10^6 longs (one aligned skip
//   and one copy of the 4 MB) against memcpy of 4 MB.
// After the usual table it prints our time over the baseline's.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/Ratio_Report.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/cdr/InputCDR.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Dynamic_Variants.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

// Times the decoding and encoding of TypeCodes and of one large Any, with a plain byte copy as the
// yardstick. The make_ functions each build a new TypeCode that the caller owns; encode turns one
// into an aligned block of bytes. The read, copy and write helpers take such a function as an
// argument, do the building and encoding before their timed loop, and so give each pair the same
// input. The pairs table at the end ties each measured function to its baseline.
const double min_time = 0.2;

using ZOT::TypeCode::Dynamic_Struct_Field;

CORBA::TypeCode_ptr make_struct(const char *id, const char *name,
                                std::vector<Dynamic_Struct_Field> f) {
  // The count is taken before the call because f is moved from in the same argument list, where
  // the order of evaluation is not fixed; f.size() there could read an emptied vector.
  const CORBA::ULong n = static_cast<CORBA::ULong>(f.size());
  return new ZOT::TypeCode::Dynamic_Struct(CORBA::tk_struct, id, name,
                                           std::move(f), n);
}
// The caller keeps its own reference to element, since the sequence gets a duplicate. The bound 0
// means an unbounded sequence.
CORBA::TypeCode_ptr make_seq(CORBA::TypeCode_ptr element) {
  return new ZOT::TypeCode::Dynamic_Sequence(
      CORBA::tk_sequence, CORBA::TypeCode::_duplicate(element), 0);
}

CORBA::TypeCode_ptr make_ior() {
  CORBA::TypeCode_var const octets(make_seq(CORBA::_tc_octet));
  CORBA::TypeCode_var const profile(make_struct(
      "IDL:omg.org/IOP/TaggedProfile:1.0", "TaggedProfile",
      {{"tag", CORBA::TypeCode::_duplicate(CORBA::_tc_ulong)},
       {"profile_data", CORBA::TypeCode::_duplicate(octets.in())}}));
  // Not const, unlike the two above, because _retn() below hands its reference over to the
  // struct's field. The others are duplicated instead and release their own reference on return.
  CORBA::TypeCode_var profiles(make_seq(profile.in()));
  return make_struct(
      "IDL:omg.org/IOP/IOR:1.0", "IOR",
      {{"type_id", CORBA::TypeCode::_duplicate(CORBA::_tc_string)},
       {"profiles", profiles._retn()}});
}

CORBA::TypeCode_ptr make_system_exception() {
  CORBA::TypeCode_var completion(new ZOT::TypeCode::Dynamic_Enum(
      "IDL:omg.org/CORBA/CompletionStatus:1.0", "CompletionStatus",
      {CORBA::String_var("COMPLETED_YES"), CORBA::String_var("COMPLETED_NO"),
       CORBA::String_var("COMPLETED_MAYBE")},
      3));
  std::vector<Dynamic_Struct_Field> f;
  f.push_back({"minor", CORBA::TypeCode::_duplicate(CORBA::_tc_ulong)});
  f.push_back({"completed", completion._retn()});
  // The member count is written as a literal and must agree with the two push_backs above, as the
  // 3 must with the enum's names.
  return new ZOT::TypeCode::Dynamic_Struct(CORBA::tk_except,
                                           "IDL:omg.org/CORBA/MARSHAL:1.0",
                                           "MARSHAL", std::move(f), 2);
}

// The struct has to exist before its members, because the kids sequence takes the struct itself as
// its element. set_members then closes the loop. In CDR the inner Node is written as an
// indirection to the outer one, which keeps the encoding finite.
CORBA::TypeCode_ptr make_node() {
  auto *const node =
      new ZOT::TypeCode::Recursive_Struct(CORBA::tk_struct, "IDL:Node:1.0");
  CORBA::TypeCode_var const kids(make_seq(node));
  std::vector<Dynamic_Struct_Field> f;
  f.push_back({"value", CORBA::TypeCode::_duplicate(CORBA::_tc_long)});
  f.push_back({"kids", CORBA::TypeCode::_duplicate(kids.in())});
  node->set_members("Node", f, 2U);
  return node;
}

// The encoding, in one 8-aligned block.
std::vector<uint64_t> encode(CORBA::TypeCode_ptr tc, size_t &size) {
  ZOT_OutputCDR out;
  if (!(out << tc))
    std::abort();
  ZOT_InputCDR in(out);
  size = in.length();
  // Rounds up to whole words: 20 bytes take 3 words, and 16 also take 3, one of them spare. The
  // vector is therefore never empty, and callers must use size, not the vector's length, as the
  // length of the encoding.
  std::vector<uint64_t> words(size / 8 + 1);
  std::memcpy(words.data(), in.rd_ptr(), size);
  return words;
}

void read_typecode(benchmark::State &state, CORBA::TypeCode_ptr (*make)()) {
  CORBA::TypeCode_var const tc(make());
  size_t size = 0;
  const std::vector<uint64_t> bytes = encode(tc.in(), size);
  for (auto _ : state) {
    // A new stream in each pass starts again at the first byte. Releasing the decoded TypeCode is
    // part of the time too.
    ZOT_InputCDR in(reinterpret_cast<const char *>(bytes.data()), size);
    CORBA::TypeCode_ptr back = nullptr;
    if (!(in >> back))
      std::abort();
    CORBA::release(back);
  }
}

void copy_typecode(benchmark::State &state, CORBA::TypeCode_ptr (*make)()) {
  CORBA::TypeCode_var const tc(make());
  size_t size = 0;
  const std::vector<uint64_t> bytes = encode(tc.in(), size);
  for (auto _ : state) {
    // The time covers allocating, zero-filling and freeing this vector as well as the memcpy.
    std::vector<char> copy(size);
    std::memcpy(copy.data(), bytes.data(), size);
    benchmark::DoNotOptimize(copy.data());
  }
}

void write_typecode(benchmark::State &state, CORBA::TypeCode_ptr (*make)()) {
  CORBA::TypeCode_var const tc(make());
  for (auto _ : state) {
    // A new stream in each pass, so its setup and teardown are timed along with the writing.
    ZOT_OutputCDR out;
    if (!(out << tc.in()))
      std::abort();
    benchmark::DoNotOptimize(out.begin());
  }
}

void BM_Read_IOR_TypeCode(benchmark::State &s) {
  read_typecode(s, make_ior);
}
void BM_Copy_IOR_TypeCode(benchmark::State &s) {
  copy_typecode(s, make_ior);
}
void BM_Read_Exception_TypeCode(benchmark::State &s) {
  read_typecode(s, make_system_exception);
}
void BM_Copy_Exception_TypeCode(benchmark::State &s) {
  copy_typecode(s, make_system_exception);
}
void BM_Read_Recursive_TypeCode(benchmark::State &s) {
  read_typecode(s, make_node);
}
void BM_Copy_Recursive_TypeCode(benchmark::State &s) {
  copy_typecode(s, make_node);
}
void BM_Write_IOR_TypeCode(benchmark::State &s) {
  write_typecode(s, make_ior);
}
void BM_Write_Exception_TypeCode(benchmark::State &s) {
  write_typecode(s, make_system_exception);
}
void BM_Write_Recursive_TypeCode(benchmark::State &s) {
  write_typecode(s, make_node);
}

// A ULong because it is also written to the stream as the sequence's length, which CDR encodes in
// 32 bits.
constexpr CORBA::ULong longs = 1000000;

void BM_Read_Any_Of_Longs(benchmark::State &state) {
  CORBA::TypeCode_var const seq(make_seq(CORBA::_tc_long));
  ZOT_OutputCDR out;
  // An Any is encoded as its TypeCode followed by its value, and a sequence as its length followed
  // by its elements. Writing these three parts in this order yields an encoded Any without
  // building one.
  if (!(out << seq.in()) || !(out << longs))
    std::abort();
  std::vector<CORBA::Long> values(longs, 7);
  if (!out.write_long_array(values.data(), longs))
    std::abort();
  ZOT_InputCDR const encoded(out);
  for (auto _ : state) {
    // Reading advances only this copy, so encoded stays at the start for the next pass.
    ZOT_InputCDR in(encoded);
    CORBA::Any any;
    if (!(in >> any))
      std::abort();
  }
}

void BM_Memcpy_4MB(benchmark::State &state) {
  // 1,000,000 longs of 4 bytes are 4,000,000 bytes: the elements alone, without the TypeCode and
  // length that the Any read also decodes.
  std::vector<char> from(longs * 4U, 7);
  for (auto _ : state) {
    // A fresh buffer each time, as each Any read gets one, not zeroed.
    std::unique_ptr<char[]> const to(new char[from.size()]);
    std::memcpy(to.get(), from.data(), from.size());
    benchmark::DoNotOptimize(to.get());
  }
}

BENCHMARK(BM_Read_IOR_TypeCode)->MinTime(min_time);
BENCHMARK(BM_Copy_IOR_TypeCode)->MinTime(min_time);
BENCHMARK(BM_Read_Exception_TypeCode)->MinTime(min_time);
BENCHMARK(BM_Copy_Exception_TypeCode)->MinTime(min_time);
BENCHMARK(BM_Read_Recursive_TypeCode)->MinTime(min_time);
BENCHMARK(BM_Copy_Recursive_TypeCode)->MinTime(min_time);
BENCHMARK(BM_Write_IOR_TypeCode)->MinTime(min_time);
BENCHMARK(BM_Write_Exception_TypeCode)->MinTime(min_time);
BENCHMARK(BM_Write_Recursive_TypeCode)->MinTime(min_time);
BENCHMARK(BM_Read_Any_Of_Longs)->MinTime(min_time);
BENCHMARK(BM_Memcpy_4MB)->MinTime(min_time);

// Measured function first, baseline second. The write benchmarks share the copy baselines of the
// reads, as both concern the same encoding. The names are plain strings, so the compiler does not
// notice when a renamed benchmark is not renamed here.
const qel_bench::Pair pairs[] = {
    {"BM_Read_IOR_TypeCode", "BM_Copy_IOR_TypeCode"},
    {"BM_Read_Exception_TypeCode", "BM_Copy_Exception_TypeCode"},
    {"BM_Read_Recursive_TypeCode", "BM_Copy_Recursive_TypeCode"},
    {"BM_Write_IOR_TypeCode", "BM_Copy_IOR_TypeCode"},
    {"BM_Write_Exception_TypeCode", "BM_Copy_Exception_TypeCode"},
    {"BM_Write_Recursive_TypeCode", "BM_Copy_Recursive_TypeCode"},
    {"BM_Read_Any_Of_Longs", "BM_Memcpy_4MB"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "read");
}
