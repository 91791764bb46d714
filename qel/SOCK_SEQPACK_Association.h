#ifndef QEL_SOCK_SEQPACK_ASSOCIATION_H
#define QEL_SOCK_SEQPACK_ASSOCIATION_H

#include <cstddef>

#include "qel/SOCK_Stream.h"

class QEL_INET_Addr;

// One connected sequenced-packet association (SOCK_SEQPACKET): the
// transfers of a stream socket, message boundaries kept by the system,
// and the addresses of a multihomed endpoint.
class QEL_SOCK_SEQPACK_Association : public QEL_SOCK_Stream {
public:
  QEL_SOCK_SEQPACK_Association() = default;
  // Adopts an open handle.
  explicit QEL_SOCK_SEQPACK_Association(int handle) : QEL_SOCK_Stream(handle) {}

  int close() { return QEL_SOCK::close(); }
  // Closes with a reset instead of an orderly shutdown (SO_LINGER on with
  // no time); when the option is refused, -1 with ENOTSUP and the
  // association stays open.
  int abort();

  // Every IPv4 address of this end (of the peer's), at most `size`, into
  // `addrs`; `size` becomes the number stored. 0, or -1 with errno
  // (EAFNOSUPPORT for an end that is no IPv4 endpoint).
  int get_local_addrs(QEL_INET_Addr *addrs, size_t &size) const;
  int get_remote_addrs(QEL_INET_Addr *addrs, size_t &size) const;
};

#endif
