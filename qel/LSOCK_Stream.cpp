/*
 * Adds descriptor passing and address-type checks to the stream socket, and keeps both handle
 * copies in step when it closes.
 */
#include "qel/LSOCK_Stream.h"

#include "qel/Log_Macros.h"
#include "qel/UNIX_Addr.h"

ssize_t QEL_LSOCK_Stream::send_msg(const iovec iov[], int count,
                                   int handle) const {
  // No marker is added, so the peer should read this with recv_msg, not recv_handle.
  return send_with_handle(get_handle(), iov, count, handle);
}

ssize_t QEL_LSOCK_Stream::recv_msg(iovec iov[], int count, int &handle) const {
  return recv_with_handle(get_handle(), iov, count, handle, 0);
}

int QEL_LSOCK_Stream::get_local_addr(QEL_Addr &addr) const {
  if (dynamic_cast<QEL_UNIX_Addr *>(&addr) == nullptr)
    return -1;
  return QEL_SOCK_Stream::get_local_addr(addr);
}

int QEL_LSOCK_Stream::get_remote_addr(QEL_Addr &addr) const {
  if (dynamic_cast<QEL_UNIX_Addr *>(&addr) == nullptr)
    return -1;
  return QEL_SOCK_Stream::get_remote_addr(addr);
}

int QEL_LSOCK_Stream::close() {
  const int result = QEL_SOCK_Stream::close();
  // The base close cannot reach this copy; left alone, it could later name an unrelated, reused
  // descriptor.
  QEL_LSOCK::set_handle(-1);
  return result;
}

void QEL_LSOCK_Stream::dump() const {
  QELIB_LOG(LM_DEBUG, "\n====\n(%P|%t|%@)\n", this);
  QELIB_LOG(LM_DEBUG, "====\n");
}
