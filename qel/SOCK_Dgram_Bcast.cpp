/*
 * Keeps a list of interface broadcast addresses and sends a datagram to each of them. Opening the
 * socket runs mk_broadcast(), which enables broadcasting, reads the interface table and passes
 * matching IPv4 records to add_interface(), where the usable ones become list nodes. The
 * port-addressed send() forms walk that list and write the port into each node before using it.
 * That makes the nodes shared, changing state even though send() is const, so sends to different
 * ports on one object must not overlap.
 */
#include "qel/SOCK_Dgram_Bcast.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <net/if.h>
#include <sys/ioctl.h>

#include "qel/Log_Macros.h"
#include "qel/OS_NS_netdb.h"

namespace {

// Room for the interface table. Where an ifreq takes 40 bytes this is 8192 / 40 = 204 records.
constexpr size_t ifconf_buffer_size = 8192;

} // namespace

QEL_SOCK_Dgram_Bcast::QEL_SOCK_Dgram_Bcast(const QEL_Addr &local,
                                           int protocol_family, int protocol,
                                           int reuse_addr,
                                           const char *host_name)
    : QEL_SOCK_Dgram(local, protocol_family, protocol, reuse_addr) {
  if (mk_broadcast(host_name) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK_Dgram_Bcast");
}

int QEL_SOCK_Dgram_Bcast::open(const QEL_Addr &local, int protocol_family,
                               int protocol, int reuse_addr,
                               const char *host_name) {
  if (QEL_SOCK_Dgram::open(local, protocol_family, protocol, reuse_addr) == -1)
    return -1;
  return mk_broadcast(host_name);
}

// The successor is read before its node is deleted. The list ends up null, so the destructor can
// run this again after close().
void QEL_SOCK_Dgram_Bcast::free_nodes() {
  while (if_list_ != nullptr) {
    QEL_Bcast_Node *next = if_list_->next_;
    delete if_list_;
    if_list_ = next;
  }
}

int QEL_SOCK_Dgram_Bcast::close() {
  free_nodes();
  return QEL_SOCK::close();
}

// 0 to go on, -1 when a node could not be made.
int QEL_SOCK_Dgram_Bcast::add_interface(const ifreq &rec,
                                        const char *host_name) {
  // A copy, because the ioctl reads the name and writes its answer into a union that also holds
  // the address. `rec` stays intact for the second query below.
  ifreq flags = rec;
  if (::ioctl(get_handle(), SIOCGIFFLAGS, &flags) == -1) {
    QELIB_LOG(LM_ERROR, "%p [%s]\n",
              "QEL_SOCK_Dgram_Bcast::mk_broadcast: ioctl (get interface "
              "flags)",
              rec.ifr_name);
    // An interface that cannot be used is skipped with 0, so that one bad interface does not stop
    // the others from being added.
    return 0;
  }
  if ((flags.ifr_flags & IFF_UP) == 0) {
    QELIB_LOG(LM_ERROR, "%p [%s]\n",
              "QEL_SOCK_Dgram_Bcast::mk_broadcast: Network interface is not "
              "up",
              rec.ifr_name);
    return 0;
  }
  if ((flags.ifr_flags & IFF_LOOPBACK) != 0)
    return 0;
  if ((flags.ifr_flags & IFF_BROADCAST) == 0) {
    // Lacking broadcast is reported only when the caller asked for a particular host; in a scan of
    // all interfaces it is ordinary.
    if (host_name != nullptr)
      QELIB_LOG(LM_ERROR, "%p [%s]\n",
                "QEL_SOCK_Dgram_Bcast::mk_broadcast: Broadcast is not "
                "enabled for this interface.",
                rec.ifr_name);
    return 0;
  }
  ifreq brd = rec;
  if (::ioctl(get_handle(), SIOCGIFBRDADDR, &brd) == -1) {
    QELIB_LOG(LM_ERROR, "%p [%s]\n",
              "QEL_SOCK_Dgram_Bcast::mk_broadcast: ioctl (get broadaddr)",
              rec.ifr_name);
    return 0;
  }
  sockaddr_in sin;
  std::memcpy(&sin, &brd.ifr_broadaddr, sizeof sin);
  // The new node goes to the head, so the list runs in reverse of the interface table: eth0 then
  // eth1 is stored as eth1, eth0.
  QEL_Bcast_Node *node = new (std::nothrow)
      QEL_Bcast_Node(QEL_INET_Addr(&sin, sizeof sin), if_list_);
  if (node == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  if_list_ = node;
  return 0;
}

int QEL_SOCK_Dgram_Bcast::mk_broadcast(const char *host_name) {
  int one = 1;
  // Must succeed before any send, as the system refuses datagrams to a broadcast address on a
  // socket without SO_BROADCAST.
  if (set_option(SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == -1) {
    errno = ENOTSUP;
    QELIB_LOG(LM_ERROR, "%p\n",
              "QEL_SOCK_Dgram_Bcast::mk_broadcast: setsockopt failed");
    return -1;
  }
  alignas(ifreq) char buffer[ifconf_buffer_size];
  ifconf ifc;
  // ifc_len goes in as the buffer size and comes back as the number of bytes filled in, from which
  // the record count is computed below.
  ifc.ifc_len = sizeof buffer;
  ifc.ifc_buf = buffer;
  if (::ioctl(get_handle(), SIOCGIFCONF, &ifc) == -1) {
    QELIB_LOG(LM_ERROR, "%p\n",
              "QEL_SOCK_Dgram_Bcast::mk_broadcast: ioctl (get interface "
              "configuration)");
    return -1;
  }
  in_addr host{};
  if (host_name != nullptr && QEL_OS::host_ipv4_address(host_name, &host) == -1)
    return -1;
  // With 40-byte records, a returned length of 120 gives n = 3.
  const size_t n = static_cast<size_t>(ifc.ifc_len) / sizeof(ifreq);
  const ifreq *recs = reinterpret_cast<const ifreq *>(buffer);
  for (size_t i = 0; i < n; ++i) {
    sockaddr_in sin;
    std::memcpy(&sin, &recs[i].ifr_addr, sizeof sin);
    // The host filter precedes the family check, so records for other addresses are passed over
    // without a warning. Both sides are in network order and can be compared directly.
    if (host_name != nullptr && sin.sin_addr.s_addr != host.s_addr)
      continue;
    if (sin.sin_family != AF_INET) {
      if (sin.sin_family != 0)
        QELIB_LOG(LM_DEBUG, "warning %p: sa_family: %d\n",
                  "QEL_SOCK_Dgram_Bcast::mk_broadcast: Not AF_INET",
                  sin.sin_family);
      continue;
    }
    if (add_interface(recs[i], host_name) == -1)
      return -1;
  }
  // Success depends on the list, not on this scan's records: skipped interfaces also return 0 from
  // add_interface(), and only an empty list shows that none was usable.
  if (if_list_ != nullptr)
    return 0;
  errno = ENXIO;
  return -1;
}

ssize_t QEL_SOCK_Dgram_Bcast::send(const void *buf, size_t n,
                                   uint16_t port_number, int flags) const {
  if (if_list_ == nullptr)
    return -1;
  ssize_t total = 0;
  ssize_t nodes = 0;
  for (QEL_Bcast_Node *p = if_list_; p != nullptr; p = p->next_) {
    p->bcast_addr_.set_port_number(port_number);
    const ssize_t sent = QEL_SOCK_Dgram::send(buf, n, p->bcast_addr_, flags);
    // Stops at the first failure; interfaces earlier in the list have already been sent the
    // datagram, so a retry reaches them twice.
    if (sent == -1)
      return -1;
    total += sent;
    ++nodes;
  }
  // At least one node exists here, so the division is defined. Two interfaces taking 100 bytes
  // each give 200 / 2 = 100, the figure a single send would return.
  return total / nodes;
}

ssize_t QEL_SOCK_Dgram_Bcast::send(const iovec iov[], int n,
                                   uint16_t port_number, int flags) const {
  if (if_list_ == nullptr)
    return -1;
  for (QEL_Bcast_Node *p = if_list_; p != nullptr; p = p->next_) {
    p->bcast_addr_.set_port_number(port_number);
    if (QEL_SOCK_Dgram::send(iov, n, p->bcast_addr_, flags) == -1)
      return -1;
  }
  return 0;
}

// Sends to the one given peer without touching the interface list, so it also works when that list
// is empty.
ssize_t QEL_SOCK_Dgram_Bcast::send(const iovec iov[], int n,
                                   const QEL_Addr &addr, int flags) const {
  return QEL_SOCK_Dgram::send(iov, n, addr, flags);
}
