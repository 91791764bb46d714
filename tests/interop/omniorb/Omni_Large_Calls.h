#ifndef ZOT_INTEROP_OMNI_LARGE_CALLS_H
#define ZOT_INTEROP_OMNI_LARGE_CALLS_H

// The timed loop of the omniORB clients' large-call benchmark modes, the
// way our benchmarks time their own client: two calls first (what the
// connection and the heap make once for calls of that size is no cost per
// call), then `n` calls. Prints
// "<label> <bytes per second> <page faults per call>", the faults this
// process took during the `n` calls.

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

inline long omni_page_faults() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0)
    return 0;
  return usage.ru_minflt + usage.ru_majflt;
}

// `call` makes one call of `bytes` each way.
template <typename Call>
int omni_large_calls(const char *label, long bytes, long n, Call call) {
  if (n <= 0)
    return 1;
  call();
  call();
  const long faults = omni_page_faults();
  const std::chrono::steady_clock::time_point start =
      std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i)
    call();
  const std::chrono::duration<double> seconds =
      std::chrono::steady_clock::now() - start;
  std::printf("%s %.0f %.1f\n", label,
              static_cast<double>(bytes) * n / seconds.count(),
              static_cast<double>(omni_page_faults() - faults) / n);
  return 0;
}

#endif // ZOT_INTEROP_OMNI_LARGE_CALLS_H
