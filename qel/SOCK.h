#ifndef QEL_SOCK_H
#define QEL_SOCK_H

#include "qel/IPC_SAP.h"

class QEL_Addr;

// The base of every socket wrapper: one handle, opened and closed
// explicitly (destruction leaves it open).
class QEL_SOCK : public QEL_IPC_SAP {
public:
  // socket(family, type, protocol). With `reuse_addr` (not for AF_UNIX)
  // SO_REUSEADDR is set; when that is refused the socket is closed again
  // and -1 returned with ENOTSUP. 0, or -1 with errno.
  int open(int type, int protocol_family, int protocol, int reuse_addr);
  // The quality-of-service form: `protocolinfo`, `g` and `flags` are taken
  // and ignored, and SO_REUSEADDR is asked for also on AF_UNIX.
  int open(int type, int protocol_family, int protocol, void *protocolinfo,
           int g, unsigned long flags, int reuse_addr);

  // Closes an open handle (close's result, the handle -1 afterwards);
  // 0 when there is none.
  int close();

  // getsockname / getpeername into `sa`'s buffer; its size and type become
  // what the system returned.
  int get_local_addr(QEL_Addr &sa) const;
  int get_remote_addr(QEL_Addr &sa) const;

  // setsockopt (a refusal is ENOTSUP) and getsockopt on the handle.
  int set_option(int level, int option, void *optval, int optlen) const;
  int get_option(int level, int option, void *optval, int *optlen) const;

protected:
  QEL_SOCK() = default;
  // open() with these arguments; a failure is logged.
  QEL_SOCK(int type, int protocol_family, int protocol = 0, int reuse_addr = 0);
  QEL_SOCK(int type, int protocol_family, int protocol, void *protocolinfo,
           int g, unsigned long flags, int reuse_addr);
};

#endif
