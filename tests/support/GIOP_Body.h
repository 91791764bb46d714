#ifndef QEL_TEST_SUPPORT_GIOP_BODY_H
#define QEL_TEST_SUPPORT_GIOP_BODY_H

// A GIOP message spelled out by hand, little-endian: the body's values are
// aligned from the message's start, as GIOP aligns them, and message()
// puts the 12-octet header in front.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/GIOP_Stream.h"
#include "support/Reference_CDR.h"

namespace qel_test {

class Giop_Body {
public:
  Giop_Body() {
    for (int i = 0; i < 12; ++i)
      octet(0);
  }
  Giop_Body &octet(uint8_t v) {
    cdr_.element(&v, 1);
    return *this;
  }
  Giop_Body &ushort(uint16_t v) {
    cdr_.ushort(v);
    return *this;
  }
  Giop_Body &ulong(uint32_t v) {
    cdr_.ulong(v);
    return *this;
  }
  Giop_Body &string(const std::string &s) {
    cdr_.string(s);
    return *this;
  }
  // A sequence of octets (an object key): its length, then the octets.
  Giop_Body &octets(const Bytes &o) { return sequence(o); }
  Giop_Body &octets(const std::string &o) { return sequence(o); }
  Giop_Body &align(size_t n) {
    cdr_.align(n);
    return *this;
  }
  // The message of GIOP 1.`minor` and `type` with this body.
  Bytes message(uint8_t minor, uint8_t type) const {
    const Bytes &b = cdr_.bytes();
    return Giop_Writer{minor, true}.message(type,
                                            Bytes(b.begin() + 12, b.end()));
  }

private:
  template <class Octets> Giop_Body &sequence(const Octets &o) {
    cdr_.ulong(static_cast<uint32_t>(o.size()));
    for (auto c : o)
      octet(static_cast<uint8_t>(c));
    return *this;
  }

  Reference_CDR cdr_{false};
};

// add(2, 3) on `key` in GIOP 1.`minor`, with the request id `id`, a
// response expected.
inline Bytes giop_add_request(uint8_t minor, uint32_t id, const Bytes &key) {
  Giop_Body m;
  if (minor < 2) {
    m.ulong(0).ulong(id).octet(1);
    if (minor == 1)
      m.octet(0).octet(0).octet(0);
    m.octets(key).string("add").ulong(0);
  } else {
    m.ulong(id).octet(3).octet(0).octet(0).octet(0).ushort(0);
    m.octets(key).string("add").ulong(0).align(8);
  }
  m.ulong(2).ulong(3);
  return m.message(minor, giop_request);
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_GIOP_BODY_H
