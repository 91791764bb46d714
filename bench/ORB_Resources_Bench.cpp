// The broker's per-thread record, its clock and its adapter dispatch,
// each beside the raw operation it stands on.
//
// Targets: ZOT_TSS_Resources::instance() within 2x of a thread_local read;
// the ORB time policy's current time within 1.2x of gettimeofday;
// dispatch over four adapters within 1.2x of four virtual calls.

#include <sys/time.h>

#include <memory>

#include <benchmark/benchmark.h>

#include "support/Ratio_Report.h"
#include "zot/orb/Adapter_Registry.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/ORB_Time_Policy.h"
#include "zot/standard/ObjectKey.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/ServerRequest.h"
#include "zot/orb/TSS_Resources.h"

namespace {

const double min_time = 0.2;

void BM_ZOT_TSS_Resources_instance(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ZOT_TSS_Resources::instance());
}
BENCHMARK(BM_ZOT_TSS_Resources_instance)->MinTime(min_time);

struct Per_Thread {
  int value = 0;
};

// What a per-thread record costs at best: one load of a thread_local
// pointer to it, redone every iteration (volatile: never hoisted).
thread_local Per_Thread *volatile thread_record = nullptr;

void BM_thread_local_read(benchmark::State &state) {
  Per_Thread record;
  thread_record = &record;
  for (auto _ : state) {
    Per_Thread *const read = thread_record;
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_thread_local_read)->MinTime(min_time);

void BM_ZOT_ORB_Time_Policy_now(benchmark::State &state) {
  const ZOT::ORB_Time_Policy clock;
  for (auto _ : state)
    benchmark::DoNotOptimize(clock());
}
BENCHMARK(BM_ZOT_ORB_Time_Policy_now)->MinTime(min_time);

void BM_gettimeofday(benchmark::State &state) {
  timeval tv;
  for (auto _ : state) {
    ::gettimeofday(&tv, nullptr);
    benchmark::DoNotOptimize(tv);
  }
}
BENCHMARK(BM_gettimeofday)->MinTime(min_time);

// Answers `answer` to every dispatch.
class Fixed_Adapter : public ZOT_Adapter {
public:
  explicit Fixed_Adapter(int answer) : answer_(answer) {}
  void open() override {}
  void close(int) override {}
  void check_close(int) override {}
  int priority() const override { return answer_ == 0 ? 10 : 0; }
  __attribute__((noinline)) int dispatch(ZOT::ObjectKey &, ZOT_ServerRequest &,
                                         CORBA::Object_out) override {
    return answer_;
  }
  const char *name() const override { return "fixed"; }
  CORBA::Object_ptr root() override { return nullptr; }
  CORBA::Object_ptr create_collocated_object(ZOT_Stub *,
                                             const ZOT_MProfile &) override {
    return nullptr;
  }
  CORBA::Long initialize_collocated_object(ZOT_Stub *) override { return 1; }

private:
  int answer_;
};

struct Dispatch_Setup {
  ZOT_InputCDR in{size_t(64)};
  ZOT_OutputCDR out;
  ZOT_ServerRequest request{nullptr, in, out, nullptr, nullptr};
  ZOT::ObjectKey key;
};

void BM_ZOT_Adapter_Registry_dispatch_4(benchmark::State &state) {
  ZOT_Adapter_Registry registry;
  for (int i = 0; i < 3; ++i)
    registry.insert(new Fixed_Adapter(ZOT_Adapter::DS_MISMATCHED_KEY));
  registry.insert(new Fixed_Adapter(0)); // the last one claims the key
  Dispatch_Setup setup;
  CORBA::Object_ptr forward = nullptr;
  for (auto _ : state) {
    registry.dispatch(setup.key, setup.request, forward);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ZOT_Adapter_Registry_dispatch_4)->MinTime(min_time);

void BM_four_virtual_calls(benchmark::State &state) {
  // Four adapters on the heap behind base pointers, as the registry keeps
  // them; the compiler does not know their types.
  std::unique_ptr<ZOT_Adapter> owned[] = {
      std::unique_ptr<ZOT_Adapter>(new Fixed_Adapter(2)),
      std::unique_ptr<ZOT_Adapter>(new Fixed_Adapter(2)),
      std::unique_ptr<ZOT_Adapter>(new Fixed_Adapter(2)),
      std::unique_ptr<ZOT_Adapter>(new Fixed_Adapter(0))};
  ZOT_Adapter *adapters[] = {owned[0].get(), owned[1].get(), owned[2].get(),
                             owned[3].get()};
  Dispatch_Setup setup;
  CORBA::Object_ptr forward = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(adapters);
    for (ZOT_Adapter *adapter : adapters)
      if (adapter->dispatch(setup.key, setup.request, forward) != 2)
        break;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_four_virtual_calls)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_ZOT_TSS_Resources_instance", "BM_thread_local_read"},
    {"BM_ZOT_ORB_Time_Policy_now", "BM_gettimeofday"},
    {"BM_ZOT_Adapter_Registry_dispatch_4", "BM_four_virtual_calls"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "operation");
}
