/*
 * Joins and leaves multicast groups on one datagram socket and sends to the group it was opened
 * for. The first join() opens the socket if open() was not called; send_addr_ then records the
 * group and the port really bound, and later joins are checked against it. With OPT_NULLIFACE_ALL
 * and no interface name, join() and leave() fan out over the interfaces by calling themselves once
 * per interface. In the internal helpers a result of 1 means that this fan-out did the work, 0
 * that the single-interface step is still to come, and the public calls turn 1 into 0.
 */
#include "qel/SOCK_Dgram_Mcast.h"

#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>

#include "qel/Log_Macros.h"
#include "qel/QEL.h"
#include "qel/Sock_Connect.h"

QEL_SOCK_Dgram_Mcast::QEL_SOCK_Dgram_Mcast(options opts) : opts_(opts) {}

QEL_SOCK_Dgram_Mcast::~QEL_SOCK_Dgram_Mcast() {
  delete[] send_net_if_;
}

int QEL_SOCK_Dgram_Mcast::open(const QEL_INET_Addr &mcast_addr,
                               const char *net_if, int reuse_addr) {
  // An open socket is left alone, address and interface included. subscribe_i() relies on this to
  // call open() on every join.
  if (get_handle() != -1)
    return 0;
  if (QEL_SOCK::open(SOCK_DGRAM, mcast_addr.get_type(), 0, reuse_addr) == -1)
    return -1;
  return open_i(mcast_addr, net_if, reuse_addr);
}

int QEL_SOCK_Dgram_Mcast::open_i(const QEL_INET_Addr &mcast_addr,
                                 const char *net_if, int reuse_addr) {
  // The option has to be set before shared_open() binds, since it decides whether that bind may
  // share the port.
  if (reuse_addr) {
    int one = 1;
    if (set_option(SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) == -1) {
      errno = ENOTSUP;
      return -1;
    }
  }
  QEL_INET_Addr bind_addr(mcast_addr);
  // Binding to the wildcard lets the socket receive for several groups on one port; binding to the
  // group address restricts it to datagrams sent to that address.
  if ((opts_ & OPT_BINDADDR_YES) == 0)
    bind_addr.set(mcast_addr.get_port_number(),
                  static_cast<uint32_t>(INADDR_ANY));
  if (shared_open(bind_addr, bind_addr.get_type()) == -1)
    return -1;
  QEL_INET_Addr bound;
  if (get_local_addr(bound) == -1)
    bound = bind_addr;
  send_addr_ = mcast_addr;
  send_addr_.set_port_number(bound.get_port_number());
  if (net_if != nullptr) {
    if (set_nic(net_if, mcast_addr.get_type()) == -1)
      return -1;
    // The copy is made before the old name is deleted, so a failed allocation leaves send_net_if_
    // valid.
    char *copy = QEL::strnew(net_if);
    if (copy == nullptr)
      return -1;
    delete[] send_net_if_;
    send_net_if_ = copy;
  }
  return 0;
}

namespace {
// The address part of `addr` ("<?>" when it cannot be formatted).
void address_text(const QEL_INET_Addr &addr, char (&text)[256]) {
  if (addr.addr_to_string(text, sizeof text, 1) == -1) {
    std::strcpy(text, "<?>");
    return;
  }
  if (char *colon = std::strrchr(text, ':'))
    *colon = '\0';
}
} // namespace

void QEL_SOCK_Dgram_Mcast::log_address_conflict(
    const QEL_INET_Addr &mcast_addr) const {
  char group[256];
  char bound[256];
  address_text(mcast_addr, group);
  address_text(send_addr_, bound);
  QELIB_LOG(LM_ERROR,
            "Subscribed address (%s) different than bound address (%s).\n",
            group, bound);
}

// A port of 0 on either side means "not specified" and passes the check. On a socket bound to port
// 5000, joining port 0 is taken as 5000, while joining port 6000 fails with ENXIO.
int QEL_SOCK_Dgram_Mcast::join(const QEL_INET_Addr &mcast_addr, int reuse_addr,
                               const char *net_if) {
  QEL_INET_Addr subscribe_addr(mcast_addr);
  const uint16_t bound_port = send_addr_.get_port_number();
  if (mcast_addr.get_port_number() == 0 && bound_port != 0)
    subscribe_addr.set_port_number(bound_port);
  const uint16_t group_port = mcast_addr.get_port_number();
  if (group_port != 0 && bound_port != 0 && group_port != bound_port) {
    QELIB_LOG(
        LM_ERROR, "Subscribed port# (%u) different than bound port# (%u).\n",
        static_cast<unsigned>(group_port), static_cast<unsigned>(bound_port));
    errno = ENXIO;
    return -1;
  }
  // Compared with subscribe_addr, whose missing port has been filled in, so that a group given
  // without a port does not count as a different address.
  if ((opts_ & OPT_BINDADDR_YES) != 0 && !send_addr_.is_wildcard() &&
      send_addr_ != subscribe_addr) {
    log_address_conflict(mcast_addr);
    errno = ENXIO;
    return -1;
  }
  const int result = subscribe_i(subscribe_addr, reuse_addr, net_if);
  return result > 0 ? 0 : result;
}

int QEL_SOCK_Dgram_Mcast::subscribe_i(const QEL_INET_Addr &mcast_addr,
                                      int reuse_addr, const char *net_if) {
  if (open(mcast_addr, net_if, reuse_addr) == -1)
    return -1;
  // Only a join without an interface can fan out. A result of 1 or -1 is final; 0 goes on to the
  // single join below, where the system picks the interface.
  if (net_if == nullptr) {
    const int result = subscribe_ifs(mcast_addr, net_if, reuse_addr);
    if (result != 0)
      return result;
  }
  ip_mreq mreq;
  if (make_multicast_ifaddr(&mreq, mcast_addr, net_if) == -1)
    return -1;
  if (set_option(IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) == -1) {
    errno = ENOTSUP;
    return -1;
  }
  return 0;
}

int QEL_SOCK_Dgram_Mcast::subscribe_ifs(const QEL_INET_Addr &mcast_addr,
                                        const char *net_if, int reuse_addr) {
  // No fan-out: the null request stores nothing, and 0 sends the caller on to its own join.
  if ((opts_ & OPT_NULLIFACE_ALL) == 0 || net_if != nullptr)
    return make_multicast_ifaddr(nullptr, mcast_addr, net_if) == -1 ? -1 : 0;
  ifaddrs *list = nullptr;
  if (::getifaddrs(&list) == -1)
    return -1;
  int joined = 0;
  for (ifaddrs *i = list; i != nullptr; i = i->ifa_next) {
    // ifa_addr may be null for an interface without an address, so it is tested before it is read.
    // Both flags must be set; an interface that is up but cannot do multicast is passed over.
    if (i->ifa_addr == nullptr ||
        i->ifa_addr->sa_family != mcast_addr.get_type() ||
        (i->ifa_flags & (IFF_UP | IFF_MULTICAST)) != (IFF_UP | IFF_MULTICAST))
      continue;
    if (i->ifa_addr->sa_family == AF_INET &&
        reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr ==
            INADDR_ANY)
      continue;
    // The recursion ends after one level because the interface name is not null. A failed join is
    // not counted, and one success is enough for the whole call.
    if (join(mcast_addr, reuse_addr, i->ifa_name) == 0)
      ++joined;
  }
  ::freeifaddrs(list);
  if (joined == 0) {
    errno = ENODEV;
    return -1;
  }
  return 1;
}

int QEL_SOCK_Dgram_Mcast::leave(const QEL_INET_Addr &mcast_addr,
                                const char *net_if) {
  const int result = unsubscribe_i(mcast_addr, net_if);
  return result > 0 ? 0 : result;
}

// Mirrors subscribe_i() but never opens the socket. unsubscribe_ifs() tests `net_if` itself, so it
// can be called in either case.
int QEL_SOCK_Dgram_Mcast::unsubscribe_i(const QEL_INET_Addr &mcast_addr,
                                        const char *net_if) {
  const int result = unsubscribe_ifs(mcast_addr, net_if);
  if (result != 0)
    return result;
  ip_mreq mreq;
  if (make_multicast_ifaddr(&mreq, mcast_addr, net_if) == -1)
    return -1;
  if (set_option(IPPROTO_IP, IP_DROP_MEMBERSHIP, &mreq, sizeof mreq) == -1) {
    errno = ENOTSUP;
    return -1;
  }
  return 0;
}

int QEL_SOCK_Dgram_Mcast::unsubscribe_ifs(const QEL_INET_Addr &mcast_addr,
                                          const char *net_if) {
  if ((opts_ & OPT_NULLIFACE_ALL) == 0 || net_if != nullptr)
    return 0;
  size_t count = 0;
  QEL_INET_Addr *addrs = nullptr;
  if (QEL::get_ip_interfaces(count, addrs) == -1)
    return -1;
  int left = 0;
  if (count < 2) {
    // With fewer than two addresses there is nothing to choose between, so the wildcard text
    // leaves the interface to the system. Being non-null, it also keeps the nested leave() from
    // fanning out again.
    if (leave(mcast_addr, "0.0.0.0") == 0)
      ++left;
  } else {
    // Counts down with an unsigned index: the test sees i before the decrement, so a count of 3
    // visits 2, 1 and 0 and then stops.
    for (size_t i = count; i-- > 0;) {
      if (addrs[i].is_loopback_net())
        continue;
      char dotted[INET_ADDRSTRLEN];
      // The interface is named by its dotted address here, which make_multicast_ifaddr() resolves
      // as text when it is not an interface name.
      if (addrs[i].get_host_addr(dotted, sizeof dotted) != nullptr &&
          leave(mcast_addr, dotted) == 0)
        ++left;
    }
  }
  delete[] addrs;
  if (left == 0) {
    errno = ENODEV;
    return -1;
  }
  return 1;
}

// Sends to the address recorded by open_i(), so the socket must have been opened or joined first;
// joining further groups does not change the destination.
ssize_t QEL_SOCK_Dgram_Mcast::send(const void *buf, size_t n, int flags) const {
  return QEL_SOCK_Dgram::send(buf, n, send_addr_, flags);
}
