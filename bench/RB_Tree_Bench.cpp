// The framework's red-black tree against std::map, side by side in one run,
// with 10000 integer keys: lookups of present keys, an insertion followed
// by the removal of the same key (one node allocated and freed), and a
// walk over all keys in order. After the usual table it prints, for each
// pair, our time per operation over the baseline's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "qel/Null_Mutex.h"
#include "qel/RB_Tree_T.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short
const int key_count = 10000; // keys in the map while it is measured

typedef QEL_RB_Tree<int, int, std::less<int>, QEL_Null_Mutex> Tree;

// The keys in a shuffled order, so that neither structure sees a
// sequential pattern; the second half is never inserted beforehand.
const std::vector<int> &keys() {
  static const std::vector<int> k = [] {
    std::vector<int> v(2 * key_count);
    for (int i = 0; i < 2 * key_count; ++i)
      v[i] = i * 7;
    std::shuffle(v.begin(), v.end(), std::mt19937(42));
    return v;
  }();
  return k;
}

void fill(Tree &tree) {
  Tree::NODE *entry = nullptr;
  for (int i = 0; i < key_count; ++i)
    tree.insert_i(keys()[i], i, entry);
}

void fill(std::map<int, int> &map) {
  for (int i = 0; i < key_count; ++i)
    map.emplace(keys()[i], i);
}

void BM_QEL_RB_Tree_find(benchmark::State &state) {
  Tree tree;
  fill(tree);
  int i = 0;
  Tree::NODE *entry = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree.find_i(keys()[i], entry));
    benchmark::DoNotOptimize(entry);
    i = i + 1 == key_count ? 0 : i + 1;
  }
}
BENCHMARK(BM_QEL_RB_Tree_find)->MinTime(min_time);

void BM_std_map_find(benchmark::State &state) {
  std::map<int, int> map;
  fill(map);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys()[i]));
    i = i + 1 == key_count ? 0 : i + 1;
  }
}
BENCHMARK(BM_std_map_find)->MinTime(min_time);

void BM_QEL_RB_Tree_insert_erase(benchmark::State &state) {
  Tree tree;
  fill(tree);
  int i = key_count;
  Tree::NODE *entry = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree.insert_i(keys()[i], i, entry));
    benchmark::DoNotOptimize(tree.remove_i(entry));
    i = i + 1 == 2 * key_count ? key_count : i + 1;
  }
}
BENCHMARK(BM_QEL_RB_Tree_insert_erase)->MinTime(min_time);

void BM_std_map_emplace_erase(benchmark::State &state) {
  std::map<int, int> map;
  fill(map);
  int i = key_count;
  for (auto _ : state) {
    auto inserted = map.emplace(keys()[i], i);
    benchmark::DoNotOptimize(inserted);
    map.erase(inserted.first);
    i = i + 1 == 2 * key_count ? key_count : i + 1;
  }
}
BENCHMARK(BM_std_map_emplace_erase)->MinTime(min_time);

void BM_QEL_RB_Tree_walk(benchmark::State &state) {
  Tree tree;
  fill(tree);
  for (auto _ : state) {
    long sum = 0;
    for (Tree::ITERATOR it = tree.begin(); !it.done(); ++it)
      sum += it->item();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_QEL_RB_Tree_walk)->MinTime(min_time);

void BM_std_map_walk(benchmark::State &state) {
  std::map<int, int> map;
  fill(map);
  for (auto _ : state) {
    long sum = 0;
    for (const auto &kv : map)
      sum += kv.second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_std_map_walk)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_RB_Tree_find", "BM_std_map_find"},
    {"BM_QEL_RB_Tree_insert_erase", "BM_std_map_emplace_erase"},
    {"BM_QEL_RB_Tree_walk", "BM_std_map_walk"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "operation");
}
