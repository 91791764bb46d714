#ifndef QEL_TEST_SUPPORT_REFERENCE_CDR_H
#define QEL_TEST_SUPPORT_REFERENCE_CDR_H

// CDR bytes spelled out by hand, apart from the streams under test: each
// value aligned to its size from position 0, in the chosen byte order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qel_test {

class Reference_CDR {
public:
  explicit Reference_CDR(bool big_endian) : big_endian_(big_endian) {}

  Reference_CDR &align(size_t alignment) {
    while (bytes_.size() % alignment != 0)
      bytes_.push_back(0);
    return *this;
  }
  Reference_CDR &ushort(uint16_t v) { return number(v, 2); }
  Reference_CDR &ulong(uint32_t v) { return number(v, 4); }
  // The length with the NUL, the characters, the NUL.
  Reference_CDR &string(const std::string &s) {
    ulong(static_cast<uint32_t>(s.size() + 1));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
    return *this;
  }
  // One value of `size` octets given in host order, aligned to its size
  // (at most 8).
  Reference_CDR &element(const void *host_order, size_t size) {
    align(std::min<size_t>(size, 8));
    const unsigned char *p = static_cast<const unsigned char *>(host_order);
    const size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), p, p + size);
    if (big_endian_ != host_is_big_endian())
      std::reverse(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes_.end());
    return *this;
  }

  const std::vector<unsigned char> &bytes() const { return bytes_; }

private:
  Reference_CDR &number(uint32_t v, size_t size) {
    align(size);
    for (size_t i = 0; i < size; ++i) {
      const size_t shift = 8 * (big_endian_ ? size - 1 - i : i);
      bytes_.push_back(static_cast<unsigned char>(v >> shift));
    }
    return *this;
  }
  static bool host_is_big_endian() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 0;
  }

  bool big_endian_;
  std::vector<unsigned char> bytes_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_REFERENCE_CDR_H
