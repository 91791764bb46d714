// Finding an operation by the name a client sent, in each operation table
// kind, against std::unordered_map<std::string_view, ...> over the same
// names, side by side in one run: a hit, a miss (a name one character off,
// of a length some operation has), and the collocated find. Each reports
// the heap allocations per lookup (0 is the goal). The miss log line is
// masked for the run: what is measured is the lookup, not the logger.
// After the usual table it prints, for each pair, our time per lookup over
// the baseline's.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/Heap_Count.h"
#include "support/Operation_Tables.h"
#include "support/Ratio_Report.h"
#include "zot/types/Debug.h"

namespace {

// Times operation lookups by cycling through a fixed list of names and passing each one to a
// lookup callable. The BM_ functions only choose a table and a name list; the find helpers wrap
// the lookup in a lambda, and run() holds the one timed loop. Name lists, the baseline map and the
// dynamic table are built on first use, which happens before run() starts counting. The allocation
// counter and its switch are shared by all benchmarks, so run() resets them on each call and
// expects no other run beside it.
const double min_time = 0.3; // seconds per benchmark: the run stays short

// Borrows its text, which must outlive it. The length leaves out the terminator and is worked out
// ahead, so no strlen falls inside the timed lambdas.
struct Name {
  const char *text;
  unsigned int length;
};

std::vector<Name> names_of(const std::vector<const char *> &texts) {
  std::vector<Name> names;
  for (const char *t : texts)
    names.push_back({t, static_cast<unsigned int>(std::strlen(t))});
  return names;
}

// The local vector of pointers dies after the first call, but the names still point at the strings
// of policy_operations(), not into that vector.
const std::vector<Name> &hits() {
  static const std::vector<Name> names = [] {
    std::vector<const char *> texts;
    for (unsigned int i = 0; i < zot_test::policy_operation_count; ++i)
      texts.push_back(zot_test::policy_operations()[i].opname);
    return names_of(texts);
  }();
  return names;
}

// Nothing checks that these lookups fail, so a name added here must be absent from the tables, or
// the miss benchmarks would partly time hits.
const std::vector<Name> &misses() {
  static const std::vector<Name> names =
      names_of({"copi", "destroz", "_is_b", "_non_existenx", "_interfacf",
                "_repository_ie", "_componenu", "_get_policy_typf"});
  return names;
}

// The keys are views into the opname strings, so those must outlive the map. Searching by view
// also needs no temporary std::string.
typedef std::unordered_map<std::string_view, ZOT::Operation_Skeletons> Std_Map;

const Std_Map &std_map() {
  static const Std_Map map = [] {
    Std_Map m;
    for (unsigned int i = 0; i < zot_test::policy_operation_count; ++i) {
      const ZOT_operation_db_entry &e = zot_test::policy_operations()[i];
      ZOT::Operation_Skeletons skels;
      skels.skel_ptr = e.skel_ptr;
      skels.direct_skel_ptr = e.direct_skel_ptr;
      // The key's length is found by strlen here. If a name occurred twice, emplace would keep the
      // first entry.
      m.emplace(e.opname, skels);
    }
    return m;
  }();
  return map;
}

// Masks every priority of the broker's log category for the benchmark's
// life.
class Quiet {
public:
  Quiet() : mask_(ZOT_log_category().priority_mask(0)) {}
  ~Quiet() { ZOT_log_category().priority_mask(mask_); }

private:
  unsigned long mask_;
};

// The names must not be empty, since names[0] is read on the first pass. Taking the callable as a
// template parameter lets the compiler inline it, with no std::function call in the measured time.
template <class Lookup>
void run(benchmark::State &state, const std::vector<Name> &names,
         Lookup lookup) {
  Quiet quiet;
  size_t i = 0;
  qel_bench::allocations = 0;
  qel_bench::counting = true;
  for (auto _ : state) {
    // The result is otherwise unused, so without this the optimizer could drop the lookup.
    benchmark::DoNotOptimize(lookup(names[i]));
    // Wraps by comparison, which spares the timed loop a division. With 8 names, i runs from 0 to
    // 7 and then returns to 0.
    i = i + 1 == names.size() ? 0 : i + 1;
  }
  // Counting stops before the counter is stored below, because inserting into state.counters can
  // itself allocate.
  qel_bench::counting = false;
  // kAvgIterations divides by the iteration count: 500 allocations in 1000 iterations are reported
  // as 0.5.
  state.counters["allocations_per_lookup"] =
      benchmark::Counter(static_cast<double>(qel_bench::allocations),
                         benchmark::Counter::kAvgIterations);
}

template <class Table>
void table_find(benchmark::State &state, Table &table,
                const std::vector<Name> &names) {
  run(state, names, [&](const Name &n) {
    ZOT_Skeleton skel = nullptr;
    // A find result of 0 means the name was found; any other result becomes nullptr, the same
    // answer the baseline gives for a miss.
    return table.find(n.text, skel, n.length) == 0 ? skel : nullptr;
  });
}

template <class Table>
void table_find_direct(benchmark::State &state, Table &table) {
  run(state, hits(), [&](const Name &n) {
    ZOT_Collocated_Skeleton skel = nullptr;
    return table.find(n.text, skel, ZOT::ZOT_CS_DIRECT_STRATEGY, n.length) == 0
               ? skel
               : nullptr;
  });
}

// The map is fetched before run(), so building it on the first call is neither timed nor counted.
void std_find(benchmark::State &state, const std::vector<Name> &names) {
  const Std_Map &map = std_map();
  run(state, names, [&](const Name &n) {
    const auto found = map.find(std::string_view(n.text, n.length));
    return found != map.end() ? found->second.skel_ptr : nullptr;
  });
}

void std_find_direct(benchmark::State &state) {
  const Std_Map &map = std_map();
  run(state, hits(), [&](const Name &n) {
    const auto found = map.find(std::string_view(n.text, n.length));
    return found != map.end() ? found->second.direct_skel_ptr : nullptr;
  });
}

zot_test::Policy_Perfect_Hash_OpTable perfect;
zot_test::Policy_Binary_Search_OpTable binary;
zot_test::Policy_Linear_Search_OpTable linear;
// The static pointer owns the table until the program exits. Callers evaluate dynamic() as an
// argument, so construction stays outside the timed loop.
ZOT_Dynamic_Hash_OpTable &dynamic() {
  static std::unique_ptr<ZOT_Dynamic_Hash_OpTable> table(
      zot_test::policy_dynamic_table());
  return *table;
}

void BM_Perfect_Hash_hit(benchmark::State &s) {
  table_find(s, perfect, hits());
}
void BM_Perfect_Hash_miss(benchmark::State &s) {
  table_find(s, perfect, misses());
}
void BM_Perfect_Hash_direct(benchmark::State &s) {
  table_find_direct(s, perfect);
}
void BM_Binary_Search_hit(benchmark::State &s) {
  table_find(s, binary, hits());
}
void BM_Binary_Search_miss(benchmark::State &s) {
  table_find(s, binary, misses());
}
void BM_Binary_Search_direct(benchmark::State &s) {
  table_find_direct(s, binary);
}
void BM_Linear_Search_hit(benchmark::State &s) {
  table_find(s, linear, hits());
}
void BM_Linear_Search_miss(benchmark::State &s) {
  table_find(s, linear, misses());
}
void BM_Linear_Search_direct(benchmark::State &s) {
  table_find_direct(s, linear);
}
void BM_Dynamic_Hash_hit(benchmark::State &s) {
  table_find(s, dynamic(), hits());
}
void BM_Dynamic_Hash_miss(benchmark::State &s) {
  table_find(s, dynamic(), misses());
}
void BM_Dynamic_Hash_direct(benchmark::State &s) {
  table_find_direct(s, dynamic());
}
void BM_std_unordered_map_hit(benchmark::State &s) {
  std_find(s, hits());
}
void BM_std_unordered_map_miss(benchmark::State &s) {
  std_find(s, misses());
}
void BM_std_unordered_map_direct(benchmark::State &s) {
  std_find_direct(s);
}

BENCHMARK(BM_Perfect_Hash_hit)->MinTime(min_time);
BENCHMARK(BM_Perfect_Hash_miss)->MinTime(min_time);
BENCHMARK(BM_Perfect_Hash_direct)->MinTime(min_time);
BENCHMARK(BM_Binary_Search_hit)->MinTime(min_time);
BENCHMARK(BM_Binary_Search_miss)->MinTime(min_time);
BENCHMARK(BM_Binary_Search_direct)->MinTime(min_time);
BENCHMARK(BM_Linear_Search_hit)->MinTime(min_time);
BENCHMARK(BM_Linear_Search_miss)->MinTime(min_time);
BENCHMARK(BM_Linear_Search_direct)->MinTime(min_time);
BENCHMARK(BM_Dynamic_Hash_hit)->MinTime(min_time);
BENCHMARK(BM_Dynamic_Hash_miss)->MinTime(min_time);
BENCHMARK(BM_Dynamic_Hash_direct)->MinTime(min_time);
BENCHMARK(BM_std_unordered_map_hit)->MinTime(min_time);
BENCHMARK(BM_std_unordered_map_miss)->MinTime(min_time);
BENCHMARK(BM_std_unordered_map_direct)->MinTime(min_time);

// Ours comes first, the baseline second, and both must be the same kind of lookup. With 20 ns
// against 10 ns the ratio is 2, so above 1 means slower than the baseline. The names are plain
// strings, so the compiler won't notice if a benchmark is renamed.
const qel_bench::Pair pairs[] = {
    {"BM_Perfect_Hash_hit", "BM_std_unordered_map_hit"},
    {"BM_Perfect_Hash_miss", "BM_std_unordered_map_miss"},
    {"BM_Perfect_Hash_direct", "BM_std_unordered_map_direct"},
    {"BM_Binary_Search_hit", "BM_std_unordered_map_hit"},
    {"BM_Binary_Search_miss", "BM_std_unordered_map_miss"},
    {"BM_Binary_Search_direct", "BM_std_unordered_map_direct"},
    {"BM_Linear_Search_hit", "BM_std_unordered_map_hit"},
    {"BM_Linear_Search_miss", "BM_std_unordered_map_miss"},
    {"BM_Linear_Search_direct", "BM_std_unordered_map_direct"},
    {"BM_Dynamic_Hash_hit", "BM_std_unordered_map_hit"},
    {"BM_Dynamic_Hash_miss", "BM_std_unordered_map_miss"},
    {"BM_Dynamic_Hash_direct", "BM_std_unordered_map_direct"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "lookup");
}
