#ifndef QEL_TEST_SUPPORT_SOCKET_PAIR_H
#define QEL_TEST_SUPPORT_SOCKET_PAIR_H

// A connected pair of local sockets: two real handles that talk to each
// other without a network, for tests of transfers, handle flags and event
// demultiplexing.

#include <cstddef>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qel_test {

// fd[0] is the end under test, fd[1] its peer; both -1 when socketpair
// failed (ok() tells). The ends still open at the end of the scope are
// closed.
class Socket_Pair {
public:
  explicit Socket_Pair(int type = SOCK_STREAM) {
    if (::socketpair(AF_UNIX, type, 0, fd) != 0)
      fd[0] = fd[1] = -1;
  }
  ~Socket_Pair() {
    close(0);
    close(1);
  }
  Socket_Pair(const Socket_Pair &) = delete;
  Socket_Pair &operator=(const Socket_Pair &) = delete;

  bool ok() const { return fd[0] != -1; }
  int operator[](int i) const { return fd[i]; }

  // Writes `n` bytes `c` into the peer, for fd[0] to read.
  void put(size_t n = 1, char c = 'x') const {
    const std::string bytes(n, c);
    EXPECT_EQ(static_cast<ssize_t>(n), ::write(fd[1], bytes.data(), n));
  }
  // Closes one end now.
  void close(int i) {
    if (fd[i] != -1)
      ::close(fd[i]);
    fd[i] = -1;
  }
  // Hands one end over; its new owner closes it.
  int release(int i) {
    const int handle = fd[i];
    fd[i] = -1;
    return handle;
  }

  int fd[2];
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_SOCKET_PAIR_H
