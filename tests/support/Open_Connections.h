#ifndef ZOT_TEST_SUPPORT_OPEN_CONNECTIONS_H
#define ZOT_TEST_SUPPORT_OPEN_CONNECTIONS_H

// The TCP connections this process holds to a server on 127.0.0.1, by
// their local ports: to show that a later call went over the connection
// an earlier one opened (the same single port before and after), whoever
// the server is. Their descriptors too, for a test that looks at a
// socket's state (a send buffer full).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <vector>

#include "support/Open_Handles.h"

namespace zot_test {

// Whether the descriptor `fd` is a connection to `port` on 127.0.0.1.
inline bool connected_to(int fd, uint16_t port) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0 &&
         peer.sin_family == AF_INET && ntohs(peer.sin_port) == port &&
         peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

// The descriptors of those connections, to look at their sockets' state.
inline std::vector<int> connection_handles_to(uint16_t port) {
  std::vector<int> handles;
  for (int fd : qel_test::open_handles())
    if (connected_to(fd, port))
      handles.push_back(fd);
  return handles;
}

inline std::set<uint16_t> connections_to(uint16_t port) {
  std::set<uint16_t> local_ports;
  for (int fd : qel_test::open_handles()) {
    if (!connected_to(fd, port))
      continue;
    sockaddr_in own{};
    socklen_t len = sizeof own;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &len) == 0)
      local_ports.insert(ntohs(own.sin_port));
  }
  return local_ports;
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_OPEN_CONNECTIONS_H
