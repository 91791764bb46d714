#ifndef QEL_TEST_SUPPORT_GIOP_STREAM_H
#define QEL_TEST_SUPPORT_GIOP_STREAM_H

// Received GIOP messages built octet by octet, as a peer puts them on the
// wire, for the tests and fuzzers of the input path: any version, either
// byte order, fragments of 1.1 (no fragment header) and 1.2 (the request
// id first), bodies of recognisable octets.

#include <cstdint>
#include <vector>

#include "support/Broker_CDR.h"

namespace qel_test {

enum Giop_Type : uint8_t {
  giop_request = 0,
  giop_reply = 1,
  giop_cancel = 2,
  giop_locate_request = 3,
  giop_locate_reply = 4,
  giop_close = 5,
  giop_error = 6,
  giop_fragment = 7
};

struct Giop_Writer {
  uint8_t minor = 2;
  bool little_endian = true;

  void ulong(Bytes &out, uint32_t v) const {
    // Aligned from the message's start, which is octet 0 of `out`.
    while (out.size() % 4 != 0)
      out.push_back(0);
    for (int i = 0; i < 4; ++i) {
      const int shift = little_endian ? 8 * i : 8 * (3 - i);
      out.push_back(static_cast<unsigned char>(v >> shift));
    }
  }

  // The 12-octet header with the body's size, then the body.
  // `announced`: the size the header gives, when not the body's.
  Bytes message(uint8_t type, const Bytes &body, bool more = false,
                int64_t announced = -1) const {
    Bytes m = {'G', 'I', 'O', 'P', 1, minor, 0, type};
    uint8_t flags = little_endian ? 1 : 0;
    if (more && minor > 0)
      flags |= 2;
    m[6] = flags;
    ulong(m, static_cast<uint32_t>(announced >= 0 ? announced
                                                  : int64_t(body.size())));
    m.insert(m.end(), body.begin(), body.end());
    return m;
  }

  // A body that starts with the request id where the version puts it
  // (after an empty service-context list before 1.2), then `payload`
  // octets that depend on the id and their place.
  Bytes body_with_id(uint8_t type, uint32_t id, size_t payload) const {
    Bytes b(12); // the header's room: alignment counts from there
    if (minor < 2 && (type == giop_request || type == giop_reply))
      ulong(b, 0);
    ulong(b, id);
    for (size_t i = 0; i < payload; ++i)
      b.push_back(static_cast<unsigned char>(id * 31 + i * 7 + 1));
    return Bytes(b.begin() + 12, b.end());
  }

  Bytes with_id(uint8_t type, uint32_t id, size_t payload = 8,
                bool more = false) const {
    return message(type, body_with_id(type, id, payload), more);
  }

  // A 1.1 Fragment: only octets.
  Bytes raw_fragment(const Bytes &body, bool more) const {
    return message(giop_fragment, body, more);
  }
};

// A heap block holding exactly the octets given, read from its start: a
// read as the input path hands it to the messaging object.
class Incoming_Block {
public:
  explicit Incoming_Block(const Bytes &b) : mb_(b.empty() ? 1 : b.size()) {
    mb_.copy(reinterpret_cast<const char *>(b.data()), b.size());
  }
  QEL_Message_Block &mb() { return mb_; }

private:
  QEL_Message_Block mb_;
};

inline Bytes octets(size_t n, unsigned char seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<unsigned char>(seed + i * 13);
  return b;
}

inline void append(Bytes &to, const Bytes &more) {
  to.insert(to.end(), more.begin(), more.end());
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_GIOP_STREAM_H
