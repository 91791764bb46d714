#ifndef QEL_TEST_SUPPORT_LOOPBACK_PORTS_H
#define QEL_TEST_SUPPORT_LOOPBACK_PORTS_H

// Loopback TCP ends for tests of connects: listeners with a chosen backlog,
// one whose accept queue is full (a further connect stays in progress), a
// port nobody listens on, and a plain blocking client.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/INET_Addr.h"

namespace qel_test {

// A TCP socket listening on 127.0.0.1 at a port of the system's choice:
// the descriptor (the caller's to close) and the address, or -1.
inline int listen_loopback(QEL_INET_Addr &address, int backlog = 8) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd == -1 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    if (fd != -1)
      ::close(fd);
    return -1;
  }
  address.set(&a, static_cast<int>(len));
  return fd;
}

// A blocking client socket connected to `address`, or -1. A
// `receive_buffer` or `send_buffer` above 0 (octets) is set before
// connecting, so that the window the peer sees is small from the start.
inline int connect_loopback(const QEL_INET_Addr &address,
                            int receive_buffer = 0, int send_buffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd != -1 && receive_buffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer,
                 sizeof receive_buffer);
  if (fd != -1 && send_buffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  if (fd != -1 &&
      ::connect(fd, static_cast<const sockaddr *>(address.get_addr()),
                static_cast<socklen_t>(address.get_size())) == 0)
    return fd;
  if (fd != -1)
    ::close(fd);
  return -1;
}

// Makes the next close of the connected socket `fd` end its connection
// with a reset instead of an orderly close (no lingering).
inline void reset_on_close(int fd) {
  const linger none = {1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &none, sizeof none);
}

// A listener whose accept queue is full: a further connect's SYN is
// dropped, so it stays in progress until cancelled.
struct Full_Listener {
  Full_Listener() {
    fd = listen_loopback(address, 0);
    if (fd != -1)
      queued = connect_loopback(address);
  }
  ~Full_Listener() {
    for (const int h : {fd, queued})
      if (h != -1)
        ::close(h);
  }
  QEL_INET_Addr address;
  int fd = -1, queued = -1;
};

// A port nobody listens on: bound and closed again.
inline QEL_INET_Addr closed_port() {
  QEL_INET_Addr address;
  const int fd = listen_loopback(address);
  if (fd != -1)
    ::close(fd);
  return address;
}

// As closed_port, but bound on 127.0.0.1 and never listening for the rest
// of the process (a connect to it is refused): a port closed again at once
// could be taken by a listener of a test running beside, which would then
// answer or count the connect. Its descriptor stays open on purpose, so
// tests that check for leaked descriptors use closed_port.
inline QEL_INET_Addr held_refused_port() {
  QEL_INET_Addr address;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd != -1 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), len) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    address.set(&a, static_cast<int>(len));
  return address;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_LOOPBACK_PORTS_H
