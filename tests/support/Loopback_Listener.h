#ifndef QEL_TEST_SUPPORT_LOOPBACK_LISTENER_H
#define QEL_TEST_SUPPORT_LOOPBACK_LISTENER_H

// A TCP server end on the loopback address for tests of clients: listen,
// take one connection, read what arrives.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qel_test {

// Reads exactly `n` bytes from `fd` (fewer when the stream ends or stalls
// for long).
inline std::vector<unsigned char> read_exactly(int fd, size_t n) {
  std::vector<unsigned char> bytes(n);
  size_t got = 0;
  while (got < n) {
    pollfd ready = {fd, POLLIN, 0};
    if (::poll(&ready, 1, 30000) != 1)
      break;
    const ssize_t r = ::read(fd, bytes.data() + got, n - got);
    if (r <= 0)
      break;
    got += static_cast<size_t>(r);
  }
  bytes.resize(got);
  return bytes;
}

// A listening TCP socket on 127.0.0.1, on the port asked for or one the
// system picked (port() is 0 when it could not listen), and the one
// connection accepted from it.
class Loopback_Listener {
public:
  explicit Loopback_Listener(unsigned short port = 0, int backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    const int reuse = 1;
    if (fd_ == -1 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) !=
            0 ||
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) !=
            0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~Loopback_Listener() {
    close_peer();
    if (fd_ != -1)
      ::close(fd_);
  }
  Loopback_Listener(const Loopback_Listener &) = delete;
  Loopback_Listener &operator=(const Loopback_Listener &) = delete;

  int port() const { return port_; }
  // The listening socket, to wait on with a time-out of the caller's.
  int listening_handle() const { return fd_; }
  // The accepted connection (-1 before one), for scripted answers.
  int peer() const { return peer_; }
  std::string key() const { return "127.0.0.1:" + std::to_string(port_); }

  // Takes the pending connection (waiting at most a generous while).
  bool accept() {
    pollfd ready = {fd_, POLLIN, 0};
    if (::poll(&ready, 1, 30000) != 1)
      return false;
    peer_ = ::accept(fd_, nullptr, nullptr);
    return peer_ != -1;
  }
  void close_peer() {
    if (peer_ != -1)
      ::close(peer_);
    peer_ = -1;
  }

  // Reads exactly `n` bytes from the accepted connection (fewer when it
  // ends or stalls for long).
  std::vector<unsigned char> read(size_t n) { return read_exactly(peer_, n); }
  // Whether nothing more is waiting on the connection.
  bool drained() {
    pollfd ready = {peer_, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 0;
  }

private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_LOOPBACK_LISTENER_H
