// One reply's way through a multiplexing strategy: bind the caller's
// synchronous dispatcher to its request id, dispatch a 64-byte reply read
// into reused storage (so the dispatcher copies it), unbind. Baseline: the
// same bookkeeping with a standard hash map and a 64-byte copy.
//
// The "allocs" column is the heap allocations per call: the multiplexed
// table takes each entry from the default allocator.
//
// Instruction counts: `Reply_Dispatch_Bench --kernels` runs each round
// trip 100000 times outside Google Benchmark and prints the allocations
// per call; `--kernel muxed` (or `exclusive`) runs only one. Under
//   valgrind --tool=callgrind --toggle-collect='*kernel_round_trips*'
//     Reply_Dispatch_Bench --kernel muxed
// (one command line) the instructions "Collected", divided by 100000, are
// one call's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "support/Heap_Count.h"
#include "support/Ratio_Report.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "zot/transport/Exclusive_TMS.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Muxed_TMS.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/invocation/Synch_Reply_Dispatcher.h"

namespace {

const double min_time = 0.2;

// Counts the allocations of the timed loop from here to the destructor.
class Allocation_Count {
public:
  explicit Allocation_Count(benchmark::State &state) : state_(state) {
    qel_bench::allocations = 0;
    qel_bench::counting = true;
  }
  ~Allocation_Count() {
    qel_bench::counting = false;
    state_.counters["allocs"] =
        benchmark::Counter(static_cast<double>(qel_bench::allocations),
                           benchmark::Counter::kAvgIterations);
  }

private:
  benchmark::State &state_;
};

// A 64-byte reply body in storage the transport reuses.
struct Reply {
  char storage[128] = {};
  QEL_Data_Block db{
      sizeof storage, QEL_Message_Block::MSG_DATA,    storage, nullptr,
      nullptr,        QEL_Message_Block::DONT_DELETE, nullptr};
  ZOT_InputCDR in{&db, QEL_Message_Block::DONT_DELETE, size_t{0}, size_t{64},
                  int{QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN}};
};

// One call: bind, dispatch, unbind.
inline void one_call(ZOT_Transport_Mux_Strategy &tms, ZOT_Leader_Follower &lf,
                     IOP::ServiceContextList &contexts, Reply &reply,
                     CORBA::ULong id) {
  ZOT_Synch_Reply_Dispatcher rd(nullptr, contexts, &lf);
  tms.bind_dispatcher(id, ZOT_Transport_Mux_Strategy::Dispatcher_Ptr(&rd));
  ZOT_Pluggable_Reply_Params params;
  params.request_id_ = id;
  params.input_cdr_ = &reply.in;
  benchmark::DoNotOptimize(tms.dispatch_reply(params));
  benchmark::DoNotOptimize(tms.unbind_dispatcher(id));
}

void round_trip(benchmark::State &state, ZOT_Transport_Mux_Strategy &tms) {
  ZOT_Leader_Follower lf(nullptr);
  IOP::ServiceContextList contexts;
  Reply reply;
  CORBA::ULong id = 0;
  Allocation_Count count(state);
  for (auto _ : state)
    one_call(tms, lf, contexts, reply, ++id);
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
  Allocation_Count count(state);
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
}
BENCHMARK(BM_std_map_bind_copy_unbind)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_Muxed_bind_dispatch_unbind", "BM_std_map_bind_copy_unbind"},
    {"BM_Exclusive_bind_dispatch_unbind", "BM_std_map_bind_copy_unbind"},
};

const int kernel_calls = 100000;

// Kept out of line: callgrind's --toggle-collect names it.
[[gnu::noinline]] void kernel_round_trips(ZOT_Transport_Mux_Strategy &tms,
                                          ZOT_Leader_Follower &lf,
                                          IOP::ServiceContextList &contexts,
                                          Reply &reply) {
  for (int i = 1; i <= kernel_calls; ++i)
    one_call(tms, lf, contexts, reply, static_cast<CORBA::ULong>(i));
}

// Runs the round trips of the strategy `only` names ("muxed",
// "exclusive"), or of both when it is null.
int run_kernels(const char *only) {
  ZOT_Leader_Follower lf(nullptr);
  IOP::ServiceContextList contexts;
  Reply reply;
  ZOT_Muxed_TMS muxed(nullptr, new QEL_Lock_Adapter<QEL_Recursive_Thread_Mutex>,
                      16);
  ZOT_Exclusive_TMS exclusive(nullptr);
  struct Kernel {
    const char *name;
    ZOT_Transport_Mux_Strategy &tms;
  };
  const Kernel kernels[] = {{"muxed", muxed}, {"exclusive", exclusive}};
  for (const Kernel &k : kernels) {
    if (only != nullptr && std::strcmp(only, k.name) != 0)
      continue;
    qel_bench::allocations = 0;
    qel_bench::counting = true;
    kernel_round_trips(k.tms, lf, contexts, reply);
    qel_bench::counting = false;
    std::printf("%-10s %d calls, %.2f allocations per call\n", k.name,
                kernel_calls,
                static_cast<double>(qel_bench::allocations) / kernel_calls);
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--kernels") == 0)
    return run_kernels(nullptr);
  if (argc == 3 && std::strcmp(argv[1], "--kernel") == 0)
    return run_kernels(argv[2]);
  return qel_bench::run_with_ratios(argc, argv, pairs, "operation");
}
