// A value into an Any and out again, each beside the same copy made by hand
// into a heap-allocated value, in the same run:
// - a long inserted by value and extracted by value;
// - a string inserted by copy and extracted (borrowed);
// - a three-member struct inserted by copy and extracted (borrowed).
// The table shows the allocations each iteration makes ("allocs"): the
// Any's holder is the one allocation beyond the value's own copy. After
// the table it prints our time over the baseline's.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "support/Ratio_Report.h"
#include "zot/types/CORBA_String.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Dual_Impl_T.h"
#include "zot/any_typecode/Dynamic_Variants.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

const double min_time = 0.2;

// Every allocation of the program, counted.
unsigned long allocations = 0;

struct Point {
  CORBA::Long x, y, z;
  static void _zot_any_destructor(void *p) { delete static_cast<Point *>(p); }
};
bool operator<<(ZOT_OutputCDR &cdr, const Point &p) {
  return (cdr << p.x) && (cdr << p.y) && (cdr << p.z);
}
bool operator>>(ZOT_InputCDR &cdr, Point &p) {
  return (cdr >> p.x) && (cdr >> p.y) && (cdr >> p.z);
}

CORBA::TypeCode_ptr point_tc() {
  using ZOT::TypeCode::Dynamic_Struct_Field;
  std::vector<Dynamic_Struct_Field> fields;
  for (const char *name : {"x", "y", "z"})
    fields.push_back({CORBA::String_var(name),
                      CORBA::TypeCode::_duplicate(CORBA::_tc_long)});
  return new ZOT::TypeCode::Dynamic_Struct(CORBA::tk_struct, "IDL:Point:1.0",
                                           "Point", std::move(fields), 3U);
}

// Reports the allocations per iteration of the loop just run.
void count_allocations(benchmark::State &state, unsigned long before) {
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations - before),
                         benchmark::Counter::kAvgIterations);
}

void BM_Any_long(benchmark::State &state) {
  CORBA::Any any;
  CORBA::Long n = 0, out = 0;
  const unsigned long before = allocations;
  for (auto _ : state) {
    any <<= n++;
    if (!(any >>= out))
      state.SkipWithError("extraction failed");
    benchmark::DoNotOptimize(out);
  }
  count_allocations(state, before);
}

void BM_Heap_long(benchmark::State &state) {
  CORBA::Long n = 0, out = 0;
  const unsigned long before = allocations;
  for (auto _ : state) {
    CORBA::Long *const held = new (std::nothrow) CORBA::Long(n++);
    benchmark::DoNotOptimize(held);
    out = *held;
    benchmark::DoNotOptimize(out);
    delete held;
  }
  count_allocations(state, before);
}

const char text[] = "a string of some length";

void BM_Any_string(benchmark::State &state) {
  CORBA::Any any;
  const char *out = nullptr;
  const unsigned long before = allocations;
  for (auto _ : state) {
    any <<= text;
    if (!(any >>= out))
      state.SkipWithError("extraction failed");
    benchmark::DoNotOptimize(out);
  }
  count_allocations(state, before);
}

void BM_Heap_string(benchmark::State &state) {
  const unsigned long before = allocations;
  for (auto _ : state) {
    char *const held = CORBA::string_dup(text);
    benchmark::DoNotOptimize(held);
    const char *out = held;
    benchmark::DoNotOptimize(out);
    CORBA::string_free(held);
  }
  count_allocations(state, before);
}

void BM_Any_struct(benchmark::State &state) {
  CORBA::TypeCode_var const tc(point_tc());
  CORBA::Any any;
  Point p{1, 2, 3};
  const Point *out = nullptr;
  const unsigned long before = allocations;
  for (auto _ : state) {
    ++p.x;
    ZOT::Any_Dual_Impl_T<Point>::insert_copy(any, Point::_zot_any_destructor,
                                             tc.in(), p);
    if (!ZOT::Any_Dual_Impl_T<Point>::extract(any, Point::_zot_any_destructor,
                                              tc.in(), out))
      state.SkipWithError("extraction failed");
    benchmark::DoNotOptimize(out->x);
  }
  count_allocations(state, before);
}

void BM_Heap_struct(benchmark::State &state) {
  Point p{1, 2, 3};
  const unsigned long before = allocations;
  for (auto _ : state) {
    ++p.x;
    Point *const held = new (std::nothrow) Point(p);
    benchmark::DoNotOptimize(held);
    const Point *out = held;
    benchmark::DoNotOptimize(out->x);
    delete held;
  }
  count_allocations(state, before);
}

BENCHMARK(BM_Any_long)->MinTime(min_time);
BENCHMARK(BM_Heap_long)->MinTime(min_time);
BENCHMARK(BM_Any_string)->MinTime(min_time);
BENCHMARK(BM_Heap_string)->MinTime(min_time);
BENCHMARK(BM_Any_struct)->MinTime(min_time);
BENCHMARK(BM_Heap_struct)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_Any_long", "BM_Heap_long"},
    {"BM_Any_string", "BM_Heap_string"},
    {"BM_Any_struct", "BM_Heap_struct"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "insert and extract");
}

// The counting allocation functions; out of line, so that the compiler
// pairs them as written.
__attribute__((noinline)) void *operator new(size_t n) {
  ++allocations;
  if (void *p = std::malloc(n == 0 ? 1 : n))
    return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void *operator new[](size_t n) {
  return operator new(n);
}
__attribute__((noinline)) void *operator new(size_t n,
                                             const std::nothrow_t &) noexcept {
  ++allocations;
  return std::malloc(n == 0 ? 1 : n);
}
__attribute__((noinline)) void *
operator new[](size_t n, const std::nothrow_t &) noexcept {
  return operator new(n, std::nothrow);
}
__attribute__((noinline)) void operator delete(void *p) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete[](void *p) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete[](void *p, size_t) noexcept {
  std::free(p);
}
__attribute__((noinline)) void
operator delete(void *p, const std::nothrow_t &) noexcept {
  std::free(p);
}
__attribute__((noinline)) void
operator delete[](void *p, const std::nothrow_t &) noexcept {
  std::free(p);
}
