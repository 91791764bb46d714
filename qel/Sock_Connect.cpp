/*
 * Answers questions about the host's IPv4 interfaces from two sources: getifaddrs for the address
 * list, and the SIOCGIFCONF ioctl for the record count and the broadcast search. get_bcast_addr
 * picks the socket, scans the records for a matching address and lets the flags of a matching
 * record decide the outcome. No state is kept between calls; a socket passed in by the caller
 * stays open, and addresses stay in network order throughout.
 */
#include "qel/Sock_Connect.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/INET_Addr.h"
#include "qel/Log_Macros.h"
#include "qel/OS_NS_netdb.h"
#include "qel/OS_Errno.h"

namespace {

// Records SIOCGIFCONF fills: sized from the system's own ifreq.
constexpr size_t max_counted_interfaces = 50;
// On 64-bit Linux, where an ifreq takes 40 bytes, this holds 204 whole records.
constexpr size_t ifconf_buffer_size = 8192;

// Closes the socket this module opened itself, keeping errno.
void close_own(int handle, bool own) {
  if (!own)
    return;
  QEL_Errno_Guard keep_error;
  ::close(handle);
}

// The decision for one interface record whose address matched: 1 when it
// settled `bcast_addr`, 0 to go on.
int bcast_from_record(int handle, const ifreq &rec, uint32_t host_addr,
                      uint32_t &bcast_addr) {
  // The match compared address bytes only, so the family still has to be confirmed.
  if (rec.ifr_addr.sa_family != AF_INET) {
    QELIB_LOG(LM_ERROR, "%p\n", "QEL::get_bcast_addr:Not AF_INET");
    return 0;
  }
  // The ioctl reads the interface name and writes its answer into the union that also holds the
  // address, so each query works on its own copy of the record.
  ifreq flags = rec;
  if (::ioctl(handle, SIOCGIFFLAGS, &flags) == -1) {
    QELIB_LOG(LM_ERROR, "%p\n",
              "QEL::get_bcast_addr: ioctl (get interface flags)");
    return 0;
  }
  if ((flags.ifr_flags & IFF_UP) == 0) {
    QELIB_LOG(LM_ERROR, "%p\n",
              "QEL::get_bcast_addr:Network interface is not up");
    return 0;
  }
  if ((flags.ifr_flags & IFF_LOOPBACK) != 0)
    return 0;
  if ((flags.ifr_flags & IFF_BROADCAST) == 0) {
    QELIB_LOG(LM_ERROR, "%p\n",
              "QEL::get_bcast_addr:Broadcast is not enabled for this "
              "interface.");
    bcast_addr = host_addr;
    return 1;
  }
  ifreq brd = rec;
  if (::ioctl(handle, SIOCGIFBRDADDR, &brd) == -1) {
    QELIB_LOG(LM_ERROR, "%p\n", "QEL::get_bcast_addr:ioctl (get broadaddr)");
    bcast_addr = host_addr;
    return 1;
  }
  sockaddr_in sin;
  std::memcpy(&sin, &brd.ifr_broadaddr, sizeof sin);
  bcast_addr = sin.sin_addr.s_addr;
  return 1;
}

uint32_t record_ip(const ifreq &rec) {
  sockaddr_in sin;
  std::memcpy(&sin, &rec.ifr_addr, sizeof sin);
  return sin.sin_addr.s_addr;
}

int scan_for_bcast(int handle, const char *host_name, uint32_t host_addr,
                   uint32_t &bcast_addr) {
  alignas(ifreq) char buffer[ifconf_buffer_size];
  ifconf ifc;
  // ifc_len goes in as the room available and comes back as the bytes filled: 120 bytes at 40 each
  // make n = 3 below.
  ifc.ifc_len = sizeof buffer;
  ifc.ifc_buf = buffer;
  if (::ioctl(handle, SIOCGIFCONF, &ifc) == -1) {
    QELIB_LOG(LM_ERROR, "%p\n",
              "QEL::get_bcast_addr:ioctl (get interface configuration)");
    return -1;
  }
  in_addr wanted;
  wanted.s_addr = host_addr;
  if (host_name != nullptr &&
      QEL_OS::host_ipv4_address(host_name, &wanted) == -1)
    return -1;
  const size_t n = static_cast<size_t>(ifc.ifc_len) / sizeof(ifreq);
  const ifreq *recs = reinterpret_cast<const ifreq *>(buffer);
  for (size_t i = 0; i < n; ++i) {
    if (record_ip(recs[i]) != wanted.s_addr)
      continue;
    if (bcast_from_record(handle, recs[i], host_addr, bcast_addr) == 1)
      return 0;
  }
  // Reached when no record settled the address: the result is still 0, with bcast_addr as the
  // caller left it.
  return 0;
}

} // namespace

namespace QEL {

int get_handle() {
  return ::socket(AF_INET, SOCK_DGRAM, 0);
}

int get_ip_interfaces(size_t &count, QEL_INET_Addr *&addr_array) {
  count = 0;
  addr_array = nullptr;
  ifaddrs *list = nullptr;
  if (::getifaddrs(&list) == -1)
    return -1;
  // The list has an entry per address, not per interface, so this is an upper bound: two running
  // interfaces with a packet, an IPv4 and an IPv6 entry each give 6 elements, of which 2 get used.
  size_t entries = 0;
  for (ifaddrs *p = list; p != nullptr; p = p->ifa_next)
    ++entries;
  addr_array = new (std::nothrow) QEL_INET_Addr[entries == 0 ? 1 : entries];
  if (addr_array == nullptr) {
    ::freeifaddrs(list);
    // Set after freeifaddrs, so that the release cannot change the reported error.
    errno = ENOMEM;
    return -1;
  }
  for (ifaddrs *p = list; p != nullptr; p = p->ifa_next) {
    // ifa_addr can be null, so that test has to come before the family is read.
    if (p->ifa_addr == nullptr || (p->ifa_flags & IFF_UP) == 0 ||
        p->ifa_addr->sa_family != AF_INET)
      continue;
    sockaddr_in sin;
    std::memcpy(&sin, p->ifa_addr, sizeof sin);
    if (sin.sin_addr.s_addr == INADDR_ANY)
      continue;
    sin.sin_port = 0;
    // count moves only for kept entries, so the used elements are packed at the front.
    addr_array[count++].set(&sin, sizeof sin);
  }
  ::freeifaddrs(list);
  return 0;
}

int count_interfaces(int handle, size_t &how_many) {
  const size_t size = max_counted_interfaces * sizeof(ifreq);
  char *buffer = new (std::nothrow) char[size]();
  if (buffer == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  ifconf ifc;
  ifc.ifc_len = static_cast<int>(size);
  ifc.ifc_buf = buffer;
  if (::ioctl(handle, SIOCGIFCONF, &ifc) == -1) {
    delete[] buffer;
    QELIB_LOG(LM_ERROR, "%p\n",
              "QEL::count_interfaces:ioctl - SIOCGIFCONF failed");
    return -1;
  }
  delete[] buffer;
  const size_t n = static_cast<size_t>(ifc.ifc_len) / sizeof(ifreq);
  // A full buffer gives 50 even when more interfaces exist.
  how_many = n < max_counted_interfaces ? n : max_counted_interfaces;
  return 0;
}

int get_bcast_addr(uint32_t &bcast_addr, const char *host_name,
                   uint32_t host_addr, int handle) {
  const bool own = handle == -1;
  if (own) {
    handle = ::socket(AF_INET, SOCK_STREAM, 0);
    if (handle == -1) {
      QELIB_LOG(LM_ERROR, "%p\n", "QEL_OS::socket");
      return -1;
    }
  }
  const int result = scan_for_bcast(handle, host_name, host_addr, bcast_addr);
  close_own(handle, own);
  return result;
}

} // namespace QEL
