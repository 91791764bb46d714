// The framework's hash map against std::unordered_map, side by side in one
// run: lookups of present keys, and a bind followed by an unbind (one entry
// allocated and freed), with integer keys and with text keys (1000 keys in
// 1024 buckets). Both maps keep their own copy of a text key. After the usual
// table it prints, for each pair, our time per operation over the baseline's.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "qel/Hash_Map_Manager_T.h"
#include "qel/Null_Mutex.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short
const int key_count = 1000;  // keys in the map while it is measured
const size_t buckets = 1024;

typedef QEL_Hash_Map_Manager_Ex<int, int, QEL_Hash<int>, QEL_Equal_To<int>,
                                QEL_Null_Mutex>
    Int_Map;
typedef QEL_Hash_Map_Manager_Ex<const char *, int, QEL_Hash<const char *>,
                                QEL_Equal_To<const char *>, QEL_Null_Mutex>
    Text_Map;

// Operation-like names, differing in their last characters.
const std::vector<std::string> &text_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < 2 * key_count; ++i)
      k.push_back("operation_" + std::to_string(i));
    return k;
  }();
  return keys;
}

// Repository-id-like names sharing a suffix. QEL::hash_pjw moves earlier
// characters 4 bits up per later character, so with a power-of-two bucket
// count only the last few characters pick the bucket: these keys crowd
// into a handful of chains.
const std::vector<std::string> &suffixed_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < key_count; ++i)
      k.push_back("IDL:example/Object_" + std::to_string(i) + ":1.0");
    return k;
  }();
  return keys;
}

void BM_QEL_Hash_Map_find_int(benchmark::State &state) {
  Int_Map map(buckets);
  for (int i = 0; i < key_count; ++i)
    map.bind(i, i);
  int key = 0, value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(key, value));
    key = key + 1 == key_count ? 0 : key + 1;
  }
}
BENCHMARK(BM_QEL_Hash_Map_find_int)->MinTime(min_time);

void BM_std_unordered_map_find_int(benchmark::State &state) {
  std::unordered_map<int, int> map;
  map.reserve(buckets);
  for (int i = 0; i < key_count; ++i)
    map.emplace(i, i);
  int key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(key));
    key = key + 1 == key_count ? 0 : key + 1;
  }
}
BENCHMARK(BM_std_unordered_map_find_int)->MinTime(min_time);

void BM_QEL_Hash_Map_bind_unbind_int(benchmark::State &state) {
  Int_Map map(buckets);
  for (int i = 0; i < key_count; ++i)
    map.bind(i, i);
  int key = key_count;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.bind(key, key));
    benchmark::DoNotOptimize(map.unbind(key));
    key = key + 1 == 2 * key_count ? key_count : key + 1;
  }
}
BENCHMARK(BM_QEL_Hash_Map_bind_unbind_int)->MinTime(min_time);

void BM_std_unordered_map_emplace_erase_int(benchmark::State &state) {
  std::unordered_map<int, int> map;
  map.reserve(buckets);
  for (int i = 0; i < key_count; ++i)
    map.emplace(i, i);
  int key = key_count;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.emplace(key, key));
    benchmark::DoNotOptimize(map.erase(key));
    key = key + 1 == 2 * key_count ? key_count : key + 1;
  }
}
BENCHMARK(BM_std_unordered_map_emplace_erase_int)->MinTime(min_time);

void QEL_find_text(benchmark::State &state,
                   const std::vector<std::string> &keys) {
  Text_Map map(buckets);
  for (int i = 0; i < key_count; ++i)
    map.bind(keys[i].c_str(), i);
  int i = 0, value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[i].c_str(), value));
    i = i + 1 == key_count ? 0 : i + 1;
  }
}

void std_find_text(benchmark::State &state,
                   const std::vector<std::string> &keys) {
  std::unordered_map<std::string, int> map;
  map.reserve(buckets);
  for (int i = 0; i < key_count; ++i)
    map.emplace(keys[i], i);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[i]));
    i = i + 1 == key_count ? 0 : i + 1;
  }
}

void BM_QEL_Hash_Map_find_text(benchmark::State &state) {
  QEL_find_text(state, text_keys());
}
BENCHMARK(BM_QEL_Hash_Map_find_text)->MinTime(min_time);

void BM_std_unordered_map_find_text(benchmark::State &state) {
  std_find_text(state, text_keys());
}
BENCHMARK(BM_std_unordered_map_find_text)->MinTime(min_time);

void BM_QEL_Hash_Map_find_suffixed(benchmark::State &state) {
  QEL_find_text(state, suffixed_keys());
}
BENCHMARK(BM_QEL_Hash_Map_find_suffixed)->MinTime(min_time);

void BM_std_unordered_map_find_suffixed(benchmark::State &state) {
  std_find_text(state, suffixed_keys());
}
BENCHMARK(BM_std_unordered_map_find_suffixed)->MinTime(min_time);

void BM_QEL_Hash_Map_bind_unbind_text(benchmark::State &state) {
  const std::vector<std::string> &keys = text_keys();
  Text_Map map(buckets);
  for (int i = 0; i < key_count; ++i)
    map.bind(keys[i].c_str(), i);
  int i = key_count;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.bind(keys[i].c_str(), i));
    benchmark::DoNotOptimize(map.unbind(keys[i].c_str()));
    i = i + 1 == 2 * key_count ? key_count : i + 1;
  }
}
BENCHMARK(BM_QEL_Hash_Map_bind_unbind_text)->MinTime(min_time);

void BM_std_unordered_map_emplace_erase_text(benchmark::State &state) {
  const std::vector<std::string> &keys = text_keys();
  std::unordered_map<std::string, int> map;
  map.reserve(buckets);
  for (int i = 0; i < key_count; ++i)
    map.emplace(keys[i], i);
  int i = key_count;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.emplace(keys[i], i));
    benchmark::DoNotOptimize(map.erase(keys[i]));
    i = i + 1 == 2 * key_count ? key_count : i + 1;
  }
}
BENCHMARK(BM_std_unordered_map_emplace_erase_text)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_Hash_Map_find_int", "BM_std_unordered_map_find_int"},
    {"BM_QEL_Hash_Map_bind_unbind_int",
     "BM_std_unordered_map_emplace_erase_int"},
    {"BM_QEL_Hash_Map_find_text", "BM_std_unordered_map_find_text"},
    {"BM_QEL_Hash_Map_bind_unbind_text",
     "BM_std_unordered_map_emplace_erase_text"},
    {"BM_QEL_Hash_Map_find_suffixed", "BM_std_unordered_map_find_suffixed"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "operation");
}
