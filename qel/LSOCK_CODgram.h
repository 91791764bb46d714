#ifndef QEL_LSOCK_CODGRAM_H
#define QEL_LSOCK_CODGRAM_H

#include <sys/socket.h>

#include "qel/LSOCK.h"
#include "qel/SOCK_CODgram.h"

// A UNIX-domain datagram socket connected to one peer, which can also pass
// descriptors to it.
class QEL_LSOCK_CODgram : public QEL_SOCK_CODgram, public QEL_LSOCK {
public:
  QEL_LSOCK_CODgram() = default;
  // open() with these arguments; a failure is logged.
  explicit QEL_LSOCK_CODgram(const QEL_Addr &remote,
                             const QEL_Addr &local = QEL_Addr::sap_any,
                             int protocol_family = PF_UNIX, int protocol = 0);

  // Bound to `local` and connected to `remote` (each unless sap_any); both
  // copies of the handle are the new socket's. 0, or -1.
  int open(const QEL_Addr &remote, const QEL_Addr &local = QEL_Addr::sap_any,
           int protocol_family = PF_UNIX, int protocol = 0);

  int get_handle() const { return QEL_SOCK_CODgram::get_handle(); }
  void set_handle(int handle) {
    QEL_SOCK_CODgram::set_handle(handle);
    QEL_LSOCK::set_handle(handle);
  }
};

#endif
