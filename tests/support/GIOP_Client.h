#ifndef QEL_BENCH_SUPPORT_GIOP_CLIENT_H
#define QEL_BENCH_SUPPORT_GIOP_CLIENT_H

// A raw-socket GIOP 1.2 client for server benchmarks and tests: Echo Requests
// written octet by octet, and whole messages sent and received over a
// blocking, pre-connected socket. The same loop thus drives any server,
// ours or another ORB's.

#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "support/GIOP_Body.h"
#include "support/GIOP_Stream.h"
#include "support/Loopback_Ports.h"

namespace qel_bench {

using qel_test::Bytes;

// A 1.2 little-endian twoway Request on the object key `key` for `op`,
// with the arguments `args` writes (aligned from the body's 8-octet
// boundary).
template <class Args>
Bytes echo_request(const char *op, Args args, const std::string &key = "echo",
                   uint32_t id = 1) {
  const qel_test::Giop_Writer w{2, true};
  Bytes body(12);
  w.ulong(body, id);
  body.insert(body.end(), {3, 0, 0, 0, 0, 0});
  w.ulong(body, static_cast<uint32_t>(key.size()));
  body.insert(body.end(), key.begin(), key.end());
  const size_t n = std::strlen(op) + 1;
  w.ulong(body, static_cast<uint32_t>(n));
  body.insert(body.end(), op, op + n);
  w.ulong(body, 0);
  while (body.size() % 8 != 0)
    body.push_back(0);
  args(w, body);
  return w.message(qel_test::giop_request,
                   Bytes(body.begin() + 12, body.end()));
}

// add(2, 3) on `key` with the request id `id`; its Reply is
// `add_reply_size` octets.
inline Bytes add_request(const std::string &key = "echo", uint32_t id = 1) {
  return qel_test::giop_add_request(2, id, Bytes(key.begin(), key.end()));
}

const size_t add_reply_size = 28;

// echo_string of `length` octets `fill` on `key`, with the request id
// `id`.
inline Bytes echo_string_request(size_t length, char fill = 'e',
                                 const std::string &key = "echo",
                                 uint32_t id = 1) {
  return echo_request(
      "echo_string",
      [length, fill](const qel_test::Giop_Writer &w, Bytes &b) {
        w.ulong(b, static_cast<uint32_t>(length + 1));
        b.insert(b.end(), length, static_cast<unsigned char>(fill));
        b.push_back(0);
      },
      key, id);
}

// Its Reply: header, id, status, contexts, the length word, the string
// and its zero.
inline size_t echo_string_reply_size(size_t length) {
  return 12 + 12 + 4 + length + 1;
}

inline bool send_all(int fd, const unsigned char *p, size_t n) {
  while (n > 0) {
    const ssize_t s = ::send(fd, p, n, MSG_NOSIGNAL);
    if (s <= 0)
      return false;
    p += s;
    n -= static_cast<size_t>(s);
  }
  return true;
}

inline bool recv_all(int fd, unsigned char *p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0)
      return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// One whole GIOP message into `buffer`; its size, or 0.
inline size_t recv_message(int fd, std::vector<unsigned char> &buffer) {
  if (buffer.size() < 12)
    buffer.resize(12);
  if (!recv_all(fd, buffer.data(), 12))
    return 0;
  uint32_t size = 0;
  std::memcpy(&size, buffer.data() + 8, 4);
  if (buffer.size() < 12 + size)
    buffer.resize(12 + size);
  return recv_all(fd, buffer.data() + 12, size) ? 12 + size : 0;
}

// A pre-connected client socket without Nagle's delay, or -1.
inline int connected(unsigned short port) {
  const int fd = qel_test::connect_loopback(QEL_INET_Addr(port, "127.0.0.1"));
  const int one = 1;
  if (fd != -1)
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

} // namespace qel_bench

#endif // QEL_BENCH_SUPPORT_GIOP_CLIENT_H
