#ifndef QEL_TEST_SUPPORT_FAILING_NOTHROW_NEW_H
#define QEL_TEST_SUPPORT_FAILING_NOTHROW_NEW_H

// Replaces the program's non-throwing allocation functions so that a test
// can make one of them fail: include it in one file per program only.
//
//   qel_test::fail_after(0);   // the next new (std::nothrow) yields null

#include <cstddef>
#include <new>

namespace qel_test {

// Non-throwing allocations still to succeed before one fails; negative:
// none fails.
inline int nothrow_allocations_left = -1;

// Fails the non-throwing allocation after `n` more.
inline void fail_after(int n) {
  nothrow_allocations_left = n;
}

inline void *counted_nothrow_new(std::size_t n, bool array) {
  if (nothrow_allocations_left == 0) {
    nothrow_allocations_left = -1;
    return nullptr;
  }
  if (nothrow_allocations_left > 0)
    --nothrow_allocations_left;
  try {
    return array ? ::operator new[](n) : ::operator new(n);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

} // namespace qel_test

void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  return qel_test::counted_nothrow_new(n, false);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
  return qel_test::counted_nothrow_new(n, true);
}

#endif // QEL_TEST_SUPPORT_FAILING_NOTHROW_NEW_H
