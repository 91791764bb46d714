/*
 * Sends and receives single datagrams on one socket, with plain, timed, scattered and
 * self-allocating forms, and picks network interfaces for multicast. The open() forms create the
 * socket and hand over to shared_open(), which binds it and closes it again if that fails. Timed
 * transfers first wait for readiness and then call the untimed form. make_multicast_ifaddr() turns
 * an interface name or address text into the binary address that set_nic() passes to the socket,
 * and it can fill a membership request as well.
 */
#include "qel/SOCK_Dgram.h"

#include <cerrno>
#include <cstring>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "qel/INET_Addr.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/QEL.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/Time_Value.h"

namespace {

// Closes the socket keeping the errno of the failure that led here.
int close_keeping_errno(QEL_SOCK &sock) {
  QEL_Errno_Guard keep_error;
  sock.close();
  return -1;
}

// The wait before a timed transfer: 0 when the handle is ready.
int wait_ready(int handle, const QEL_Time_Value *timeout, int reading) {
  // Exactly one of the read and write flags is set, as `reading` is 1 or 0. One ready handle
  // counts as success; a count of 0 (expired) and -1 (error) both become -1.
  return QEL::handle_ready(handle, timeout, reading, !reading, 0) == 1 ? 0 : -1;
}

} // namespace

QEL_SOCK_Dgram::QEL_SOCK_Dgram(const QEL_Addr &local, int protocol_family,
                               int protocol, int reuse_addr) {
  if (open(local, protocol_family, protocol, reuse_addr) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK_Dgram");
}

QEL_SOCK_Dgram::QEL_SOCK_Dgram(const QEL_Addr &local, int protocol_family,
                               int protocol, void *protocolinfo, int g,
                               unsigned long flags, int reuse_addr) {
  if (open(local, protocol_family, protocol, protocolinfo, g, flags,
           reuse_addr) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK_Dgram");
}

int QEL_SOCK_Dgram::open(const QEL_Addr &local, int protocol_family,
                         int protocol, int reuse_addr) {
  // A real local address decides the family, because a socket of another family could not be bound
  // to it. For example, an IPv6 local address overrides the default AF_INET argument.
  if (local != QEL_Addr::sap_any)
    protocol_family = local.get_type();
  else if (protocol_family == 0)
    protocol_family = AF_INET;
  if (QEL_SOCK::open(SOCK_DGRAM, protocol_family, protocol, reuse_addr) == -1)
    return -1;
  return shared_open(local, protocol_family);
}

int QEL_SOCK_Dgram::open(const QEL_Addr &local, int protocol_family,
                         int protocol, void *protocolinfo, int g,
                         unsigned long flags, int reuse_addr) {
  if (QEL_SOCK::open(SOCK_DGRAM, protocol_family, protocol, protocolinfo, g,
                     flags, reuse_addr) == -1)
    return -1;
  return shared_open(local, protocol_family);
}

// Second half of both open() forms; the socket must exist already. Without a local address only an
// AF_INET socket is bound here, to a port from bind_port(); other families are left unbound.
int QEL_SOCK_Dgram::shared_open(const QEL_Addr &local, int protocol_family) {
  int result = 0;
  if (local == QEL_Addr::sap_any) {
    if (protocol_family == AF_INET)
      result = QEL::bind_port(get_handle(), INADDR_ANY, protocol_family);
  } else {
    result = ::bind(get_handle(), static_cast<sockaddr *>(local.get_addr()),
                    static_cast<socklen_t>(local.get_size()));
  }
  // From here on the handle belongs to a half-opened socket, so it is closed before the failure is
  // reported.
  if (result == -1)
    return close_keeping_errno(*this);
  if (protocol_family == AF_INET) {
    // Destination addresses are reported only for datagrams that arrive
    // while the option is on, so it is on from the start.
    int one = 1;
    ::setsockopt(get_handle(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
  }
  return 0;
}

ssize_t QEL_SOCK_Dgram::send(const void *buf, size_t n, const QEL_Addr &addr,
                             int flags) const {
  return ::sendto(get_handle(), buf, n, flags,
                  static_cast<const sockaddr *>(addr.get_addr()),
                  static_cast<socklen_t>(addr.get_size()));
}

ssize_t QEL_SOCK_Dgram::send(const void *buf, size_t n, const QEL_Addr &addr,
                             int flags, const QEL_Time_Value *timeout) const {
  // Readiness is checked once. The transfer itself uses the given flags, so on a blocking socket
  // it may still block if the state changes after the wait.
  if (wait_ready(get_handle(), timeout, 0) == -1)
    return -1;
  return send(buf, n, addr, flags);
}

// Gathers the n pieces into one datagram, in array order; they are not sent separately. Pieces of
// 4 and 100 bytes leave as one 104-byte datagram.
ssize_t QEL_SOCK_Dgram::send(const iovec iov[], int n, const QEL_Addr &addr,
                             int flags) const {
  msghdr msg{};
  msg.msg_name = addr.get_addr();
  msg.msg_namelen = static_cast<socklen_t>(addr.get_size());
  // msghdr has a non-const pointer because recvmsg() shares the type; sendmsg() does not write
  // through it.
  msg.msg_iov = const_cast<iovec *>(iov);
  msg.msg_iovlen = static_cast<size_t>(n);
  return ::sendmsg(get_handle(), &msg, flags);
}

ssize_t QEL_SOCK_Dgram::recv(void *buf, size_t n, QEL_Addr &addr,
                             int flags) const {
  sockaddr *saddr = static_cast<sockaddr *>(addr.get_addr());
  // On entry the length is the room in `addr`, and on return the size of the sender's address.
  // `addr` must therefore come in with a size large enough for the socket's family.
  socklen_t len = static_cast<socklen_t>(addr.get_size());
  const ssize_t result = ::recvfrom(get_handle(), buf, n, flags, saddr, &len);
  // The address object is updated only after success, so a failed receive leaves its size and type
  // as they were.
  if (result >= 0 && saddr != nullptr) {
    addr.set_size(static_cast<int>(len));
    addr.set_type(saddr->sa_family);
  }
  return result;
}

ssize_t QEL_SOCK_Dgram::recv(void *buf, size_t n, QEL_Addr &addr, int flags,
                             const QEL_Time_Value *timeout) const {
  if (wait_ready(get_handle(), timeout, 1) == -1)
    return -1;
  return recv(buf, n, addr, flags);
}

// Scatters one datagram over the buffers and, on request, finds out which local address it was
// sent to. The kernel delivers that address as a control message beside the data, and the loop at
// the end looks for it.
ssize_t QEL_SOCK_Dgram::recv(iovec iov[], int n, QEL_Addr &addr, int flags,
                             QEL_INET_Addr *to_addr) const {
  msghdr msg{};
  msg.msg_name = addr.get_addr();
  msg.msg_namelen = static_cast<socklen_t>(addr.get_size());
  msg.msg_iov = iov;
  msg.msg_iovlen = static_cast<size_t>(n);
  // CMSG_SPACE counts the header and padding along with the payload. The alignment is needed
  // because the CMSG macros read the bytes as cmsghdr objects.
  alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(in_pktinfo))];
  if (to_addr != nullptr) {
    // The packet information arrives only while the option is on.
    int one = 1;
    ::setsockopt(get_handle(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    msg.msg_control = cbuf;
    msg.msg_controllen = sizeof cbuf;
  }
  const ssize_t result = ::recvmsg(get_handle(), &msg, flags);
  if (result < 0)
    return result;
  addr.set_size(static_cast<int>(msg.msg_namelen));
  if (msg.msg_name != nullptr)
    addr.set_type(static_cast<sockaddr *>(msg.msg_name)->sa_family);
  // The socket's local address is fetched first, since it supplies the port; the packet
  // information holds only an address. If the fetch fails or the family is not AF_INET, the
  // received data is still returned.
  if (to_addr == nullptr || get_local_addr(*to_addr) == -1 ||
      to_addr->get_type() != AF_INET)
    return result;
  for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr;
       c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO)
      continue;
    in_pktinfo info;
    // Copied out because CMSG_DATA does not promise alignment suitable for in_pktinfo.
    std::memcpy(&info, CMSG_DATA(c), sizeof info);
    to_addr->set_address(reinterpret_cast<const char *>(&info.ipi_addr), 4, 0);
    break;
  }
  return result;
}

ssize_t QEL_SOCK_Dgram::recv(iovec *io_vec, QEL_Addr &addr, int flags,
                             const QEL_Time_Value *timeout) const {
  // The size is learned before the receive so that the buffer can be allocated to fit. Zero or -1
  // ends the call here, before any receive is attempted.
  const ssize_t pending = allocate_pending(io_vec, timeout);
  if (pending <= 0)
    return pending;
  return keep_received(io_vec, recv(io_vec->iov_base,
                                    static_cast<size_t>(pending), addr, flags));
}

int QEL_SOCK_Dgram::make_multicast_ifaddr(ip_mreq *mreq,
                                          const QEL_INET_Addr &mcast_addr,
                                          const char *net_if) {
  in_addr if_addr;
  if_addr.s_addr = htonl(INADDR_ANY);
  if (net_if != nullptr) {
    ifreq if_address;
    std::memset(&if_address, 0, sizeof if_address);
    // The cleared structure and the limit of IFNAMSIZ - 1 keep the name terminated; a longer name
    // is cut.
    std::strncpy(if_address.ifr_name, net_if, IFNAMSIZ - 1);
    if (::ioctl(get_handle(), SIOCGIFADDR, &if_address) == 0) {
      if_addr = reinterpret_cast<sockaddr_in *>(&if_address.ifr_addr)->sin_addr;
    } else {
      QEL_INET_Addr resolved;
      if (resolved.set(mcast_addr.get_port_number(), net_if, 1) == -1)
        return -1;
      if_addr.s_addr = htonl(resolved.get_ip_address());
    }
  }
  if (mreq != nullptr) {
    // get_ip_address() works in host order and ip_mreq holds network order, hence the conversion.
    // if_addr is in network order on each path already.
    mreq->imr_multiaddr.s_addr = htonl(mcast_addr.get_ip_address());
    mreq->imr_interface = if_addr;
  }
  return 0;
}

int QEL_SOCK_Dgram::set_nic(const char *net_if, int addr_family) {
  (void)addr_family;
  // The group part of the request is not used here; the zero address only fills the parameter.
  QEL_INET_Addr addr(static_cast<uint16_t>(0));
  ip_mreq mreq;
  if (make_multicast_ifaddr(&mreq, addr, net_if) == -1)
    return -1;
  if (set_option(IPPROTO_IP, IP_MULTICAST_IF, &mreq.imr_interface,
                 sizeof mreq.imr_interface) == -1) {
    // Callers get ENOTSUP whatever errno the refused option had set.
    errno = ENOTSUP;
    return -1;
  }
  return 0;
}
