#ifndef QEL_TEST_ARRAY_NEW_WATCH_H
#define QEL_TEST_ARRAY_NEW_WATCH_H

// Watches array allocations: a reader's strings are its only allocations,
// and a length off the wire must never make one larger than the data could
// fill. Replaces the program's array new and delete, so include it in one
// test file per program only. Out of line, so the pairing of the array and
// scalar forms is deliberate.

#include <cstddef>
#include <new>

namespace qel_test {
// Whether allocations are recorded now, and the largest one recorded.
inline bool watch_arrays = true;
inline size_t largest_array = 0;

inline void *array_new(size_t n) {
  if (watch_arrays && n > largest_array)
    largest_array = n;
  return ::operator new(n, std::nothrow);
}
} // namespace qel_test

__attribute__((noinline)) void *operator new[](size_t n) {
  void *p = qel_test::array_new(n);
  if (p == nullptr)
    throw std::bad_alloc();
  return p;
}
__attribute__((noinline)) void *
operator new[](size_t n, const std::nothrow_t &) noexcept {
  return qel_test::array_new(n);
}
__attribute__((noinline)) void operator delete[](void *p) noexcept {
  ::operator delete(p);
}
__attribute__((noinline)) void operator delete[](void *p, size_t) noexcept {
  ::operator delete(p);
}

#endif
