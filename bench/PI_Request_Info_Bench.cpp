// What request information costs at every interception point, beside what
// it stands for:
// - a ZOT_ClientRequestInfo built and destroyed with PICurrent at 0 and 4
//   slots, against a bare stack object of its size that keeps the same
//   pointer (at 0 slots no thread storage is read: under callgrind the
//   0-slot loop makes no pthread_getspecific call);
// - set_slot on a thread table that a request-scope table copies lazily
//   (the copy of the 4 slots happens then), against an eager copy of 4
//   Anys and the same store.

#include <benchmark/benchmark.h>

#include <array>

#include "support/PICurrent_ORB.h"
#include "support/Ratio_Report.h"
#include "support/Slot_Values.h"
#include "zot/PI/ClientRequestInfo.h"

namespace {

const double min_time = 0.2;

using zot_test::short_any;

// A stack object the size of the request information, keeping what its
// construction keeps.
struct Bare_Info {
  explicit Bare_Info(ZOT::Invocation_Base &invocation) : held(&invocation) {}
  ZOT::Invocation_Base *held;
  std::array<unsigned char, sizeof(ZOT_ClientRequestInfo) - sizeof(void *)>
      rest;
};

void request_info(benchmark::State &state, CORBA::ULong slots) {
  zot_test::PICurrent_ORB orb(slots);
  zot_test::Bare_Invocation invocation(orb.remote());
  if (slots != 0) {
    for (CORBA::ULong i = 0; i < slots; ++i)
      orb.current()->set_slot(i, short_any(1));
  }
  for (auto _ : state) {
    ZOT_ClientRequestInfo info(invocation);
    benchmark::DoNotOptimize(&info);
  }
}

void BM_ClientRequestInfo_0_slots(benchmark::State &state) {
  request_info(state, 0);
}
BENCHMARK(BM_ClientRequestInfo_0_slots)->MinTime(min_time);

void BM_ClientRequestInfo_4_slots(benchmark::State &state) {
  request_info(state, 4);
}
BENCHMARK(BM_ClientRequestInfo_4_slots)->MinTime(min_time);

void BM_bare_stack_object(benchmark::State &state) {
  zot_test::PICurrent_ORB orb(0);
  zot_test::Bare_Invocation invocation(orb.remote());
  for (auto _ : state) {
    Bare_Info info(invocation);
    benchmark::DoNotOptimize(&info);
  }
}
BENCHMARK(BM_bare_stack_object)->MinTime(min_time);

void BM_PICurrent_set_slot_lazy_copy(benchmark::State &state) {
  ZOT::PICurrent_Impl thread_table;
  for (CORBA::ULong i = 0; i < 4; ++i)
    thread_table.set_slot(i, short_any(1));
  const CORBA::Any value = short_any(2);
  for (auto _ : state) {
    ZOT::PICurrent_Impl request_scope;
    request_scope.take_lazy_copy(&thread_table);
    thread_table.set_slot(0, value);
    benchmark::DoNotOptimize(&request_scope);
  }
}
BENCHMARK(BM_PICurrent_set_slot_lazy_copy)->MinTime(min_time);

void BM_eager_copy_4_anys(benchmark::State &state) {
  std::array<CORBA::Any, 4> thread_table;
  thread_table.fill(short_any(1));
  const CORBA::Any value = short_any(2);
  for (auto _ : state) {
    std::array<CORBA::Any, 4> request_scope = thread_table;
    thread_table[0] = value;
    benchmark::DoNotOptimize(&request_scope);
  }
}
BENCHMARK(BM_eager_copy_4_anys)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_ClientRequestInfo_0_slots", "BM_bare_stack_object"},
    {"BM_ClientRequestInfo_4_slots", "BM_bare_stack_object"},
    {"BM_PICurrent_set_slot_lazy_copy", "BM_eager_copy_4_anys"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "operation");
}
