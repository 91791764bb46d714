// A collocated call of `long add(in long a, in long b)`: directly on the
// servant and through the POA, beside a plain virtual call of the same
// servant and beside omniORB 4.2.5 calling an Echo servant's add in its
// own process (a program of its own: both ORBs define the CORBA symbols).
// Every iteration is a batch of calls; each side times only its calls.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/Adder.h"
#include "support/Own_ORB.h"
#include "support/Program_Timing.h"
#include "support/Ratio_Report.h"
#include "support/Root_POA.h"

namespace {

const long batch = 20000;

typedef std::chrono::steady_clock Clock;

// An ORB collocating by `strategy`, the servant active in its Root POA.
class Collocated_Adder {
public:
  explicit Collocated_Adder(const char *strategy)
      : orb_(zot_test::own_orb("collocation_bench",
                               {"-ORBCollocationStrategy", strategy})) {
    CORBA::Object_var reference =
        zot_test::Root_POA(orb_.in()).activate(&servant_);
    adder_.reset(zot_test::Adder::narrow(reference.in()));
  }
  ~Collocated_Adder() {
    adder_.reset();
    orb_->destroy();
  }
  zot_test::Adder &adder() { return *adder_; }

private:
  zot_test::Adder_Impl servant_;
  CORBA::ORB_var orb_;
  std::unique_ptr<zot_test::Adder> adder_;
};

template <class Call> void time_batches(benchmark::State &state, Call call) {
  for (auto _ : state) {
    CORBA::Long sum = 0;
    const auto start = Clock::now();
    for (long i = 0; i < batch; ++i)
      sum = call(sum);
    const std::chrono::duration<double> took = Clock::now() - start;
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(took.count());
  }
}

void BM_Virtual_Add(benchmark::State &state) {
  zot_test::Adder_Impl impl;
  zot_test::POA_Adder *const servant = &impl;
  benchmark::DoNotOptimize(servant);
  time_batches(state,
               [servant](CORBA::Long sum) { return servant->add(sum, 1); });
}
BENCHMARK(BM_Virtual_Add)->UseManualTime();

void collocated(benchmark::State &state, const char *strategy) {
  Collocated_Adder setup(strategy);
  zot_test::Adder &adder = setup.adder();
  time_batches(state, [&adder](CORBA::Long sum) { return adder.add(sum, 1); });
}

void BM_Direct_Add(benchmark::State &state) {
  collocated(state, "direct");
}
BENCHMARK(BM_Direct_Add)->UseManualTime();

void BM_Thru_POA_Add(benchmark::State &state) {
  collocated(state, "thru_poa");
}
BENCHMARK(BM_Thru_POA_Add)->UseManualTime();

void BM_omniORB_Collocated_Add(benchmark::State &state) {
#ifdef QEL_OMNI_COLLOCATED_ADD
  const std::string command =
      std::string(QEL_OMNI_COLLOCATED_ADD) + " " + std::to_string(batch);
  qel_bench::time_by_program(state, command);
#else
  state.SkipWithError("omniORB was not found when this program was built");
#endif
}
BENCHMARK(BM_omniORB_Collocated_Add)->UseManualTime();

const qel_bench::Pair pairs[] = {
    {"BM_Thru_POA_Add", "BM_omniORB_Collocated_Add"},
    {"BM_Direct_Add", "BM_omniORB_Collocated_Add"},
    {"BM_Direct_Add", "BM_Virtual_Add"},
    {"BM_Thru_POA_Add", "BM_Virtual_Add"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "20000 calls of add");
}
