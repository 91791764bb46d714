#ifndef QEL_SOCK_STREAM_H
#define QEL_SOCK_STREAM_H

#include "qel/SOCK_IO.h"

// A connected stream socket, with the exact-length transfers that loop
// until every byte has moved. They return the total, 0 when the peer closed
// first, or -1 (ETIME when a time-out expired), and keep the count moved so
// far in `bytes_transferred` when it is not null. The vector forms consume
// the caller's array in place.
class QEL_SOCK_Stream : public QEL_SOCK_IO {
public:
  QEL_SOCK_Stream() = default;
  // Adopts an open handle.
  explicit QEL_SOCK_Stream(int handle) { set_handle(handle); }

  ssize_t recv_n(void *buf, size_t len, int flags,
                 const QEL_Time_Value *timeout = nullptr,
                 size_t *bytes_transferred = nullptr) const;
  ssize_t recv_n(void *buf, size_t len, const QEL_Time_Value *timeout = nullptr,
                 size_t *bytes_transferred = nullptr) const;
  ssize_t recvv_n(iovec iov[], int iovcnt,
                  const QEL_Time_Value *timeout = nullptr,
                  size_t *bytes_transferred = nullptr) const;
  ssize_t send_n(const void *buf, size_t len, int flags,
                 const QEL_Time_Value *timeout = nullptr,
                 size_t *bytes_transferred = nullptr) const;
  ssize_t send_n(const void *buf, size_t len,
                 const QEL_Time_Value *timeout = nullptr,
                 size_t *bytes_transferred = nullptr) const;
  ssize_t sendv_n(iovec iov[], int iovcnt,
                  const QEL_Time_Value *timeout = nullptr,
                  size_t *bytes_transferred = nullptr) const;

  int close() { return QEL_SOCK::close(); }
};

#endif
