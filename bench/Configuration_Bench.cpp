// The configuration repository against the obvious alternatives: reading
// and writing values of one section, in memory and in a mapped file,
// against a standard hash map from name to value; creating a section in a
// file (each flushed to the file at once) against creating it in memory;
// and exporting and importing 10000 values as INI text against writing and
// splitting the same lines with the C library alone. After the usual table
// it prints our time per operation over the baseline's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "qel/Config_ImpExp.h"
#include "qel/Configuration_Heap.h"
#include "support/Ratio_Report.h"

namespace {

// Seconds of running the library must collect for a benchmark before it accepts the iteration
// count; it is given to each registration below, so both sides of a pair are measured for equally
// long.
const double min_time = 0.2;
const int VALUES = 100;     // per section, for the lookups
// Split into sections of 100 values, so 10000 makes 100 sections. Keep it a multiple of 100: the
// division drops a remainder, yet the item counts use the full number.
const int EXPORTED = 10000; // values in the text benchmarks

typedef QEL_Configuration_Section_Key Key;
typedef QEL_String_Base<char> Text;

// Builds the prefix followed by 0 to count - 1: names(3, "value") gives value0, value1 and value2.
std::vector<std::string> names(int count, const char *prefix) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i)
    out.push_back(prefix + std::to_string(i));
  return out;
}

// A scratch directory for the files, removed at exit.
struct Scratch {
  Scratch() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/qel-config-bench-XXXXXX";
    if (::mkdtemp(templ) != nullptr)
      dir = templ;
  }
  // rmdir removes only an empty directory, so a new file name passed to file() must be added to
  // this list or the directory stays behind.
  ~Scratch() {
    for (const char *f : {"/repo.pool", "/out.ini", "/plain.ini"})
      ::unlink((dir + f).c_str());
    ::rmdir(dir.c_str());
  }
  std::string file(const char *name) const { return dir + "/" + name; }
  std::string dir;
};

// The static is built on the first call, so a run filtered down to the in-memory lookups creates
// no directory; its destructor runs at normal exit.
Scratch &scratch() {
  static Scratch s;
  return s;
}

// A repository with one section of VALUES strings and integers.
struct Filled {
  explicit Filled(bool in_file) : keys(names(VALUES, "value")) {
    if (in_file) {
      // The library may call a benchmark function several times while it looks for an iteration
      // count. Removing the file of the previous call makes each call start from an empty
      // repository.
      const std::string path = scratch().file("repo.pool");
      ::unlink(path.c_str());
      ok = config.open(path.c_str()) == 0;
    } else {
      ok = config.open() == 0;
    }
    // Each step runs only if the ones before it succeeded, so one failure leaves ok false and
    // skips the rest. The repository is new, so the section has to be created here.
    ok = ok &&
         config.open_section(config.root_section(), "section", 1, section) == 0;
    for (const std::string &k : keys)
      ok = ok &&
           config.set_string_value(section, k.c_str(), Text("some text")) == 0;
  }
  QEL_Configuration_Heap config;
  Key section;
  std::vector<std::string> keys;
  bool ok = false;
};

// Filling happens before the loop and is not timed. One iteration reads all 100 values, so the
// time in the table is per pass, while the item count gives the rate per value.
void get_string(benchmark::State &state, bool in_file) {
  Filled f(in_file);
  if (!f.ok)
    return state.SkipWithError("repository not opened");
  Text out;
  for (auto _ : state)
    for (const std::string &k : f.keys) {
      f.config.get_string_value(f.section, k.c_str(), out);
      benchmark::DoNotOptimize(out.c_str());
    }
  state.SetItemsProcessed(state.iterations() * VALUES);
}

void set_integer(benchmark::State &state, bool in_file) {
  Filled f(in_file);
  if (!f.ok)
    return state.SkipWithError("repository not opened");
  // Counts on through all passes, so a write never repeats the value stored just before. Filled
  // put strings under these names: the first pass meets strings, later ones integers.
  unsigned int n = 0;
  for (auto _ : state)
    for (const std::string &k : f.keys)
      f.config.set_integer_value(f.section, k.c_str(), ++n);
  state.SetItemsProcessed(state.iterations() * VALUES);
}

void BM_Heap_get_string_value(benchmark::State &state) {
  get_string(state, false);
}
BENCHMARK(BM_Heap_get_string_value)->MinTime(min_time);

void BM_File_get_string_value(benchmark::State &state) {
  get_string(state, true);
}
BENCHMARK(BM_File_get_string_value)->MinTime(min_time);

void BM_unordered_map_get_string(benchmark::State &state) {
  std::unordered_map<std::string, std::string> section;
  const std::vector<std::string> keys = names(VALUES, "value");
  for (const std::string &k : keys)
    section[k] = "some text";
  std::string out;
  for (auto _ : state)
    for (const std::string &k : keys) {
      // Going through c_str() makes the map build a std::string for each lookup, as a caller
      // holding only a C string would; our side is handed the same kind of pointer.
      auto it = section.find(k.c_str());
      if (it != section.end())
        out = it->second;
      benchmark::DoNotOptimize(out.data());
    }
  state.SetItemsProcessed(state.iterations() * VALUES);
}
BENCHMARK(BM_unordered_map_get_string)->MinTime(min_time);

void BM_Heap_set_integer_value(benchmark::State &state) {
  set_integer(state, false);
}
BENCHMARK(BM_Heap_set_integer_value)->MinTime(min_time);

void BM_File_set_integer_value(benchmark::State &state) {
  set_integer(state, true);
}
BENCHMARK(BM_File_set_integer_value)->MinTime(min_time);

// The map starts empty, so the first pass inserts the 100 names and later passes overwrite them.
void BM_unordered_map_set_integer(benchmark::State &state) {
  std::unordered_map<std::string, unsigned int> section;
  const std::vector<std::string> keys = names(VALUES, "value");
  unsigned int n = 0;
  for (auto _ : state)
    for (const std::string &k : keys)
      section[k.c_str()] = ++n;
  benchmark::DoNotOptimize(section.size());
  state.SetItemsProcessed(state.iterations() * VALUES);
}
BENCHMARK(BM_unordered_map_set_integer)->MinTime(min_time);

// A section made and removed again; in a file each new section's path is
// flushed to the file before the call returns.
void new_section(benchmark::State &state, bool in_file) {
  Filled f(in_file);
  if (!f.ok)
    return state.SkipWithError("repository not opened");
  for (auto _ : state) {
    Key key;
    f.config.open_section(f.section, "child", 1, key);
    // Without the removal only the first iteration would create the section and the others would
    // open the existing one. Its cost is part of the measured time.
    f.config.remove_section(f.section, "child", false);
  }
}

void BM_File_new_section(benchmark::State &state) {
  new_section(state, true);
}
// Wall time, because waiting for the file uses little CPU time and would otherwise go uncounted;
// the in-memory partner uses it too, so that the ratio compares like with like.
BENCHMARK(BM_File_new_section)->MinTime(min_time)->UseRealTime();

void BM_Heap_new_section(benchmark::State &state) {
  new_section(state, false);
}
BENCHMARK(BM_Heap_new_section)->MinTime(min_time)->UseRealTime();

// ------------------------------------------------------------ INI text

struct Exported {
  Exported() {
    ok = config.open() == 0;
    // 10000 / 100 gives section0 to section99, each filled below with value0 to value99.
    const std::vector<std::string> sections = names(EXPORTED / 100, "section");
    for (const std::string &s : sections) {
      Key key;
      ok = ok &&
           config.open_section(config.root_section(), s.c_str(), 1, key) == 0;
      for (int i = 0; i < 100; ++i)
        ok = ok &&
             config.set_string_value(key, ("value" + std::to_string(i)).c_str(),
                                     Text("a value of some length")) == 0;
    }
  }
  QEL_Configuration_Heap config;
  bool ok = false;
};

void BM_Ini_export(benchmark::State &state) {
  Exported e;
  if (!e.ok)
    return state.SkipWithError("repository not filled");
  QEL_Ini_ImpExp ini(e.config);
  const std::string path = scratch().file("out.ini");
  for (auto _ : state)
    if (ini.export_config(path.c_str()) != 0)
      return state.SkipWithError("export failed");
  state.SetItemsProcessed(state.iterations() * EXPORTED);
}
BENCHMARK(BM_Ini_export)->MinTime(min_time)->UseRealTime();

// Writes the same section and value names and the same text as Exported holds. Mode "w" empties
// the file each time, and fclose stays inside the loop so that flushing the buffer is timed too.
void BM_fprintf_lines(benchmark::State &state) {
  const std::string path = scratch().file("plain.ini");
  for (auto _ : state) {
    FILE *out = std::fopen(path.c_str(), "w");
    for (int s = 0; s < EXPORTED / 100; ++s) {
      std::fprintf(out, "[section%d]\n", s);
      for (int i = 0; i < 100; ++i)
        std::fprintf(out, "value%d=%s\n", i, "a value of some length");
    }
    std::fclose(out);
  }
  state.SetItemsProcessed(state.iterations() * EXPORTED);
}
BENCHMARK(BM_fprintf_lines)->MinTime(min_time)->UseRealTime();

void BM_Ini_import(benchmark::State &state) {
  Exported e;
  const std::string path = scratch().file("out.ini");
  // Writes its own input before the timed loop, so this benchmark also works when a filter leaves
  // BM_Ini_export out.
  QEL_Ini_ImpExp writer(e.config);
  if (!e.ok || writer.export_config(path.c_str()) != 0)
    return state.SkipWithError("no file to import");
  for (auto _ : state) {
    // A new repository for each iteration keeps every import an insertion into an empty one;
    // reusing it would turn later passes into overwrites. Setting it up and destroying it are
    // timed as well.
    QEL_Configuration_Heap config;
    config.open();
    QEL_Ini_ImpExp ini(config);
    if (ini.import_config(path.c_str()) != 0)
      return state.SkipWithError("import failed");
  }
  state.SetItemsProcessed(state.iterations() * EXPORTED);
}
BENCHMARK(BM_Ini_import)->MinTime(min_time)->UseRealTime();

// The same file split into headers, names and values, stored nowhere.
void BM_fgets_lines(benchmark::State &state) {
  Exported e;
  const std::string path = scratch().file("out.ini");
  QEL_Ini_ImpExp writer(e.config);
  if (!e.ok || writer.export_config(path.c_str()) != 0)
    return state.SkipWithError("no file to read");
  char line[4096];
  for (auto _ : state) {
    FILE *in = std::fopen(path.c_str(), "r");
    size_t total = 0;
    while (std::fgets(line, sizeof line, in) != nullptr) {
      if (line[0] == '[') {
        total += std::strlen(line);
        continue;
      }
      // Cuts the line in place at the first '=': "ab=cd" with its newline adds 2 for the name and
      // 3 for the value, as fgets keeps the newline. A line without '=' adds nothing.
      char *equals = std::strchr(line, '=');
      if (equals != nullptr) {
        *equals = '\0';
        total += std::strlen(line) + std::strlen(equals + 1);
      }
    }
    std::fclose(in);
    // Uses the total, so the compiler cannot drop the splitting as dead work.
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * EXPORTED);
}
BENCHMARK(BM_fgets_lines)->MinTime(min_time)->UseRealTime();

// Ours first, baseline second, spelled exactly as registered. The new-section pair has our own
// in-memory repository as its baseline, so it shows what the file adds.
const qel_bench::Pair pairs[] = {
    {"BM_Heap_get_string_value", "BM_unordered_map_get_string"},
    {"BM_Heap_set_integer_value", "BM_unordered_map_set_integer"},
    {"BM_File_get_string_value", "BM_unordered_map_get_string"},
    {"BM_File_set_integer_value", "BM_unordered_map_set_integer"},
    {"BM_File_new_section", "BM_Heap_new_section"},
    {"BM_Ini_export", "BM_fprintf_lines"},
    {"BM_Ini_import", "BM_fgets_lines"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(
      argc, argv, pairs,
      "100 values / one section made and removed / 10000 values of text");
}
