/*
 * Collects the variadic pairs in a stack array for one vector call.
 */
#include "qel/Variadic_IO.h"

#include <cerrno>
#include <climits>

ssize_t QEL::transfer_pairs(int handle, size_t count, va_list args,
                            vector_call call) {
  // Rounds down: count 5 gives two pairs, the fifth argument unread.
  const size_t n = count / 2;
  if (n > IOV_MAX) {
    errno = EINVAL;
    return -1;
  }
  iovec iov[IOV_MAX];
  for (size_t i = 0; i < n; ++i) {
    iov[i].iov_base = va_arg(args, void *);
    // Callers must pass lengths as size_t, since va_arg converts nothing.
    iov[i].iov_len = va_arg(args, size_t);
  }
  return call(handle, iov, static_cast<int>(n));
}
