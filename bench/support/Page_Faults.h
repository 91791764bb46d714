#ifndef QEL_BENCH_PAGE_FAULTS_H
#define QEL_BENCH_PAGE_FAULTS_H

// Page faults for "faults per call" counters, of this process or of a
// server's: on a virtual machine each costs more than copying a page, so
// memory taken fresh from the kernel per message shows here before it
// shows in time. A call's cost is both processes': a benchmark of calls
// to a server in a process of its own counts the server's faults too.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>

namespace qel_bench {

inline long page_faults() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0)
    return 0;
  return usage.ru_minflt + usage.ru_majflt;
}

// The minor and major faults of process `pid` so far (its
// /proc/<pid>/stat), -1 when they cannot be read.
inline long page_faults(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE *const file = std::fopen(path.c_str(), "r");
  if (file == nullptr)
    return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  // The command name, in parentheses, may hold anything: the fields
  // counted from the state after its closing parenthesis.
  const char *const after = read ? std::strrchr(line, ')') : nullptr;
  long minor = 0, major = 0;
  if (after == nullptr ||
      std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %ld %*u %ld", &minor,
                  &major) != 2)
    return -1;
  return minor + major;
}

// Counts the faults from its making to the end of the benchmark's loop:
// this process's as "faults_per_call" and, given a server's process id,
// the server's as "server_faults_per_call".
class Fault_Counter {
public:
  explicit Fault_Counter(benchmark::State &state, pid_t server = -1)
      : state_(state), start_(page_faults()), server_(server),
        server_start_(server > 0 ? page_faults(server) : -1) {}
  ~Fault_Counter() {
    if (state_.iterations() == 0)
      return;
    const double calls = static_cast<double>(state_.iterations());
    state_.counters["faults_per_call"] =
        static_cast<double>(page_faults() - start_) / calls;
    const long server_end = server_start_ >= 0 ? page_faults(server_) : -1;
    if (server_end >= 0)
      state_.counters["server_faults_per_call"] =
          static_cast<double>(server_end - server_start_) / calls;
  }
  Fault_Counter(const Fault_Counter &) = delete;
  Fault_Counter &operator=(const Fault_Counter &) = delete;

private:
  benchmark::State &state_;
  const long start_;
  const pid_t server_;
  const long server_start_;
};

} // namespace qel_bench

#endif
