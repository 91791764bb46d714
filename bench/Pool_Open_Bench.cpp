// Opening a kept pool file, whose lists are walked once under the pool's
// lock before anything follows them, and a kept local name-space file,
// whose map is walked as well. Each file holds N names (and about N/2 free
// blocks scattered between them) for N = 100, 1000, 10000.
//
// Ours: the allocator (or name space) opened on the file, one lookup, and
// the close; the file stays. Baseline: what any opener of the file pays:
// open, fstat, mmap of the whole file, a write to its first word, munmap,
// close. The walks alone are timed on a file kept mapped and printed as
// their share of the opening.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qel/Control_Block.h"
#include "qel/Control_Block_Check_T.h"
#include "qel/Local_Name_Space.h"
#include "qel/MMAP_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Name_Space_Map_Check.h"
#include "qel/Null_Mutex.h"
#include "qel/Process_Mutex.h"
#include "qel/Shared_Memory_Extent.h"
#include "support/Ratio_Report.h"
#include "support/Temp_Dir.h"

namespace {

const double min_time = 0.05;

template <class CB>
using Pool = QEL_Malloc_T<QEL_MMAP_Memory_Pool, QEL_Process_Mutex, CB>;

// Every pool at the default base address, where a name space maps its
// file: a plain control block is usable only where it was laid out.
const QEL_MMAP_Memory_Pool_Options at_base_address;

std::string name_of(size_t i) {
  return "name-" + std::to_string(i);
}

// A file made on first use and kept between openings.
class Kept_File {
public:
  virtual ~Kept_File() = default;
  bool ok = false;
};

// A pool of `names` names (an even number), each bound to a block of its
// own, with a block of 48 bytes beside each name; every other one of those
// is freed, in a scattered order, and stays apart from the others.
template <class CB> class Pool_File : public Kept_File {
public:
  Pool_File(const std::string &dir, const std::string &name, size_t names)
      : path(dir + "/" + name), last_name(name_of(names - 1)) {
    Pool<CB> pool(path.c_str(), nullptr, &at_base_address);
    std::vector<void *> gaps;
    ok = pool.bad() != -1;
    for (size_t i = 0; ok && i < names; ++i) {
      void *data = pool.malloc(32 + (i % 7) * 8);
      gaps.push_back(pool.malloc(48));
      ok = data != nullptr && gaps.back() != nullptr &&
           pool.bind(name_of(i).c_str(), data, 1) == 0;
    }
    // 37 and half of each count have no common factor.
    const size_t half = names / 2;
    for (size_t k = 0; ok && k < half; ++k)
      pool.free(gaps[2 * (k * 37 % half)]);
    ok = pool.leave() == 0 && ok;
  }
  // The pool's file and its lock go.
  ~Pool_File() override {
    Pool<CB> pool(path.c_str(), nullptr, &at_base_address);
    pool.remove();
  }

  const std::string path;
  const std::string last_name;
};

// The layout the local name space stores its map in, and the map's size,
// as Local_Name_Space.cpp makes them: the walk is timed on the real map.
struct Stored_Map {
  uint64_t layout;
  QEL_Name_Space_Map map;
};
const size_t map_buckets = 1024;
const char map_name[] = "Name Server Map";

// A name space of `names` bindings in <dir>/<database>, filled without
// syncing each change (the file is the same).
class Name_Space_File : public Kept_File {
public:
  Name_Space_File(const std::string &dir, const std::string &database,
                  size_t names)
      : path(dir + "/" + database), last_name(name_of(names - 1).c_str()) {
    options.namespace_dir(dir.c_str());
    options.database(database.c_str());
    QEL_LITE_LOCAL_NAME_SPACE space;
    ok = space.open(QEL_Naming_Context::PROC_LOCAL, &options) == 0;
    for (size_t i = 0; ok && i < names; ++i)
      ok = space.bind(QEL_NS_WString(name_of(i).c_str()),
                      QEL_NS_WString("some value"), "type") == 0;
  }

  const std::string path;
  const QEL_NS_WString last_name;
  QEL_Name_Options options;
};

// Every file the benchmarks open, in a scratch directory that is also the
// current one (a name space's pool lock lands there); all removed at the
// end of main().
class Files {
public:
  Files()
      : usable_(!dir_.path().empty() && ::chdir(dir_.path().c_str()) == 0) {}

  bool usable() const { return usable_; }

  template <class CB> Pool_File<CB> &pool(const char *layout, size_t names) {
    return get<Pool_File<CB>>(std::string("pool-") + layout, names);
  }
  Name_Space_File &name_space(size_t names) {
    return get<Name_Space_File>("names", names);
  }

private:
  // Named after the directory's unique suffix: a process lock is keyed by
  // the last component of its pool's name.
  template <class FILE> FILE &get(const std::string &kind, size_t names) {
    const std::string name = kind + "-" + std::to_string(names) + "-" +
                             dir_.path().substr(dir_.path().size() - 6);
    std::unique_ptr<Kept_File> &slot = files_[name];
    if (!slot)
      slot.reset(new FILE(dir_.path(), name, names));
    return static_cast<FILE &>(*slot);
  }

  qel_test::TempDir dir_;
  const bool usable_;
  std::map<std::string, std::unique_ptr<Kept_File>> files_;
};

Files *files = nullptr; // main's

// Whether `file` could be made; the benchmark fails when not.
bool made(benchmark::State &state, const Kept_File &file) {
  if (!file.ok)
    state.SkipWithError("cannot make the file");
  return file.ok;
}

// ------------------------------------------------------------ baseline

// Open, fstat, map the whole file, count an opener in its first word and
// take the count back, unmap, close.
bool map_and_touch(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd == -1)
    return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 &&
            static_cast<size_t>(st.st_size) >= sizeof(int32_t);
  void *p = ok ? ::mmap(nullptr, static_cast<size_t>(st.st_size),
                        PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
               : MAP_FAILED;
  ok = p != MAP_FAILED;
  if (ok) {
    volatile int32_t *count = static_cast<int32_t *>(p);
    *count = *count + 1;
    *count = *count - 1;
    ::munmap(p, static_cast<size_t>(st.st_size));
  }
  ::close(fd);
  return ok;
}

void raw_map(benchmark::State &state, const Kept_File &file,
             const std::string &path) {
  if (!made(state, file))
    return;
  for (auto _ : state)
    if (!map_and_touch(path)) {
      state.SkipWithError("cannot map the file");
      break;
    }
}

// ------------------------------------------------------------ pools

template <class CB>
void pool_open(benchmark::State &state, const char *layout, size_t names) {
  const Pool_File<CB> &file = files->pool<CB>(layout, names);
  if (!made(state, file))
    return;
  for (auto _ : state) {
    Pool<CB> pool(file.path.c_str(), nullptr, &at_base_address);
    void *p = nullptr;
    if (pool.bad() == -1 || pool.find(file.last_name.c_str(), p) != 0 ||
        pool.leave() != 0) {
      state.SkipWithError("cannot open the pool");
      break;
    }
    benchmark::DoNotOptimize(p);
  }
}

template <class CB>
void pool_map(benchmark::State &state, const char *layout, size_t names) {
  const Pool_File<CB> &file = files->pool<CB>(layout, names);
  raw_map(state, file, file.path);
}

// The pool's walk alone, on the pool kept open.
template <class CB>
void pool_check(benchmark::State &state, const char *layout, size_t names) {
  const Pool_File<CB> &file = files->pool<CB>(layout, names);
  if (!made(state, file))
    return;
  Pool<CB> pool(file.path.c_str(), nullptr, &at_base_address);
  const ssize_t size = pool.memory_pool().mapped_file_size();
  if (pool.bad() == -1 || size <= 0) {
    state.SkipWithError("cannot open the pool");
    return;
  }
  const QEL_Control_Block_Check<CB> check(pool.control_block(),
                                          static_cast<size_t>(size));
  for (auto _ : state)
    if (check.check() != 0) {
      state.SkipWithError("the pool fails its check");
      break;
    }
  pool.leave();
}

// ------------------------------------------------------------ name spaces

void name_space_open(benchmark::State &state, size_t names) {
  Name_Space_File &file = files->name_space(names);
  if (!made(state, file))
    return;
  QEL_NS_WString value;
  for (auto _ : state) {
    QEL_LOCAL_NAME_SPACE space;
    char *type = nullptr;
    if (space.open(QEL_Naming_Context::PROC_LOCAL, &file.options) != 0 ||
        space.resolve(file.last_name, value, type) != 0) {
      state.SkipWithError("cannot open the name space");
      break;
    }
    delete[] type;
  }
}

void name_space_map(benchmark::State &state, size_t names) {
  const Name_Space_File &file = files->name_space(names);
  raw_map(state, file, file.path);
}

// Both walks of a name-space opening, the pool's and the map's, on the
// file kept open.
void name_space_check(benchmark::State &state, size_t names) {
  const Name_Space_File &file = files->name_space(names);
  if (!made(state, file))
    return;
  QEL_Malloc<QEL_MMAP_Memory_Pool, QEL_Null_Mutex> pool(
      file.path.c_str(), nullptr, &at_base_address);
  const ssize_t size = pool.memory_pool().mapped_file_size();
  void *found = nullptr;
  if (pool.bad() == -1 || size <= 0 || pool.find(map_name, found) != 0) {
    state.SkipWithError("cannot open the name space's pool");
    return;
  }
  const QEL_Control_Block_Check<QEL_Control_Block> pool_check(
      pool.control_block(), static_cast<size_t>(size));
  const QEL_Name_Space_Map_Check map_check(QEL_Shared_Memory_Extent(
      pool.memory_pool().base_addr(), static_cast<size_t>(size)));
  QEL_Name_Space_Map &map = static_cast<Stored_Map *>(found)->map;
  for (auto _ : state)
    if (pool_check.check() != 0 || !map_check.sound(map, map_buckets)) {
      state.SkipWithError("the name space fails its checks");
      break;
    }
  pool.leave();
}

// ------------------------------------------------------------ rows

enum Kind { PLAIN_POOL, BASED_POOL, NAME_SPACE };

const char *layout_of(Kind kind) {
  switch (kind) {
  case PLAIN_POOL:
    return "plain";
  case BASED_POOL:
    return "based";
  case NAME_SPACE:
    break;
  }
  return "names";
}

// The benchmarks of one kind of file and one count of names.
struct Row {
  Kind kind;
  size_t names;
  std::string open, map, check;
};

std::vector<Row> rows() {
  std::vector<Row> out;
  for (Kind kind : {PLAIN_POOL, BASED_POOL, NAME_SPACE})
    for (size_t names : {100, 1000, 10000}) {
      const std::string what =
          std::string("_") + layout_of(kind) + "_" + std::to_string(names);
      out.push_back(
          {kind, names, "BM_open" + what, "BM_map" + what, "BM_check" + what});
    }
  return out;
}

template <class CB> void register_pool(const Row &r) {
  const char *layout = layout_of(r.kind);
  benchmark::RegisterBenchmark(r.open.c_str(), pool_open<CB>, layout, r.names)
      ->MinTime(min_time);
  benchmark::RegisterBenchmark(r.map.c_str(), pool_map<CB>, layout, r.names)
      ->MinTime(min_time);
  benchmark::RegisterBenchmark(r.check.c_str(), pool_check<CB>, layout, r.names)
      ->MinTime(min_time);
}

void register_name_space(const Row &r) {
  benchmark::RegisterBenchmark(r.open.c_str(), name_space_open, r.names)
      ->MinTime(min_time);
  benchmark::RegisterBenchmark(r.map.c_str(), name_space_map, r.names)
      ->MinTime(min_time);
  benchmark::RegisterBenchmark(r.check.c_str(), name_space_check, r.names)
      ->MinTime(min_time);
}

void register_row(const Row &r) {
  switch (r.kind) {
  case PLAIN_POOL:
    return register_pool<QEL_Control_Block>(r);
  case BASED_POOL:
    return register_pool<QEL_PI_Control_Block>(r);
  case NAME_SPACE:
    return register_name_space(r);
  }
}

// Each opening beside the baseline, then each walk beside its opening.
std::vector<qel_bench::Pair> pairs(const std::vector<Row> &rows) {
  std::vector<qel_bench::Pair> out;
  for (const Row &r : rows)
    out.push_back({r.open.c_str(), r.map.c_str()});
  for (const Row &r : rows)
    out.push_back({r.check.c_str(), r.open.c_str()});
  return out;
}

} // namespace

int main(int argc, char **argv) {
  Files kept;
  if (!kept.usable()) {
    std::fprintf(stderr, "cannot make a scratch directory\n");
    return 1;
  }
  files = &kept;
  const std::vector<Row> all = rows();
  for (const Row &r : all)
    register_row(r);
  const std::vector<qel_bench::Pair> p = pairs(all);
  return qel_bench::run_with_ratios(argc, argv, p.data(), p.size(),
                                    "opening (or walk)");
}
