#ifndef ZOT_TEST_SUPPORT_LISTEN_POINT_REQUEST_H
#define ZOT_TEST_SUPPORT_LISTEN_POINT_REQUEST_H

// What a client of bidirectional GIOP writes by hand: a GIOP 1.2 Request
// with service contexts of its choice, the context of its listen point,
// which claims the connection for calls back, and its reply to a call
// back.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/GIOP_Body.h"
#include "support/Reference_CDR.h"

namespace qel_test {

// A GIOP 1.2 Request for `op` on `key`, little-endian, with `contexts`
// (id, data) and the body `args` writes.
template <class Args>
Bytes request(uint32_t id, const std::string &key, const std::string &op,
              const std::vector<std::pair<uint32_t, Bytes>> &contexts,
              Args args) {
  Giop_Body m;
  m.ulong(id).octet(3).octet(0).octet(0).octet(0).ushort(0);
  m.octets(key).string(op).ulong(static_cast<uint32_t>(contexts.size()));
  for (const auto &c : contexts)
    m.ulong(c.first).octets(c.second);
  m.align(8);
  args(m);
  return m.message(2, giop_request);
}

// The context of a client's listen point 127.0.0.1:`port`: an
// encapsulation of a one-point list.
inline Bytes listen_point(unsigned short port) {
  Reference_CDR points(false);
  const uint8_t little_endian = 1;
  points.element(&little_endian, 1).ulong(1).string("127.0.0.1").ushort(port);
  return points.bytes();
}

// The GIOP 1.2 Reply without exception to request `id` whose result is
// the long `value`: a client's answer to a call back.
inline Bytes long_reply(uint32_t id, uint32_t value) {
  return Giop_Body().ulong(id).ulong(0).ulong(0).ulong(value).message(
      2, giop_reply);
}

} // namespace qel_test

#endif // ZOT_TEST_SUPPORT_LISTEN_POINT_REQUEST_H
