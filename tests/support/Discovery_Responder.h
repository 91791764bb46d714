#ifndef ZOT_TEST_SUPPORT_DISCOVERY_RESPONDER_H
#define ZOT_TEST_SUPPORT_DISCOVERY_RESPONDER_H

// A multicast discovery responder for tests: a UDP socket on 127.0.0.1 (or
// a group member on a fixed port) that takes one request in a thread of
// its own, keeps its bytes, connects back to the port the request names
// and sends the reference text with its length.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/Network_Namespace.h"

namespace zot_test {

// A discovery responder on a UDP socket: takes one request, then connects
// to the port it names and sends `reply` with its length.
class Responder {
public:
  explicit Responder(const char *address = "127.0.0.1", uint16_t port = 0,
                     const char *group = nullptr) {
    handle_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr =
        group != nullptr ? htonl(INADDR_ANY) : inet_addr(address);
    int on = 1;
    ::setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bound_ =
        ::bind(handle_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    if (group != nullptr) {
      ip_mreq request{};
      request.imr_multiaddr.s_addr = inet_addr(group);
      request.imr_interface.s_addr = inet_addr("127.0.0.1");
      bound_ = bound_ && ::setsockopt(handle_, IPPROTO_IP, IP_ADD_MEMBERSHIP,
                                      &request, sizeof request) == 0;
    }
    socklen_t length = sizeof addr;
    ::getsockname(handle_, reinterpret_cast<sockaddr *>(&addr), &length);
    port_ = ntohs(addr.sin_port);
  }
  ~Responder() {
    if (thread_.joinable())
      thread_.join();
    ::close(handle_);
  }

  bool bound() const { return bound_; }
  uint16_t port() const { return port_; }

  void answer(std::string reply) {
    thread_ = std::thread([this, reply] {
      pollfd ready = {handle_, POLLIN, 0};
      if (::poll(&ready, 1, 60000) != 1)
        return;
      unsigned char buffer[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n =
          ::recvfrom(handle_, buffer, sizeof buffer, 0,
                     reinterpret_cast<sockaddr *>(&from), &length);
      if (n < 4)
        return;
      request.assign(buffer, buffer + n);
      sockaddr_in back{};
      back.sin_family = AF_INET;
      back.sin_addr.s_addr = inet_addr("127.0.0.1");
      std::memcpy(&back.sin_port, buffer + 2, 2);
      const int stream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(stream, reinterpret_cast<sockaddr *>(&back), sizeof back) ==
          0) {
        const unsigned char size[2] = {
            static_cast<unsigned char>(reply.size() >> 8),
            static_cast<unsigned char>(reply.size() & 0xff)};
        std::string message(reinterpret_cast<const char *>(size), 2);
        message += reply;
        if (::send(stream, message.data(), message.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(message.size()))
          delivered = true;
      }
      ::close(stream);
    });
  }
  void join() {
    if (thread_.joinable())
      thread_.join();
  }

  std::vector<unsigned char> request;
  bool delivered = false;

private:
  int handle_ = -1;
  bool bound_ = false;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Runs body() in a child that has a network of its own, in which the
// multicast groups are routed over the loopback interface: the child's
// status, or 77 when no such network can be made here.
template <class F> int in_multicast_network(F body) {
  return qel_test::run_in_child([&] {
    if (!qel_test::enter_private_network(
            "ip route add 224.0.0.0/4 dev lo 2>/dev/null"))
      return 77;
    return body();
  });
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_DISCOVERY_RESPONDER_H
