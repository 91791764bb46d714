#ifndef QEL_BENCH_HEAP_COUNT_H
#define QEL_BENCH_HEAP_COUNT_H

// Counts the heap allocations a timed thread makes: replaces the program's
// operator new and delete, so include it in one file per program only.
// Set `counting` around the code measured; `allocations` is per thread.

#include <cstdlib>
#include <new>

namespace qel_bench {
inline thread_local bool counting = false;
inline thread_local long allocations = 0;

inline void *counted_malloc(std::size_t size) {
  if (counting)
    ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
} // namespace qel_bench

[[gnu::noinline]] void *operator new(std::size_t size) {
  if (void *p = qel_bench::counted_malloc(size))
    return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void *operator new[](std::size_t size) {
  if (void *p = qel_bench::counted_malloc(size))
    return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void *operator new(std::size_t size,
                                     const std::nothrow_t &) noexcept {
  return qel_bench::counted_malloc(size);
}
[[gnu::noinline]] void *operator new[](std::size_t size,
                                       const std::nothrow_t &) noexcept {
  return qel_bench::counted_malloc(size);
}
[[gnu::noinline]] void operator delete(void *p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void *p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void *p, std::size_t) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void *p, std::size_t) noexcept {
  std::free(p);
}

#endif // QEL_BENCH_HEAP_COUNT_H
