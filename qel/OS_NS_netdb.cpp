/*
 * Finds an interface's hardware address and turns names into IPv4 addresses. The first takes two
 * steps: the interface list is walked to the first entry that qualifies, then a short-lived socket
 * is asked about that entry's name. Cleanup runs under a guard so that an earlier failure's errno
 * survives it.
 */
#include "qel/OS_NS_netdb.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netdb.h>
#include <new>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/OS_Errno.h"

namespace {

// getifaddrs may list an interface without an address, hence the null test.
bool qualifies(const ifaddrs &ifa) {
  return ifa.ifa_addr != nullptr && (ifa.ifa_flags & IFF_UP) != 0 &&
         (ifa.ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) == 0;
}

// Reads the interface's hardware address through a datagram socket.
int read_hardware_address(const char *name, QEL_OS::macaddr_node_t *node) {
  const int handle = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (handle == -1)
    return -1;
  ifreq request;
  std::memset(&request, 0, sizeof request);
  // With the structure zeroed, copying one byte less than the field holds keeps the name
  // terminated.
  std::strncpy(request.ifr_name, name, sizeof request.ifr_name - 1);
  const int result = ::ioctl(handle, SIOCGIFHWADDR, &request);
  {
    QEL_Errno_Guard keep_error;
    ::close(handle);
  }
  if (result == -1)
    return -1;
  std::memcpy(node->node, request.ifr_hwaddr.sa_data, sizeof node->node);
  return 0;
}

} // namespace

int QEL_OS::getmacaddress(macaddr_node_t *node) {
  if (node == nullptr) {
    errno = EINVAL;
    return -1;
  }
  ifaddrs *interfaces = nullptr;
  if (::getifaddrs(&interfaces) == -1)
    return -1;
  const ifaddrs *chosen = interfaces;
  while (chosen != nullptr && !qualifies(*chosen))
    chosen = chosen->ifa_next;
  int result = -1;
  if (chosen == nullptr)
    errno = ENODEV;
  else
    result = read_hardware_address(chosen->ifa_name, node);
  // The list is freed only now because chosen points into it; the guard holds the errno set above,
  // such as ENODEV.
  QEL_Errno_Guard keep_error;
  ::freeifaddrs(interfaces);
  return result;
}

int QEL_OS::inet_aton(const char *host_name, struct in_addr *addr) {
  if (host_name == nullptr || addr == nullptr) {
    errno = EINVAL;
    return 0;
  }
  return ::inet_aton(host_name, addr);
}

int QEL_OS::host_ipv4_address(const char *host_name, struct in_addr *addr) {
  if (host_name == nullptr || *host_name == '\0' || addr == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The reentrant lookup: its results live in our buffer, which grows
  // until they fit.
  constexpr size_t largest_work_area = 1 << 20;
  for (size_t size = 4096;; size *= 2) {
    std::unique_ptr<char[]> work(new (std::nothrow) char[size]);
    if (work == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    hostent entry;
    hostent *found = nullptr;
    int resolver_error = 0;
    const int rc = ::gethostbyname_r(host_name, &entry, work.get(), size,
                                     &found, &resolver_error);
    // Sizes run 4096, 8192 and so on to 1048576; at that last size ERANGE is returned as an error
    // instead of retried.
    if (rc == ERANGE && size < largest_work_area)
      continue;
    if (rc != 0)
      return error_result(rc);
    if (found == nullptr || found->h_addrtype != AF_INET ||
        found->h_addr_list[0] == nullptr) {
      errno = resolver_error == TRY_AGAIN ? EAGAIN : ENOENT;
      return -1;
    }
    // The address lies in work, which is released at the end of this pass, so it is copied out
    // first.
    std::memcpy(addr, found->h_addr_list[0], sizeof *addr);
    return 0;
  }
}
