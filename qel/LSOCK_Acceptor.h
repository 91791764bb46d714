#ifndef QEL_LSOCK_ACCEPTOR_H
#define QEL_LSOCK_ACCEPTOR_H

#include <sys/socket.h>

#include "qel/SOCK_Acceptor.h"
#include "qel/UNIX_Addr.h"

class QEL_LSOCK_Stream;

// A listening UNIX-domain stream socket; it remembers the path it listens
// on so that remove() can take the socket file away.
class QEL_LSOCK_Acceptor : public QEL_SOCK_Acceptor {
public:
  QEL_LSOCK_Acceptor() = default;
  // open() with these arguments; a failure is logged.
  QEL_LSOCK_Acceptor(const QEL_Addr &local_sap, int reuse_addr = 0,
                     int protocol_family = PF_UNIX, int backlog = 5,
                     int protocol = 0);

  // `local_sap` must be a QEL_UNIX_Addr (else EINVAL). Binds and listens.
  // 0, or -1 with errno.
  int open(const QEL_Addr &local_sap, int reuse_addr = 0,
           int protocol_family = PF_UNIX, int backlog = 5, int protocol = 0);

  // As QEL_SOCK_Acceptor::accept, into both copies of the new stream's
  // handle; only the remote address's size is updated.
  int accept(QEL_LSOCK_Stream &new_stream, QEL_Addr *remote_addr = nullptr,
             const QEL_Time_Value *timeout = nullptr, bool restart = true,
             bool reset_new_handle = false) const;

  // The path listened on; `addr` must be a QEL_UNIX_Addr (std::bad_cast
  // otherwise). 0.
  int get_local_addr(QEL_Addr &addr) const;

  // Closes the socket and removes its file: -1 when either failed.
  int remove();

private:
  QEL_UNIX_Addr local_addr_;
};

#endif
