#ifndef QEL_TEST_SUPPORT_HEAP_IN_USE_H
#define QEL_TEST_SUPPORT_HEAP_IN_USE_H

// The octets the process's heap has handed out and not taken back: what a
// test compares before and after a load to bound the memory it holds.
//
//   const size_t before = qel_test::heap_in_use();

#include <cstddef>
#include <malloc.h>

#include "support/Sanitizers.h"

#if QEL_TEST_ASAN || QEL_TEST_TSAN
// The sanitizers' allocator says what it has handed out (their runtimes
// define it; gcc installs no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qel_test {

// Blocks the C library maps on their own count too.
inline size_t heap_in_use() {
#if QEL_TEST_ASAN || QEL_TEST_TSAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_HEAP_IN_USE_H
