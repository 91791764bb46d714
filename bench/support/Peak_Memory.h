#ifndef QEL_BENCH_PEAK_MEMORY_H
#define QEL_BENCH_PEAK_MEMORY_H

// The peak resident memory of a process, as the benchmarks that measure a
// server's memory read it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

namespace qel_bench {

// The peak resident memory of process `pid` in KiB (VmHWM), -1 when it
// cannot be read.
inline long peak_kib(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE *const file = std::fopen(path.c_str(), "r");
  if (file == nullptr)
    return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, file) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0)
      kib = std::atol(line + 6);
  std::fclose(file);
  return kib;
}

} // namespace qel_bench

#endif // QEL_BENCH_PEAK_MEMORY_H
