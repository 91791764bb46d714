// One reply's way through a multiplexing strategy: bind the caller's
// synchronous dispatcher to its request id, dispatch a 64-byte reply read
// into reused storage (so the dispatcher copies it), unbind. Baseline: the
// same bookkeeping with a standard hash map and a 64-byte copy.
//
// The "allocs" column is the heap allocations per call: the multiplexed
// table takes each entry from the default allocator.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "support/Ratio_Report.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "zot/Exclusive_TMS.h"
#include "zot/Leader_Follower.h"
#include "zot/Muxed_TMS.h"
#include "zot/Pluggable_Reply_Params.h"
#include "zot/Synch_Reply_Dispatcher.h"

namespace {

const double min_time = 0.2;
unsigned long allocations = 0;

void count_allocations(benchmark::State &state, unsigned long before) {
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations - before),
                         benchmark::Counter::kAvgIterations);
}

// A 64-byte reply body in storage the transport reuses.
struct Reply {
  char storage[128] = {};
  QEL_Data_Block db{
      sizeof storage, QEL_Message_Block::MSG_DATA,    storage, nullptr,
      nullptr,        QEL_Message_Block::DONT_DELETE, nullptr};
  ZOT_InputCDR in{&db, QEL_Message_Block::DONT_DELETE, size_t{0}, size_t{64},
                  int{QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN}};
};

void round_trip(benchmark::State &state, ZOT_Transport_Mux_Strategy &tms) {
  ZOT_Leader_Follower lf(nullptr);
  IOP::ServiceContextList contexts;
  Reply reply;
  CORBA::ULong id = 0;
  const unsigned long before = allocations;
  for (auto _ : state) {
    ZOT_Synch_Reply_Dispatcher rd(nullptr, contexts, &lf);
    ++id;
    tms.bind_dispatcher(id, ZOT_Transport_Mux_Strategy::Dispatcher_Ptr(&rd));
    ZOT_Pluggable_Reply_Params params;
    params.request_id_ = id;
    params.input_cdr_ = &reply.in;
    benchmark::DoNotOptimize(tms.dispatch_reply(params));
    benchmark::DoNotOptimize(tms.unbind_dispatcher(id));
  }
  count_allocations(state, before);
}

void BM_Muxed_bind_dispatch_unbind(benchmark::State &state) {
  ZOT_Muxed_TMS tms(nullptr, new QEL_Lock_Adapter<QEL_Recursive_Thread_Mutex>,
                    16);
  round_trip(state, tms);
}
BENCHMARK(BM_Muxed_bind_dispatch_unbind)->MinTime(min_time);

void BM_Exclusive_bind_dispatch_unbind(benchmark::State &state) {
  ZOT_Exclusive_TMS tms(nullptr);
  round_trip(state, tms);
}
BENCHMARK(BM_Exclusive_bind_dispatch_unbind)->MinTime(min_time);

void BM_std_map_bind_copy_unbind(benchmark::State &state) {
  std::unordered_map<uint32_t, char *> table;
  char from[64] = {1}, to[512];
  uint32_t id = 0;
  const unsigned long before = allocations;
  for (auto _ : state) {
    ++id;
    table.emplace(id, to);
    auto it = table.find(id);
    char *target = it->second;
    table.erase(it);
    std::memcpy(target, from, sizeof from);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
  }
  count_allocations(state, before);
}
BENCHMARK(BM_std_map_bind_copy_unbind)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_Muxed_bind_dispatch_unbind", "BM_std_map_bind_copy_unbind"},
    {"BM_Exclusive_bind_dispatch_unbind", "BM_std_map_bind_copy_unbind"},
};

} // namespace

__attribute__((noinline)) void *operator new(size_t n) {
  ++allocations;
  if (void *p = std::malloc(n == 0 ? 1 : n))
    return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void *operator new(size_t n,
                                             const std::nothrow_t &) noexcept {
  ++allocations;
  return std::malloc(n == 0 ? 1 : n);
}
__attribute__((noinline)) void operator delete(void *p) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept {
  std::free(p);
}

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "operation");
}
