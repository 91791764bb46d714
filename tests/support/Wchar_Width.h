#ifndef QEL_TEST_SUPPORT_WCHAR_WIDTH_H
#define QEL_TEST_SUPPORT_WCHAR_WIDTH_H

// The process-wide width of wide characters in CDR streams, set for a scope:
// the tests of readers, writers and size streams try every width.

#include <cstddef>

#include "qel/OutputCDR.h"

namespace qel_test {

class Wchar_Width {
public:
  // Any value, also one that wchar_maxbytes(size_t) would refuse: the
  // streams must cope with what the member holds.
  explicit Wchar_Width(size_t width) : saved_(QEL_OutputCDR::wchar_maxbytes_) {
    QEL_OutputCDR::wchar_maxbytes_ = width;
  }
  ~Wchar_Width() { QEL_OutputCDR::wchar_maxbytes_ = saved_; }
  Wchar_Width(const Wchar_Width &) = delete;
  Wchar_Width &operator=(const Wchar_Width &) = delete;

private:
  size_t saved_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_WCHAR_WIDTH_H
