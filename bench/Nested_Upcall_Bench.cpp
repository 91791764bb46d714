// How deep upcalls nest on one server thread, and the stack each nested
// upcall takes, under the loads of servers whose servants relay each call
// to the next server of a ring (tests/support/Relay_Ring.h): clients call
// the first server at once, each chain going round the ring `depth` times
// one server after the other. The servers' threads in run() have the
// default stack size (the stack limit, 8 MiB as a rule) unless the load
// gives one, and servants a large buffer when it says. Past the bound a
// nested request is answered TRANSIENT instead of being served on top.
// Counters: deepest, the deepest nesting of one thread; octets_per_level,
// the stack per nested upcall; returned and transient, the calls' ends
// (other: anything else, 0 expected). The time is the whole load's.

#include <benchmark/benchmark.h>

#include <string>

#include "support/Relay_Ring.h"

namespace {

void BM_Nested_Upcalls(benchmark::State &state, zot_test::Ring_Load load) {
  zot_test::Ring_Outcome out;
  for (auto _ : state)
    out = zot_test::run_ring_load(load);
  state.counters["deepest"] = out.deepest;
  state.counters["octets_per_level"] = static_cast<double>(out.bytes_per_level);
  state.counters["returned"] = out.returned;
  state.counters["transient"] = out.transient;
  state.counters["other"] = out.other;
  if (out.after != 1)
    state.SkipWithError("the servers did not serve a short chain afterwards");
}

// name, servers, threads in run() each, stack (default), clients, calls
// per client, depth, GIOP version; then whether refused calls are sent
// again, clients that vanish, and the stack each servant takes before its
// nested call (a large local buffer).
const zot_test::Ring_Load loads[] = {
    {"ring3_8_clients_depth10", 3, 1, 0, 8, 1, 10, "1.2"},
    {"ring3_32_clients_depth30", 3, 1, 0, 32, 1, 30, "1.2"},
    {"pair_64_clients_5_chains_depth40", 2, 1, 0, 64, 5, 40, "1.2"},
    {"pair_4_threads_64_clients_depth40", 2, 4, 0, 64, 5, 40, "1.2"},
    {"pair_32_clients_depth120", 2, 1, 0, 32, 1, 120, "1.2"},
    {"pair_depth400_frames_256k", 2, 1, 0, 1, 1, 400, "1.2", false, 0,
     256 * 1024},
    {"pair_1m_threads_depth400_frames_64k", 2, 1, 1024 * 1024, 1, 1, 400, "1.2",
     false, 0, 64 * 1024},
};

// One benchmark a load, each run once: a load is seconds long.
const bool registered = [] {
  for (const zot_test::Ring_Load &load : loads)
    benchmark::RegisterBenchmark(
        (std::string("BM_Nested_Upcalls/") + load.name).c_str(),
        BM_Nested_Upcalls, load)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  return true;
}();

} // namespace
