#ifndef ZOT_TEST_SUPPORT_OPEN_CONNECTIONS_H
#define ZOT_TEST_SUPPORT_OPEN_CONNECTIONS_H

// The TCP connections this process holds to a server on 127.0.0.1, by
// their local ports: to show that a later call went over the connection
// an earlier one opened (the same single port before and after), whoever
// the server is.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

#include "support/Open_Handles.h"

namespace zot_test {

inline std::set<uint16_t> connections_to(uint16_t port) {
  std::set<uint16_t> local_ports;
  for (int fd : qel_test::open_handles()) {
    sockaddr_in peer{}, own{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET || ntohs(peer.sin_port) != port ||
        peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
      continue;
    len = sizeof own;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &len) == 0)
      local_ports.insert(ntohs(own.sin_port));
  }
  return local_ports;
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_OPEN_CONNECTIONS_H
