#ifndef QEL_SOCK_NETLINK_H
#define QEL_SOCK_NETLINK_H

#include <sys/types.h>
#include <sys/uio.h>

#include "qel/SOCK.h"

class QEL_Netlink_Addr;

// A raw netlink socket bound to one netlink address.
class QEL_SOCK_Netlink : public QEL_SOCK {
public:
  QEL_SOCK_Netlink() = default;
  QEL_SOCK_Netlink(QEL_Netlink_Addr &local, int protocol_family, int protocol);

  int open(QEL_Netlink_Addr &local, int protocol_family, int protocol);

  ssize_t send(const iovec iov[], int n, const QEL_Addr &addr,
               int flags = 0) const;
  // -1 with errno unchanged when the message did not fit (MSG_TRUNC).
  ssize_t recv(iovec iov[], int n, QEL_Addr &addr, int flags = 0) const;
};

#endif
