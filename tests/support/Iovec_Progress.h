#ifndef QEL_TEST_SUPPORT_IOVEC_PROGRESS_H
#define QEL_TEST_SUPPORT_IOVEC_PROGRESS_H

// Moving an output vector on by what a partial write sent, as a transport
// does between writes of its queue.

#include <cstddef>
#include <sys/uio.h>
#include <vector>

namespace qel_test {

// Passes over the entries from `next` on that `sent` bytes completed and
// advances the one they partly filled; `next` becomes the first unsent.
inline void advance(std::vector<iovec> &iov, size_t &next, size_t sent) {
  while (sent > 0 && next < iov.size()) {
    iovec &v = iov[next];
    const size_t step = sent < v.iov_len ? sent : v.iov_len;
    v.iov_base = static_cast<char *>(v.iov_base) + step;
    v.iov_len -= step;
    sent -= step;
    if (v.iov_len == 0)
      ++next;
  }
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_IOVEC_PROGRESS_H
