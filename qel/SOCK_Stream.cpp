/*
 * Exact-length socket transfers, each forwarded with this object's handle to the QEL function of
 * the same name. The looping, waiting and counting happen there, so these methods keep no state
 * between calls, and their results and errno come straight from those functions.
 */
#include "qel/SOCK_Stream.h"

#include "qel/QEL.h"

// With 100 bytes asked for and the peer closing after 60, the result is 0 and only
// `bytes_transferred` tells that 60 arrived.
ssize_t QEL_SOCK_Stream::recv_n(void *buf, size_t len, int flags,
                                const QEL_Time_Value *timeout,
                                size_t *bytes_transferred) const {
  return QEL::recv_n(get_handle(), buf, len, flags, timeout, bytes_transferred);
}

ssize_t QEL_SOCK_Stream::recv_n(void *buf, size_t len,
                                const QEL_Time_Value *timeout,
                                size_t *bytes_transferred) const {
  return QEL::recv_n(get_handle(), buf, len, timeout, bytes_transferred);
}

// `iov` is not const because progress is recorded in it; fill it again before using it for another
// transfer.
ssize_t QEL_SOCK_Stream::recvv_n(iovec iov[], int iovcnt,
                                 const QEL_Time_Value *timeout,
                                 size_t *bytes_transferred) const {
  return QEL::recvv_n(get_handle(), iov, iovcnt, timeout, bytes_transferred);
}

ssize_t QEL_SOCK_Stream::send_n(const void *buf, size_t len, int flags,
                                const QEL_Time_Value *timeout,
                                size_t *bytes_transferred) const {
  return QEL::send_n(get_handle(), buf, len, flags, timeout, bytes_transferred);
}

ssize_t QEL_SOCK_Stream::send_n(const void *buf, size_t len,
                                const QEL_Time_Value *timeout,
                                size_t *bytes_transferred) const {
  return QEL::send_n(get_handle(), buf, len, timeout, bytes_transferred);
}

ssize_t QEL_SOCK_Stream::sendv_n(iovec iov[], int iovcnt,
                                 const QEL_Time_Value *timeout,
                                 size_t *bytes_transferred) const {
  return QEL::sendv_n(get_handle(), iov, iovcnt, timeout, bytes_transferred);
}
