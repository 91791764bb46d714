// CORBA::ORB_init and destroy of an ORB with a private ("LOCAL") gestalt,
// 100 cycles, beside omniORB 4.2.5 doing the same in a process of its own
// (both ORBs define the CORBA symbols). Each side times only its cycles;
// the omniORB process's start-up is not counted.
//
// The interceptor library is still an empty skeleton, so a no-op
// initializer registry stands in for it in the process's gestalt; without
// one every ORB loads and unloads that library (and the two it needs)
// looking for the registry.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "qel/Service_Config.h"
#include "support/Idle_Initializer_Registry.h"
#include "support/Program_Timing.h"
#include "support/Ratio_Report.h"
#include "zot/orb/ORB.h"

namespace {

const int cycles = 100;

void stand_in_registry() {
  static QEL_Static_Svc_Descriptor registry =
      zot_test::idle_initializer_registry();
  QEL_Service_Config::global()->process_directive(registry, true);
}

void BM_ORB_init_destroy_local(benchmark::State &state) {
  static const bool ready = (stand_in_registry(), true);
  (void)ready;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < cycles; ++i) {
      char name[] = "bench";
      char gestalt[] = "-ORBGestalt";
      char local[] = "LOCAL";
      char *words[] = {name, gestalt, local, nullptr};
      int count = 3;
      CORBA::ORB_ptr orb = CORBA::ORB_init(count, words, "cycle");
      orb->destroy();
      CORBA::release(orb);
    }
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
  }
}
BENCHMARK(BM_ORB_init_destroy_local)->UseManualTime();

void BM_omniORB_init_destroy(benchmark::State &state) {
#ifdef QEL_OMNI_ORB_INIT_CYCLES
  const std::string command =
      std::string(QEL_OMNI_ORB_INIT_CYCLES) + " " + std::to_string(cycles);
  qel_bench::time_by_program(state, command);
#else
  state.SkipWithError("omniORB was not found when this program was built");
#endif
}
BENCHMARK(BM_omniORB_init_destroy)->UseManualTime();

const qel_bench::Pair pairs[] = {
    {"BM_ORB_init_destroy_local", "BM_omniORB_init_destroy"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "100 cycles");
}
