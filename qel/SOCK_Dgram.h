#ifndef QEL_SOCK_DGRAM_H
#define QEL_SOCK_DGRAM_H

#include <sys/types.h>
#include <sys/uio.h>

#include <netinet/in.h>

#include "qel/Addr.h"
#include "qel/SOCK.h"

class QEL_INET_Addr;
class QEL_Time_Value;

// An unconnected datagram socket: one handle, every transfer names its
// peer. Timed forms wait with QEL::handle_ready (null: no limit) and give
// -1 with ETIME when the wait expires.
class QEL_SOCK_Dgram : public QEL_SOCK {
public:
  QEL_SOCK_Dgram() = default;
  QEL_SOCK_Dgram(const QEL_Addr &local, int protocol_family = AF_INET,
                 int protocol = 0, int reuse_addr = 0);
  QEL_SOCK_Dgram(const QEL_Addr &local, int protocol_family, int protocol,
                 void *protocolinfo, int g = 0, unsigned long flags = 0,
                 int reuse_addr = 0);

  // The family is the local address's type, or (for sap_any) the given
  // one, AF_INET when that is 0. 0 or -1.
  int open(const QEL_Addr &local, int protocol_family = AF_INET,
           int protocol = 0, int reuse_addr = 0);
  int open(const QEL_Addr &local, int protocol_family, int protocol,
           void *protocolinfo, int g = 0, unsigned long flags = 0,
           int reuse_addr = 0);

  ssize_t send(const void *buf, size_t n, const QEL_Addr &addr,
               int flags = 0) const;
  ssize_t send(const void *buf, size_t n, const QEL_Addr &addr, int flags,
               const QEL_Time_Value *timeout) const;
  ssize_t send(const iovec iov[], int n, const QEL_Addr &addr,
               int flags = 0) const;

  ssize_t recv(void *buf, size_t n, QEL_Addr &addr, int flags = 0) const;
  ssize_t recv(void *buf, size_t n, QEL_Addr &addr, int flags,
               const QEL_Time_Value *timeout) const;
  // With `to_addr`, it receives the local address with the packet's own
  // destination IPv4 address (IP_PKTINFO, enabled here for the call).
  ssize_t recv(iovec iov[], int n, QEL_Addr &addr, int flags = 0,
               QEL_INET_Addr *to_addr = nullptr) const;
  // Receives one datagram into a buffer of the pending size, allocated
  // here (the caller frees it with delete[]); 0 when nothing is pending.
  ssize_t recv(iovec *io_vec, QEL_Addr &addr, int flags = 0,
               const QEL_Time_Value *timeout = nullptr) const;

  // Selects the interface (name, or host name / dotted quad) for outgoing
  // multicast. 0 or -1 (ENOTSUP when the option is refused).
  int set_nic(const char *net_if, int addr_family = AF_UNSPEC);

protected:
  int shared_open(const QEL_Addr &local, int protocol_family);
  // Fills `mreq` (when not null) with the group and the interface's
  // address (0.0.0.0 without an interface). 0 or -1.
  int make_multicast_ifaddr(ip_mreq *mreq, const QEL_INET_Addr &mcast_addr,
                            const char *net_if);
};

#endif
