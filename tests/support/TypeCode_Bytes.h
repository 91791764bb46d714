#ifndef QEL_TEST_SUPPORT_TYPECODE_BYTES_H
#define QEL_TEST_SUPPORT_TYPECODE_BYTES_H

// Hand-made little-endian TypeCode encodings, for the tests and
// benchmarks of what a peer may send: a byte builder, and TypeCodes whose
// indirections make a few octets stand for a large type.

#include <cstdint>
#include <cstring>
#include <string>

#include "support/Broker_CDR.h"

namespace qel_test {

// Little-endian byte builder; every 4-octet value is 4-aligned from the
// first octet.
struct LE {
  Bytes b;
  LE &u32(uint32_t v) {
    while (b.size() % 4)
      b.push_back(0);
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  LE &str(const char *s) {
    u32(static_cast<uint32_t>(std::strlen(s) + 1));
    b.insert(b.end(), s, s + std::strlen(s) + 1);
    return *this;
  }
  LE &octet(unsigned char o) {
    b.push_back(o);
    return *this;
  }
  // Pads to 4 and tells where the next kind goes.
  size_t at4() {
    while (b.size() % 4)
      b.push_back(0);
    return b.size();
  }
  // Patches the length field at `at` to cover everything after it.
  LE &close(size_t at) {
    const uint32_t n = static_cast<uint32_t>(b.size() - at - 4);
    std::memcpy(b.data() + at, &n, 4);
    return *this;
  }
  // The marker and the offset back to the kind at `target`.
  LE &indirection_to(size_t target) {
    u32(0xffffffffU);
    return u32(static_cast<uint32_t>(static_cast<int32_t>(target) -
                                     static_cast<int32_t>(b.size())));
  }
};

// struct S { sequence<long> m0; sequence<struct P1 { ... a; ... b; }> m1;
// ... } where the members a and b of P<i> are both indirections to m<i-1>:
// each level of a few octets doubles the size of the TypeCode written out
// in full. A value of S is levels + 1 counts of 0.
//
// With `empty`, S { E m0; P1 m1; ... } instead, E a struct of no members
// and P<i> { P<i-1> a; P<i-1> b; }: a value of S takes no octets at all,
// while a walk over it meets 2^levels structs E.
inline Bytes doubling_chain(int levels, bool empty = false) {
  LE le;
  le.u32(15).u32(0).octet(1).str("IDL:S:1.0").str("S");
  le.u32(static_cast<uint32_t>(levels + 1)).str("m0");
  size_t previous = le.at4();
  if (empty)
    le.u32(15)
        .u32(0)
        .octet(1)
        .str("IDL:E:1.0")
        .str("E")
        .u32(0)
        .close(previous + 4);
  else
    le.u32(19).u32(12).octet(1).u32(3).u32(0);
  for (int i = 1; i <= levels; ++i) {
    const std::string n = std::to_string(i);
    le.str(("m" + n).c_str());
    const size_t seq = le.at4();
    if (!empty)
      le.u32(19).u32(0).octet(1);
    const size_t p = le.at4();
    le.u32(15).u32(0).octet(1).str(("IDL:P" + n + ":1.0").c_str());
    le.str(("P" + n).c_str()).u32(2);
    le.str("a").indirection_to(previous);
    le.str("b").indirection_to(previous);
    le.close(p + 4);
    if (!empty)
      le.u32(0).close(seq + 4);
    previous = seq;
  }
  return le.close(4).b;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_TYPECODE_BYTES_H
