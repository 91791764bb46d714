#ifndef QEL_ICMP_SOCKET_H
#define QEL_ICMP_SOCKET_H

// A raw IPv4 socket for ICMP, with the Internet checksum. Opening one needs
// the right to open raw sockets (root or CAP_NET_RAW).

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/types.h>

#include "qel/Addr.h"
#include "qel/SOCK.h"

class QEL_Time_Value;

class QEL_ICMP_Socket : public QEL_SOCK {
public:
  // Only IPPROTO_ICMP is supported. Binds `local` (sap_any: any port). 0 or
  // -1; a failed bind closes the socket.
  int open(const QEL_Addr &local = QEL_Addr::sap_any,
           int protocol = IPPROTO_ICMP, int reuse_addr = 0);

  ssize_t send(const void *buf, size_t n, const QEL_Addr &addr,
               int flags = 0) const;
  ssize_t recv(void *buf, size_t n, QEL_Addr &addr, int flags = 0) const;
  // -1 with ETIME when nothing arrives within `timeout` (null: no limit).
  ssize_t recv(void *buf, size_t n, int flags,
               const QEL_Time_Value *timeout) const;

  // The Internet checksum (RFC 1071) of `length` bytes: 16-bit words in
  // memory order, an odd last byte padded with a zero byte, the folded sum
  // complemented. Store the result as it is (memory order).
  static uint16_t calculate_checksum(const void *buffer, size_t length);

protected:
  QEL_ICMP_Socket() = default;
};

#endif
