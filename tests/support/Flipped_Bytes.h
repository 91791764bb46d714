#ifndef QEL_TEST_SUPPORT_FLIPPED_BYTES_H
#define QEL_TEST_SUPPORT_FLIPPED_BYTES_H

// Damage as a failing disk or a stray write leaves it, for tests of files
// that must be refused or survived: a few bytes changed at random places.

#include <random>
#include <string>

namespace qel_test {

// A copy of `image` (not empty) with one to four of its bytes changed.
inline std::string flipped_bytes(const std::string &image,
                                 std::mt19937 &random) {
  std::string copy = image;
  for (unsigned flips = 1 + random() % 4; flips > 0; --flips)
    copy[random() % copy.size()] ^= static_cast<char>(1 + random() % 255);
  return copy;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_FLIPPED_BYTES_H
