// How a POA's active object map finds a request's servant, against
// std::unordered_map over the same keys, at 10^3, 10^4 and 10^5 objects:
// from a system id through the active hint (the default: one index check,
// whatever the size), from a user id in the hash map and in the linear map
// (printed for the record: it searches every binding, and at 10^5 objects
// filling it alone takes minutes, so it stops at 10^4), and from a servant.
// Then a bind and an unbind of a fresh generated id against an insert and
// an erase; the table's "allocs" column counts the heap allocations of one
// bind and unbind. Last, what a server does with many objects, through the
// POA: N servants activated in a new POA, each given a reference, then all
// deactivated, with generated ids (the Root POA's policies) and with user
// ids "object-<i>", against inserting, finding and erasing the same keys
// in two new std::unordered_maps (id to servant, servant to id), and
// against omniORB 4.2.5 doing the same in its own process; the CPU time of
// the three steps only. The columns "activate", "reference" and
// "deactivate" give each step's nanoseconds per object, "faults" the page
// faults per object (fresh memory touched). The time per object must not
// grow with N. After the table, our time over the baselines'.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/resource.h>

#include "support/Counting_Servant.h"
#include "support/Heap_Count.h"
#include "support/Map_Servant.h"
#include "support/Own_ORB.h"
#include "support/Program_Timing.h"
#include "support/Ratio_Report.h"
#include "support/Root_POA.h"
#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Id_Assignment_Strategy.h"
#include "zot/portable_server/Id_Hint_Strategy.h"
#include "zot/portable_server/Id_Uniqueness_Strategy.h"
#include "zot/portable_server/Lifespan_Strategy.h"
#include "zot/portable_server/ObjectId_Conversions.h"
#include "zot/portable_server/POA.h"

namespace {

const double min_time = 0.3;

typedef ZOT_Active_Object_Map_Entry Entry;

std::string text(const CORBA::OctetSeq &id) {
  return std::string(reinterpret_cast<const char *>(id.get_buffer()),
                     id.length());
}

// N servants activated with generated ids (the default options), and the
// same ids in a std::unordered_map.
template <int N> struct Population {
  Population(int user_id, CORBA::Long user_demux)
      : servants(N), map(user_id, 1, 0, params(user_demux)) {
    for (int i = 0; i < N; ++i) {
      Entry *entry = nullptr;
      if (user_id) {
        CORBA::OctetSeq id(4);
        id.length(4);
        std::memcpy(id.get_buffer(), &i, 4);
        map.id_uniqueness_strategy().bind_using_user_id(&servants[i], id, -1,
                                                        entry);
      } else {
        map.id_assignment_strategy().bind_using_system_id(&servants[i], -1,
                                                          entry);
      }
      CORBA::OctetSeq *sid = nullptr;
      map.id_hint_strategy().system_id(sid, *entry);
      system_ids.emplace_back(*sid);
      delete sid;
      user_ids.push_back(entry->user_id_);
      by_system_id.emplace(text(system_ids.back()), &servants[i]);
      by_user_id.emplace(text(user_ids.back()), entry);
      by_servant.emplace(&servants[i], entry);
    }
  }
  static ZOT_Active_Object_Map::Parameters params(CORBA::Long user_demux) {
    ZOT_Active_Object_Map::Parameters p;
    p.object_lookup_strategy_for_user_id_policy_ = user_demux;
    return p;
  }

  std::vector<zot_test::Map_Servant> servants;
  ZOT_Active_Object_Map map;
  std::vector<CORBA::OctetSeq> system_ids, user_ids;
  std::unordered_map<std::string, ZOT_ServantBase *> by_system_id;
  std::unordered_map<std::string, Entry *> by_user_id;
  std::unordered_map<ZOT_ServantBase *, Entry *> by_servant;
};

template <int N> Population<N> &system_id_population() {
  static Population<N> p(0, 1);
  return p;
}
template <int N> Population<N> &linear_population() {
  static Population<N> p(1, 0);
  return p;
}

template <int N> void BM_AOM_find_system_id(benchmark::State &state) {
  Population<N> &p = system_id_population<N>();
  int i = 0;
  for (auto _ : state) {
    const CORBA::OctetSeq &sid = p.system_ids[i];
    CORBA::OctetSeq user_id;
    p.map.id_hint_strategy().recover_key(sid, user_id);
    ZOT_ServantBase *servant = nullptr;
    Entry *entry = nullptr;
    benchmark::DoNotOptimize(
        p.map.lifespan_strategy().find_servant_using_system_id_and_user_id(
            sid, user_id, servant, entry));
    i = i + 1 == N ? 0 : i + 1;
  }
}

template <int N> void BM_std_find_system_id(benchmark::State &state) {
  Population<N> &p = system_id_population<N>();
  std::vector<std::string> keys;
  for (const CORBA::OctetSeq &sid : p.system_ids)
    keys.push_back(text(sid));
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.by_system_id.find(keys[i]));
    i = i + 1 == N ? 0 : i + 1;
  }
}

template <int N> void find_user_id(benchmark::State &state, Population<N> &p) {
  int i = 0;
  for (auto _ : state) {
    Entry *entry = nullptr;
    benchmark::DoNotOptimize(p.map.user_id_map().find(p.user_ids[i], entry));
    i = i + 1 == N ? 0 : i + 1;
  }
}
template <int N> void BM_AOM_find_user_id_dynamic(benchmark::State &state) {
  find_user_id(state, system_id_population<N>());
}
template <int N> void BM_AOM_find_user_id_linear(benchmark::State &state) {
  find_user_id(state, linear_population<N>());
}

template <int N> void BM_std_find_user_id(benchmark::State &state) {
  Population<N> &p = system_id_population<N>();
  std::vector<std::string> keys;
  for (const CORBA::OctetSeq &id : p.user_ids)
    keys.push_back(text(id));
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.by_user_id.find(keys[i]));
    i = i + 1 == N ? 0 : i + 1;
  }
}

template <int N> void BM_AOM_find_servant(benchmark::State &state) {
  Population<N> &p = system_id_population<N>();
  int i = 0;
  for (auto _ : state) {
    Entry *entry = nullptr;
    benchmark::DoNotOptimize(p.map.servant_map()->find(&p.servants[i], entry));
    i = i + 1 == N ? 0 : i + 1;
  }
}

template <int N> void BM_std_find_servant(benchmark::State &state) {
  Population<N> &p = system_id_population<N>();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.by_servant.find(&p.servants[i]));
    i = i + 1 == N ? 0 : i + 1;
  }
}

template <int N> void BM_AOM_bind_unbind(benchmark::State &state) {
  Population<N> &p = system_id_population<N>();
  zot_test::Map_Servant servant;
  long allocations = 0, binds = 0;
  for (auto _ : state) {
    qel_bench::allocations = 0;
    qel_bench::counting = true;
    Entry *entry = nullptr;
    p.map.id_assignment_strategy().bind_using_system_id(&servant, -1, entry);
    p.map.id_uniqueness_strategy().unbind_using_user_id(
        CORBA::OctetSeq(entry->user_id_));
    qel_bench::counting = false;
    allocations += qel_bench::allocations;
    ++binds;
  }
  state.counters["allocs"] = static_cast<double>(allocations) / binds;
}

template <int N> void BM_std_insert_erase(benchmark::State &state) {
  Population<N> &p = system_id_population<N>();
  zot_test::Map_Servant servant;
  Entry entry;
  long allocations = 0, binds = 0;
  uint32_t counter = 0x80000000u;
  for (auto _ : state) {
    qel_bench::allocations = 0;
    qel_bench::counting = true;
    const std::string key(reinterpret_cast<const char *>(&++counter), 4);
    p.by_user_id.emplace(key, &entry);
    p.by_servant.emplace(&servant, &entry);
    p.by_user_id.erase(key);
    p.by_servant.erase(&servant);
    qel_bench::counting = false;
    allocations += qel_bench::allocations;
    ++binds;
  }
  state.counters["allocs"] = static_cast<double>(allocations) / binds;
}

// A POA's life with N objects: each activated, given a reference and
// deactivated, step by step over all of them. Every round has a new POA,
// whose maps start at their first size as a server's do: with the Root
// POA's id policies (generated ids) or with USER_ID. Each step is timed by
// the thread's CPU clock; creating and destroying the POA is not timed.
namespace PS = PortableServer;

// The calling thread's CPU time: other load on the machine does not count.
struct Clock {
  typedef std::chrono::nanoseconds duration;
  typedef duration::rep rep;
  typedef duration::period period;
  typedef std::chrono::time_point<Clock> time_point;
  static constexpr bool is_steady = true;
  static time_point now() {
    timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(std::chrono::seconds(t.tv_sec) +
                      std::chrono::nanoseconds(t.tv_nsec));
  }
};

struct POA_Server {
  PS::POA_ptr new_poa(bool user_id) {
    CORBA::PolicyList policies(1);
    if (user_id) {
      policies.length(1);
      policies[0] = root->create_id_assignment_policy(PS::USER_ID);
    }
    const std::string name = "round " + std::to_string(++rounds);
    return root->create_POA(name.c_str(), root.manager(), policies);
  }

  CORBA::ORB_var orb = zot_test::own_orb("aom", {"-ORBGestalt", "LOCAL"});
  zot_test::Root_POA root{orb.in(), zot_test::Root_POA::holding};
  long rounds = 0;
};

POA_Server &poa_server() {
  static POA_Server s;
  return s;
}

std::string user_id_text(int i) {
  return "object-" + std::to_string(i);
}

// The thread's minor page faults so far: fresh memory the steps touched,
// which some virtual machines make far dearer than the work itself.
long minor_faults() {
  rusage usage;
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Nanoseconds per object of each step, and page faults per object, as
// table columns.
struct Steps {
  Clock::duration activate{}, reference{}, deactivate{};
  long faults = 0;

  void report(benchmark::State &state, int n) const {
    const auto column = [&](double total) {
      return benchmark::Counter(total / n, benchmark::Counter::kAvgIterations);
    };
    const auto nanoseconds = [](Clock::duration d) {
      return std::chrono::duration<double, std::nano>(d).count();
    };
    state.counters["activate"] = column(nanoseconds(activate));
    state.counters["reference"] = column(nanoseconds(reference));
    state.counters["deactivate"] = column(nanoseconds(deactivate));
    state.counters["faults"] = column(static_cast<double>(faults));
  }
};

template <int N> struct Servants {
  Servants() {
    for (auto &servant : all)
      servant.reset(new qel_bench::Counting_Servant);
  }
  std::unique_ptr<qel_bench::Counting_Servant> all[N];
};

// Generated ids come from activate_object and name the servant in
// servant_to_reference; user ids are given and named in id_to_reference.
template <int N> void poa_cycle(benchmark::State &state, bool user_id) {
  const std::unique_ptr<Servants<N>> servants(new Servants<N>);
  std::vector<PS::ObjectId_var> ids(N);
  if (user_id)
    for (int i = 0; i < N; ++i)
      ids[i] = PS::string_to_ObjectId(user_id_text(i).c_str());
  Steps steps;
  for (auto _ : state) {
    PS::POA_var poa = poa_server().new_poa(user_id);
    const long faults = minor_faults();
    const Clock::time_point first = Clock::now();
    Clock::time_point start = first;
    for (int i = 0; i < N; ++i) {
      PS::Servant const servant = servants->all[i].get();
      if (user_id)
        poa->activate_object_with_id(ids[i].in(), servant);
      else
        ids[i] = poa->activate_object(servant);
    }
    Clock::time_point done = Clock::now();
    steps.activate += done - start;
    start = done;
    for (int i = 0; i < N; ++i) {
      CORBA::Object_var reference =
          user_id ? poa->id_to_reference(ids[i].in())
                  : poa->servant_to_reference(servants->all[i].get());
    }
    done = Clock::now();
    steps.reference += done - start;
    start = done;
    for (int i = 0; i < N; ++i)
      poa->deactivate_object(ids[i].in());
    done = Clock::now();
    steps.deactivate += done - start;
    steps.faults += minor_faults() - faults;
    state.SetIterationTime(std::chrono::duration<double>(done - first).count());
    poa->destroy(false, true);
  }
  steps.report(state, N);
}

template <int N> void BM_POA_cycle_system_id(benchmark::State &state) {
  poa_cycle<N>(state, false);
}
template <int N> void BM_POA_cycle_user_id(benchmark::State &state) {
  poa_cycle<N>(state, true);
}

// The same steps over two new std::unordered_maps: the id bound to the
// servant and back, the id found and copied for the reference, both
// erased.
template <int N>
void std_cycle(benchmark::State &state, const std::vector<std::string> &keys) {
  const std::unique_ptr<Servants<N>> servants(new Servants<N>);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::unordered_map<std::string, ZOT_ServantBase *> by_id;
    std::unordered_map<ZOT_ServantBase *, std::string> by_servant;
    for (int i = 0; i < N; ++i) {
      by_id.emplace(keys[i], servants->all[i].get());
      by_servant.emplace(servants->all[i].get(), keys[i]);
    }
    for (int i = 0; i < N; ++i) {
      std::string reference = by_servant.find(servants->all[i].get())->second;
      benchmark::DoNotOptimize(reference);
    }
    for (int i = 0; i < N; ++i) {
      by_servant.erase(by_id.find(keys[i])->second);
      by_id.erase(keys[i]);
    }
    state.SetIterationTime(
        std::chrono::duration<double>(Clock::now() - start).count());
  }
}

template <int N> void BM_std_cycle_system_id(benchmark::State &state) {
  std::vector<std::string> keys;
  for (uint32_t i = 1; i <= N; ++i)
    keys.emplace_back(reinterpret_cast<const char *>(&i), sizeof i);
  std_cycle<N>(state, keys);
}

template <int N> void BM_std_cycle_user_id(benchmark::State &state) {
  std::vector<std::string> keys;
  for (int i = 0; i < N; ++i)
    keys.push_back(user_id_text(i));
  std_cycle<N>(state, keys);
}

template <int N>
void omni_cycle(benchmark::State &state, [[maybe_unused]] bool user_id) {
#ifdef QEL_OMNI_POA_CYCLE
  qel_bench::time_by_program(state, std::string(QEL_OMNI_POA_CYCLE) + " " +
                                        std::to_string(N) + " " +
                                        (user_id ? "1" : "0"));
#else
  state.SkipWithError("omniORB was not found when this program was built");
#endif
}
template <int N> void BM_omni_cycle_system_id(benchmark::State &state) {
  omni_cycle<N>(state, false);
}
template <int N> void BM_omni_cycle_user_id(benchmark::State &state) {
  omni_cycle<N>(state, true);
}

#define SIZES(NAME)                                                            \
  BENCHMARK_TEMPLATE(NAME, 1000)->MinTime(min_time);                           \
  BENCHMARK_TEMPLATE(NAME, 10000)->MinTime(min_time);                          \
  BENCHMARK_TEMPLATE(NAME, 100000)->MinTime(min_time)

SIZES(BM_AOM_find_system_id);
SIZES(BM_std_find_system_id);
SIZES(BM_AOM_find_user_id_dynamic);
SIZES(BM_std_find_user_id);
BENCHMARK_TEMPLATE(BM_AOM_find_user_id_linear, 1000)->MinTime(min_time);
BENCHMARK_TEMPLATE(BM_AOM_find_user_id_linear, 10000)->MinTime(min_time);
SIZES(BM_AOM_find_servant);
SIZES(BM_std_find_servant);
SIZES(BM_AOM_bind_unbind);
SIZES(BM_std_insert_erase);

#define CYCLES(NAME)                                                           \
  BENCHMARK_TEMPLATE(NAME, 1000)->MinTime(min_time)->UseManualTime();          \
  BENCHMARK_TEMPLATE(NAME, 10000)->MinTime(min_time)->UseManualTime();         \
  BENCHMARK_TEMPLATE(NAME, 100000)->MinTime(min_time)->UseManualTime()

CYCLES(BM_POA_cycle_system_id);
CYCLES(BM_std_cycle_system_id);
CYCLES(BM_omni_cycle_system_id);
CYCLES(BM_POA_cycle_user_id);
CYCLES(BM_std_cycle_user_id);
CYCLES(BM_omni_cycle_user_id);

#define PAIR(OURS, BASE, N)                                                    \
  { #OURS "<" #N ">", #BASE "<" #N ">" }
#define PAIRS(OURS, BASE)                                                      \
  PAIR(OURS, BASE, 1000), PAIR(OURS, BASE, 10000), PAIR(OURS, BASE, 100000)

const qel_bench::Pair pairs[] = {
    PAIRS(BM_AOM_find_system_id, BM_std_find_system_id),
    PAIRS(BM_AOM_find_user_id_dynamic, BM_std_find_user_id),
    PAIR(BM_AOM_find_user_id_linear, BM_std_find_user_id, 1000),
    PAIR(BM_AOM_find_user_id_linear, BM_std_find_user_id, 10000),
    PAIRS(BM_AOM_find_servant, BM_std_find_servant),
    PAIRS(BM_AOM_bind_unbind, BM_std_insert_erase),
    PAIRS(BM_POA_cycle_system_id, BM_std_cycle_system_id),
    PAIRS(BM_POA_cycle_system_id, BM_omni_cycle_system_id),
    PAIRS(BM_POA_cycle_user_id, BM_std_cycle_user_id),
    PAIRS(BM_POA_cycle_user_id, BM_omni_cycle_user_id),
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "lookup");
}
