#ifndef QEL_LSOCK_STREAM_H
#define QEL_LSOCK_STREAM_H

#include <sys/types.h>
#include <sys/uio.h>

#include "qel/LSOCK.h"
#include "qel/SOCK_Stream.h"

class QEL_Addr;

// A connected UNIX-domain stream socket that can also pass descriptors.
class QEL_LSOCK_Stream : public QEL_SOCK_Stream, public QEL_LSOCK {
public:
  QEL_LSOCK_Stream() = default;
  // Adopts an open handle.
  explicit QEL_LSOCK_Stream(int handle) { set_handle(handle); }

  int get_handle() const { return QEL_SOCK_Stream::get_handle(); }
  // Both copies of the handle.
  void set_handle(int handle) {
    QEL_SOCK_Stream::set_handle(handle);
    QEL_LSOCK::set_handle(handle);
  }

  // One sendmsg of the vectors with one SCM_RIGHTS message carrying
  // `handle` (no marker): sendmsg's result.
  ssize_t send_msg(const iovec iov[], int count, int handle) const;
  // One recvmsg into the vectors; `handle` gets the descriptor that came
  // with the data, or -1. recvmsg's result.
  ssize_t recv_msg(iovec iov[], int count, int &handle) const;

  // The socket's own name; `addr` must be a QEL_UNIX_Addr (else -1, errno
  // unchanged). 0, or -1.
  int get_local_addr(QEL_Addr &addr) const;
  // The peer's name, under the same rule.
  int get_remote_addr(QEL_Addr &addr) const;

  int close();

  void dump() const;
};

#endif
