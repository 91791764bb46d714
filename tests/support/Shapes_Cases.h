#ifndef ZOT_TEST_SUPPORT_SHAPES_CASES_H
#define ZOT_TEST_SUPPORT_SHAPES_CASES_H

// The values both ORBs send each other in the interoperability tests of
// the Shapes interface (tests/interop/idl/Shapes.idl): the omniORB peers
// and our tests include this header, so both sides make and check the same
// points without sharing any code of an ORB. A Point is plain data here;
// each side copies it into its own IDL type.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zot_test {

struct Shape_Point {
  int32_t x;
  double y;
  std::string tag;
};

// The i-th point of a sequence: tags of varying length (1 to 17 octets
// with the terminator) keep every later member's alignment moving, and y
// has all 8 octets non-zero, so that a value read 4 octets off shows.
inline Shape_Point shape_point(size_t i) {
  Shape_Point p;
  p.x = static_cast<int32_t>(i * 7 + 1);
  p.y = 1.0 + static_cast<double>(i) / 3.0;
  p.tag = std::string(i % 17, static_cast<char>('a' + i % 26));
  return p;
}

// Sequence lengths of the table: empty, one, and those above the 8 KiB
// omniORB sends whole (341 points and more travel in fragments).
constexpr size_t shape_counts[] = {0, 1, 341, 400, 3000};

// Octet block sizes of the table: empty, one, above omniORB's 8 KiB
// buffer, and above 1 MiB by an amount that leaves the last block partial.
constexpr size_t octet_sizes[] = {0, 1, 100 * 1024, 1024 * 1024 + 3};

// The i-th octet of a block: a period of 251 so that a block shifted by
// any amount below 251 octets shows.
inline uint8_t octet_at(size_t i) {
  return static_cast<uint8_t>(i % 251);
}

// The 8-octet value whose halves tell a shifted read apart.
constexpr int64_t shape_long_long = 0x0102030405060708LL;

// The user exception's members, as reject() is called with them.
constexpr int32_t rejected_code = 42;
inline const char *rejected_reason() {
  return "no room for this point";
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_SHAPES_CASES_H
