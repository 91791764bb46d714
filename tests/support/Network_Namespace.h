#ifndef QEL_TEST_SUPPORT_NETWORK_NAMESPACE_H
#define QEL_TEST_SUPPORT_NETWORK_NAMESPACE_H

// Tests that need a network of their own (a fixed port, extra interfaces,
// broadcast or multicast traffic) run in a forked child that enters a
// network namespace of its own, so nothing they do is seen outside it and
// nothing outside can get in their way.

#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/Child_Process.h"

namespace qel_test {

// Moves the calling process into a new network namespace and brings its
// loopback interface up, then runs `ip_commands` (iproute2 syntax, joined
// with &&) when given. False when the process may not make a namespace or
// a step fails.
inline bool enter_private_network(const char *ip_commands = nullptr) {
  if (::unshare(CLONE_NEWNET) != 0)
    return false;
  const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (handle == -1)
    return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = ::ioctl(handle, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP,
                   ::ioctl(handle, SIOCSIFFLAGS, &request) == 0);
  ::close(handle);
  if (!up)
    return false;
  return ip_commands == nullptr || std::system(ip_commands) == 0;
}

// Whether this process may make network namespaces (tried in a child).
inline bool can_enter_private_network() {
  const pid_t pid = spawn([] { return enter_private_network() ? 0 : 77; });
  return pid != -1 && wait_child(pid) == 0;
}

} // namespace qel_test

#endif
