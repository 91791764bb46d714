// Large sequence<octet> echoes against omniORB 4.2.5's Shapes server (a
// separate process built with omniidl): echo_octets of 1 MiB and 16 MiB
// from our client, sent from the caller's memory, beside a raw TCP echo of
// the same bytes (a peer that reads the whole message, then sends it back)
// and beside omniORB's own client (a batch per iteration: its time per
// call is that benchmark's time), with the process's page faults per call
// after a first call (the connection's own start-up left out). Both
// omniORB peers take messages of up to 64 MiB. Skips everything when the
// peers were not built.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/Omni_Peer_World.h"
#include "support/Large_Calls.h"
#include "support/Program_Timing.h"
#include "support/Ratio_Report.h"
#include "support/Raw_Message_Echo.h"
#include "support/Shapes_Stub.h"

namespace {

typedef qel_bench::Omni_Peer_World<Demo::Shapes> World;

World &world() {
  static char name[] = "octets_bench";
  static World w(QEL_OMNI_SHAPES_SERVER, name);
  return w;
}

void ours_octets(benchmark::State &state, size_t bytes) {
  if (world().skip(state))
    return;
  std::vector<CORBA::Octet> memory(bytes, 'o');
  const CORBA::ULong length = static_cast<CORBA::ULong>(bytes);
  // The caller's octets, lent to the sequence (not released by it).
  const Demo::Octets data(length, length, memory.data(), false);
  qel_bench::time_large_calls(state, bytes, [&data] {
    Demo::Octets_var back = world().object->echo_octets(data);
    benchmark::DoNotOptimize(back->get_buffer());
  });
}

// omniORB's client, `calls` echo_octets calls of `bytes` per iteration:
// its time per call is the iteration's time.
void omni_octets(benchmark::State &state, size_t bytes, int calls) {
  if (world().skip(state))
    return;
  const std::string command =
      std::string(QEL_OMNI_SHAPES_CLIENT) + " -ORBgiopMaxMsgSize " +
      qel_bench::omni_max_message + " " + world().peer->ior() +
      " bench-octets " + std::to_string(bytes) + " " + std::to_string(calls);
  qel_bench::time_by_program_rate(state, command, "octets %lf", bytes);
}

void BM_Ours_Octets_1M(benchmark::State &state) {
  ours_octets(state, 1 << 20);
}
void BM_Raw_Echo_1M(benchmark::State &state) {
  qel_bench::raw_message_echo(state, 1 << 20);
}
void BM_OmniORB_Client_Octets_1M(benchmark::State &state) {
  omni_octets(state, 1 << 20, 50);
}
void BM_Ours_Octets_16M(benchmark::State &state) {
  ours_octets(state, 16 << 20);
}
void BM_Raw_Echo_16M(benchmark::State &state) {
  qel_bench::raw_message_echo(state, 16 << 20);
}
void BM_OmniORB_Client_Octets_16M(benchmark::State &state) {
  omni_octets(state, 16 << 20, 5);
}
BENCHMARK(BM_Ours_Octets_1M)->UseRealTime();
BENCHMARK(BM_Raw_Echo_1M)->UseRealTime();
BENCHMARK(BM_OmniORB_Client_Octets_1M)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Ours_Octets_16M)->UseRealTime();
BENCHMARK(BM_Raw_Echo_16M)->UseRealTime();
BENCHMARK(BM_OmniORB_Client_Octets_16M)->UseManualTime()->Iterations(5);

const qel_bench::Pair pairs[] = {
    {"BM_Ours_Octets_1M", "BM_Raw_Echo_1M"},
    {"BM_Ours_Octets_1M", "BM_OmniORB_Client_Octets_1M"},
    {"BM_Ours_Octets_16M", "BM_Raw_Echo_16M"},
    {"BM_Ours_Octets_16M", "BM_OmniORB_Client_Octets_16M"},
};

} // namespace

int main(int argc, char **argv) {
  const int result = qel_bench::run_with_ratios(argc, argv, pairs, "call");
  world().finish();
  return result;
}
