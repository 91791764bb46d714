#ifndef QEL_SOCK_H
#define QEL_SOCK_H

#include <sys/types.h>
#include <sys/uio.h>

#include "qel/IPC_SAP.h"

class QEL_Addr;
class QEL_Time_Value;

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

  // The two halves of a receive into a buffer the size of what is pending.
  // First: waits for input (a null time-out blocks), then makes the buffer
  // with new[] and describes it in `io_vec`; its size, 0 when nothing is
  // pending, or -1 with errno (EINVAL for a null vector, ENOMEM). The base
  // is null whenever no buffer was made.
  ssize_t allocate_pending(iovec *io_vec, const QEL_Time_Value *timeout) const;
  // Then, with the receive's result: sets the length, or on failure frees
  // the buffer (the base null again); the result.
  static ssize_t keep_received(iovec *io_vec, ssize_t result);
};

#endif
