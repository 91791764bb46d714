// A cached file read (fetch and finish) against what the cache saves:
// open, fstat, mmap, munmap and close of the same file.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qel/Filecache.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short

// A 64 KiB file, removed at exit.
const std::string &file_name() {
  // Built on the first call and kept, so both benchmarks read the same file and the pointers they
  // take from c_str() stay valid while they run.
  static const std::string name = [] {
    char templ[] = "/tmp/qel-filecache-bench-XXXXXX";
    // mkstemp creates the file and writes the unique name over the six X's in place, which is why
    // the template is a writable array.
    const int fd = ::mkstemp(templ);
    if (fd != -1) {
      const std::string block(65536, 'x');
      if (::write(fd, block.data(), block.size()) != 65536)
        templ[0] = '\0';
      ::close(fd);
    }
    std::atexit([] { ::unlink(file_name().c_str()); });
    return std::string(templ);
  }();
  return name;
}

void BM_QEL_Filecache_fetch_finish(benchmark::State &state) {
  // The cache and the name are looked up before the loop, which leaves only the fetch, one read
  // and the finish in the timing.
  QEL_Filecache *cache = QEL_Filecache::instance();
  const char *name = file_name().c_str();
  for (auto _ : state) {
    QEL_Filecache_Object *file = cache->fetch(name);
    if (file == nullptr || file->error() != 0) {
      state.SkipWithError("fetch failed");
      break;
    }
    // One byte is read through the mapping, as in the uncached loop; it has to come before finish,
    // which gives the object back.
    benchmark::DoNotOptimize(static_cast<const char *>(file->address())[0]);
    cache->finish(file);
  }
}
BENCHMARK(BM_QEL_Filecache_fetch_finish)->MinTime(min_time);

void BM_open_fstat_mmap_close(benchmark::State &state) {
  const char *name = file_name().c_str();
  for (auto _ : state) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd == -1 || ::fstat(fd, &st) == -1) {
      state.SkipWithError("open failed");
      break;
    }
    // The length comes from fstat, 65536 for the whole file, and munmap must be given the same
    // one.
    void *p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                     MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      break;
    }
    // Each iteration has a new mapping, so this read also pays for a page fault.
    benchmark::DoNotOptimize(static_cast<const char *>(p)[0]);
    ::munmap(p, static_cast<size_t>(st.st_size));
    ::close(fd);
  }
}
BENCHMARK(BM_open_fstat_mmap_close)->MinTime(min_time);

// These strings repeat the function names passed to BENCHMARK, so renaming a benchmark means
// changing its entry here.
const qel_bench::Pair pairs[] = {
    {"BM_QEL_Filecache_fetch_finish", "BM_open_fstat_mmap_close"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "read");
}
