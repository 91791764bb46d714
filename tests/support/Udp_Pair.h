#ifndef QEL_TEST_SUPPORT_UDP_PAIR_H
#define QEL_TEST_SUPPORT_UDP_PAIR_H

// Datagram sockets on 127.0.0.1 with ports the system picks: one bound
// socket, or a pair each connected to the other.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qel_test {

// A UDP socket bound to 127.0.0.1 on a free port, not connected; -1 on
// failure.
inline int udp_socket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd != -1 &&
      ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Two such sockets, each connected to the other; both closed at the end
// of the scope.
struct Udp_Pair {
  Udp_Pair() {
    fd[0] = udp_socket();
    fd[1] = udp_socket();
    sockaddr_in address[2];
    for (int i = 0; i < 2; ++i) {
      socklen_t length = sizeof address[i];
      if (fd[i] == -1 ||
          ::getsockname(fd[i], reinterpret_cast<sockaddr *>(&address[i]),
                        &length) != 0)
        ADD_FAILURE() << "no UDP socket";
    }
    for (int i = 0; i < 2; ++i)
      if (::connect(fd[i], reinterpret_cast<sockaddr *>(&address[1 - i]),
                    sizeof address[1 - i]) != 0)
        ADD_FAILURE() << "UDP connect failed";
  }
  ~Udp_Pair() {
    for (int f : fd)
      if (f != -1)
        ::close(f);
  }
  int fd[2];
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_UDP_PAIR_H
