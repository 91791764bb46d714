#ifndef QEL_LSOCK_DGRAM_H
#define QEL_LSOCK_DGRAM_H

#include <sys/socket.h>

#include "qel/LSOCK.h"
#include "qel/SOCK_Dgram.h"

// An unconnected UNIX-domain datagram socket that can also pass
// descriptors (to a peer it is connected to, or through send_handle on a
// socket pair).
class QEL_LSOCK_Dgram : public QEL_SOCK_Dgram, public QEL_LSOCK {
public:
  QEL_LSOCK_Dgram() = default;
  // open() with these arguments; a failure is logged.
  explicit QEL_LSOCK_Dgram(const QEL_Addr &local, int protocol_family = PF_UNIX,
                           int protocol = 0);

  // Bound to `local` (none for sap_any); both copies of the handle are the
  // new socket's. 0, or -1.
  int open(const QEL_Addr &local, int protocol_family = PF_UNIX,
           int protocol = 0);

  int get_handle() const { return QEL_SOCK_Dgram::get_handle(); }
  void set_handle(int handle) {
    QEL_SOCK_Dgram::set_handle(handle);
    QEL_LSOCK::set_handle(handle);
  }
};

#endif
