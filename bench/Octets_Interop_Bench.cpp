// Large sequence<octet> echoes of 1 MiB and 16 MiB, sent from the caller's
// memory:
// - from our client to omniORB 4.2.5's Shapes server (a separate process
//   built with omniidl), beside a raw TCP echo of the same bytes (a peer
//   that reads the whole message, then sends it back);
// - between our client and our server (the README's server with the
//   tests' Shapes skeleton, in a process of its own) beside omniORB's own
//   pair: its client against its server, a batch per iteration (its time
//   per call is that benchmark's time, its own faults per call its
//   counter; its server's faults per call are those of our client's row
//   against it).
// Page faults per call of the client and of the server are counted after
// two calls (the connection's and the heap's own start-up left out). Both
// omniORB peers take messages of up to 64 MiB. Skips what needs a peer that was
// not built.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/Large_Calls.h"
#include "support/Peer_World.h"
#include "support/Program_Timing.h"
#include "support/Ratio_Report.h"
#include "support/Raw_Message_Echo.h"
#include "support/Shapes_Stub.h"

namespace {

typedef qel_bench::Peer_World<Demo::Shapes> World;

World &world() {
  static char name[] = "octets_bench";
  static World w(QEL_OMNI_SHAPES_SERVER, QEL_OUR_BENCH_SERVER, "shapes", name);
  return w;
}

// Our client's echo_octets calls of `bytes` to `server`.
void ours_octets(benchmark::State &state, const World::Server &server,
                 size_t bytes) {
  if (World::skip(state, server))
    return;
  std::vector<CORBA::Octet> memory(bytes, 'o');
  const CORBA::ULong length = static_cast<CORBA::ULong>(bytes);
  // The caller's octets, lent to the sequence (not released by it).
  const Demo::Octets data(length, length, memory.data(), false);
  qel_bench::time_large_calls(
      state, bytes,
      [&] {
        Demo::Octets_var back = server.object->echo_octets(data);
        benchmark::DoNotOptimize(back->get_buffer());
      },
      server.pid());
}

// omniORB's client, `calls` echo_octets calls of `bytes` per iteration
// after two: its time per call is the iteration's time.
void omni_octets(benchmark::State &state, size_t bytes, int calls) {
  if (World::skip(state, world().omni))
    return;
  const std::string command =
      std::string(QEL_OMNI_SHAPES_CLIENT) + " -ORBgiopMaxMsgSize " +
      qel_bench::omni_max_message + " " + world().omni.ior() +
      " bench-octets " + std::to_string(bytes) + " " + std::to_string(calls);
  qel_bench::time_by_program_rate(state, command, "octets", bytes);
}

void BM_Ours_Octets_1M(benchmark::State &state) {
  ours_octets(state, world().omni, 1 << 20);
}
void BM_Our_Pair_Octets_1M(benchmark::State &state) {
  ours_octets(state, world().ours, 1 << 20);
}
void BM_Raw_Echo_1M(benchmark::State &state) {
  qel_bench::raw_message_echo(state, 1 << 20);
}
void BM_OmniORB_Client_Octets_1M(benchmark::State &state) {
  omni_octets(state, 1 << 20, 50);
}
void BM_Ours_Octets_16M(benchmark::State &state) {
  ours_octets(state, world().omni, 16 << 20);
}
void BM_Our_Pair_Octets_16M(benchmark::State &state) {
  ours_octets(state, world().ours, 16 << 20);
}
void BM_Raw_Echo_16M(benchmark::State &state) {
  qel_bench::raw_message_echo(state, 16 << 20);
}
void BM_OmniORB_Client_Octets_16M(benchmark::State &state) {
  omni_octets(state, 16 << 20, 5);
}
BENCHMARK(BM_Ours_Octets_1M)->UseRealTime();
BENCHMARK(BM_Our_Pair_Octets_1M)->UseRealTime();
BENCHMARK(BM_Raw_Echo_1M)->UseRealTime();
BENCHMARK(BM_OmniORB_Client_Octets_1M)->UseManualTime()->Iterations(5);
// A few 16 MiB calls more than the minimum time asks for: the faults per
// call after the first ones, not theirs.
BENCHMARK(BM_Ours_Octets_16M)->UseRealTime()->Iterations(8);
BENCHMARK(BM_Our_Pair_Octets_16M)->UseRealTime()->Iterations(8);
BENCHMARK(BM_Raw_Echo_16M)->UseRealTime();
BENCHMARK(BM_OmniORB_Client_Octets_16M)->UseManualTime()->Iterations(5);

const qel_bench::Pair pairs[] = {
    {"BM_Ours_Octets_1M", "BM_Raw_Echo_1M"},
    {"BM_Ours_Octets_1M", "BM_OmniORB_Client_Octets_1M"},
    {"BM_Ours_Octets_16M", "BM_Raw_Echo_16M"},
    {"BM_Ours_Octets_16M", "BM_OmniORB_Client_Octets_16M"},
    {"BM_Our_Pair_Octets_1M", "BM_OmniORB_Client_Octets_1M"},
    {"BM_Our_Pair_Octets_16M", "BM_OmniORB_Client_Octets_16M"},
};

} // namespace

int main(int argc, char **argv) {
  const int result = qel_bench::run_with_ratios(argc, argv, pairs, "call");
  world().finish();
  return result;
}
