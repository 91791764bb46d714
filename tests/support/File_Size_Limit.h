#ifndef QEL_TEST_SUPPORT_FILE_SIZE_LIMIT_H
#define QEL_TEST_SUPPORT_FILE_SIZE_LIMIT_H

// Killing a forked child at a known point of its file I/O: once the size
// limit is set, the first write that reaches `bytes` into any file (or
// grows one past it) ends the process with SIGXFSZ, as a kill at that
// moment would. No core file is written.

#include <sys/resource.h>

namespace qel_test {

inline bool die_at_file_size(rlim_t bytes) {
  const rlimit no_core = {0, 0};
  const rlimit limit = {bytes, bytes};
  return ::setrlimit(RLIMIT_CORE, &no_core) == 0 &&
         ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_FILE_SIZE_LIMIT_H
