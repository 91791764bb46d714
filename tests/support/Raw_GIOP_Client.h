#ifndef ZOT_TEST_SUPPORT_RAW_GIOP_CLIENT_H
#define ZOT_TEST_SUPPORT_RAW_GIOP_CLIENT_H

// A client socket for tests that write GIOP bytes of their own (crafted or
// captured from another ORB) to a server and read back whole messages; or
// the same end accepted from a client under test, for a scripted server.

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/GIOP_Stream.h"
#include "support/Loopback_Ports.h"

namespace zot_test {

// A client socket connected to 127.0.0.1:`port`, closed with the object;
// with `receive_buffer` and `send_buffer` (octets, 0: the system's) its
// buffers' sizes are set before it connects.
class Raw_Client {
public:
  explicit Raw_Client(unsigned short port, int receive_buffer = 0,
                      int send_buffer = 0)
      : fd_(qel_test::connect_loopback(QEL_INET_Addr(port, "127.0.0.1"),
                                       receive_buffer, send_buffer)) {}
  // The next connection made to the listening socket `listening` (waited
  // for a generous while), served from this end.
  struct Accepting {};
  Raw_Client(Accepting, int listening) {
    pollfd p{listening, POLLIN, 0};
    if (::poll(&p, 1, 30000) == 1)
      fd_ = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ~Raw_Client() { close(); }
  Raw_Client(const Raw_Client &) = delete;
  Raw_Client &operator=(const Raw_Client &) = delete;

  bool connected() const { return fd_ != -1; }
  int handle() const { return fd_; }
  void close() {
    if (fd_ != -1)
      ::close(fd_);
    fd_ = -1;
  }
  bool send(const qel_test::Bytes &m) {
    return ::send(fd_, m.data(), m.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(m.size());
  }
  // The next whole message, or what came before the peer closed (empty
  // when it closed at once). Generous time-outs: a slow run still passes.
  qel_test::Bytes next_message() {
    qel_test::Bytes got;
    size_t want = 12;
    while (got.size() < want) {
      unsigned char buf[4096];
      const ssize_t n = read_some(buf, std::min(sizeof buf, want - got.size()));
      if (n <= 0)
        break;
      got.insert(got.end(), buf, buf + n);
      if (got.size() == 12)
        want = 12 + size_of(got);
    }
    return got;
  }
  // Whether the peer closed (end of stream or reset) within the wait.
  bool closed_by_peer() {
    unsigned char c;
    return read_some(&c, 1) <= 0 && !timed_out_;
  }
  // The same after whatever the peer sent before it closed, dropped.
  bool closed_after_all() {
    unsigned char buf[65536];
    ssize_t n;
    while ((n = read_some(buf, sizeof buf)) > 0) {
    }
    return !timed_out_ && (n == 0 || errno == ECONNRESET);
  }

private:
  ssize_t read_some(unsigned char *buf, size_t n) {
    timed_out_ = false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) {
      timed_out_ = true;
      return -1;
    }
    return ::recv(fd_, buf, n, 0);
  }
  static uint32_t size_of(const qel_test::Bytes &header) {
    const bool le = (header[6] & 1) != 0;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
      size |= uint32_t{header[8 + i]} << (le ? 8 * i : 8 * (3 - i));
    return size;
  }

  int fd_ = -1;
  bool timed_out_ = false;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_RAW_GIOP_CLIENT_H
