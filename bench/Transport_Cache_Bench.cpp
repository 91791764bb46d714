// A cached lookup plus make_idle (what every invocation on an open
// connection pays to borrow it from its lane's cache and give it back)
// against the raw work it stands for: a mutex-guarded std::unordered_map
// lookup that marks the entry busy and a second locked step that marks it
// idle. The cache holds a few connections to other endpoints and two to
// the one looked up (the first idle one is handed out). Heap allocations
// per iteration are counted (0 expected).
//
// Instruction counts: `Transport_Cache_Bench --kernel` runs the lookup and
// make_idle 10^6 times outside Google Benchmark; under
//   valgrind --tool=callgrind --toggle-collect='*kernel_lookup_idle*'
//     Transport_Cache_Bench --kernel
// (one command line) the instructions "Collected" divided by 10^6 are
// those of one lookup and make_idle (target: at most 200).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/Heap_Count.h"
#include "support/Ratio_Report.h"
#include "support/Cache_Transport.h"

#include "zot/transport/Base_Transport_Property.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/transport/LRU_Connection_Purging_Strategy.h"
#include "zot/transport/Transport_Cache_Manager_T.h"

namespace {

using qel_bench::allocations;
using qel_bench::counting;
using Cache = ZOT::Transport_Cache_Manager;

// A lane's cache with connections to four endpoints, two to the first.
class Cached_Lane {
public:
  Cached_Lane()
      : cache_(20, new ZOT_LRU_Connection_Purging_Strategy(64), 64, true) {
    for (int i = 0; i < 4; ++i) {
      endpoints_.emplace_back(new ZOT_IIOP_Endpoint(
          ("127.0.0." + std::to_string(i + 1)).c_str(), 2809, -1));
      descriptors_.emplace_back(
          new ZOT_Base_Transport_Property(endpoints_.back().get()));
    }
    for (int i = 0; i < 5; ++i) {
      transports_.emplace_back(new qel_test::Cache_Transport(&cache_));
      transports_.back()->post_open(static_cast<size_t>(100 + i));
      cache_.store_transport(descriptors_[i == 4 ? 0 : i].get(),
                             transports_.back().get());
    }
    // The invocation's own descriptor, hashed once as its endpoint is.
    lookup_endpoint_.reset(new ZOT_IIOP_Endpoint("127.0.0.1", 2809, -1));
    lookup_.reset(new ZOT_Base_Transport_Property(lookup_endpoint_.get()));
    lookup_->hash();
  }
  ~Cached_Lane() {
    Cache::Transport_Set all;
    cache_.close_all_entries(all);
    for (ZOT_Transport *t : all)
      t->remove_reference();
  }

  // One borrow and return: 0, or -1 when nothing was available.
  int borrow() {
    ZOT_Transport *transport = nullptr;
    size_t busy = 0;
    if (cache_.find_transport(lookup_.get(), transport, busy) !=
        Cache::FOUND_AVAILABLE)
      return -1;
    transport->make_idle();
    transport->remove_reference();
    return 0;
  }

private:
  Cache cache_;
  std::vector<std::unique_ptr<ZOT_IIOP_Endpoint>> endpoints_;
  std::vector<std::unique_ptr<ZOT_Base_Transport_Property>> descriptors_;
  std::vector<std::unique_ptr<qel_test::Cache_Transport>> transports_;
  std::unique_ptr<ZOT_IIOP_Endpoint> lookup_endpoint_;
  std::unique_ptr<ZOT_Base_Transport_Property> lookup_;
};

// The same work by hand: a locked map lookup marking the entry busy, a
// locked step marking it idle.
class Raw_Lane {
public:
  Raw_Lane() {
    for (int i = 0; i < 4; ++i)
      states_[0x7F000001ULL + static_cast<unsigned>(i)] = 0;
  }
  int borrow() {
    int *state;
    {
      std::lock_guard<std::mutex> guard(lock_);
      const unsigned long long key = key_;
      auto it = states_.find(key);
      if (it == states_.end() || it->second != 0)
        return -1;
      it->second = 2;
      state = &it->second;
    }
    std::lock_guard<std::mutex> guard(lock_);
    *state = 0;
    return 0;
  }

private:
  std::mutex lock_;
  std::unordered_map<unsigned long long, int> states_;
  volatile unsigned long long key_ = 0x7F000001ULL;
};

template <class LANE> void borrow_loop(benchmark::State &state) {
  LANE lane;
  long failed = 0, allocated = 0, rounds = 0;
  for (auto _ : state) {
    allocations = 0;
    counting = true;
    failed += lane.borrow() != 0;
    counting = false;
    allocated += allocations;
    ++rounds;
  }
  if (failed != 0)
    state.SkipWithError("a borrow found nothing available");
  state.counters["allocs_per_borrow"] =
      rounds == 0
          ? 0.0
          : static_cast<double>(allocated) / static_cast<double>(rounds);
}

void BM_Cache_lookup_make_idle(benchmark::State &state) {
  borrow_loop<Cached_Lane>(state);
}
void BM_raw_locked_map(benchmark::State &state) {
  borrow_loop<Raw_Lane>(state);
}
BENCHMARK(BM_Cache_lookup_make_idle);
BENCHMARK(BM_raw_locked_map);

const qel_bench::Pair pairs[] = {
    {"BM_Cache_lookup_make_idle", "BM_raw_locked_map"},
};

// Kept out of line: callgrind's --toggle-collect names it.
__attribute__((noinline)) int kernel_lookup_idle(Cached_Lane &lane, int n) {
  int failed = 0;
  for (int i = 0; i < n; ++i)
    failed += lane.borrow() != 0;
  return failed;
}

} // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--kernel") == 0) {
    Cached_Lane lane;
    const int n = 1000000;
    const int failed = kernel_lookup_idle(lane, n);
    std::printf("%d borrows, %d found nothing\n", n, failed);
    return failed == 0 ? 0 : 1;
  }
  return qel_bench::run_with_ratios(argc, argv, pairs, "borrow");
}
