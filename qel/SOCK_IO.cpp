/*
 * Most transfers here pass the object's handle to the matching QEL function and return its result
 * unchanged, so waiting, time-outs and errno are settled there. The recvv that allocates and the
 * variadic pair do more: the first sizes a buffer before it receives, the others turn an argument
 * list into one vector call.
 */
#include "qel/SOCK_IO.h"

#include <cerrno>
#include <climits>
#include <cstdarg>

#include "qel/QEL.h"
#include "qel/Send_No_Signal.h"
#include "qel/Variadic_IO.h"

ssize_t QEL_SOCK_IO::recv(void *buf, size_t n, int flags,
                          const QEL_Time_Value *timeout) const {
  return QEL::recv(get_handle(), buf, n, flags, timeout);
}

ssize_t QEL_SOCK_IO::recv(void *buf, size_t n,
                          const QEL_Time_Value *timeout) const {
  return QEL::recv(get_handle(), buf, n, timeout);
}

ssize_t QEL_SOCK_IO::recvv(iovec iov[], int n,
                           const QEL_Time_Value *timeout) const {
  return QEL::recvv(get_handle(), iov, n, timeout);
}

ssize_t QEL_SOCK_IO::recvv(iovec *io_vec, const QEL_Time_Value *timeout) const {
  // The time-out is spent on this step alone; the receive below is given none. A result of 0 or -1
  // returns at once, and a positive one bounds that receive.
  const ssize_t pending = allocate_pending(io_vec, timeout);
  if (pending <= 0)
    return pending;
  return keep_received(io_vec, QEL::recv(get_handle(), io_vec->iov_base,
                                         static_cast<size_t>(pending)));
}

ssize_t QEL_SOCK_IO::send(const void *buf, size_t n, int flags,
                          const QEL_Time_Value *timeout) const {
  return QEL::send(get_handle(), buf, n, flags, timeout);
}

ssize_t QEL_SOCK_IO::send(const void *buf, size_t n,
                          const QEL_Time_Value *timeout) const {
  return QEL::send(get_handle(), buf, n, timeout);
}

ssize_t QEL_SOCK_IO::sendv(const iovec iov[], int n,
                           const QEL_Time_Value *timeout) const {
  return QEL::sendv(get_handle(), iov, n, timeout);
}

ssize_t QEL_SOCK_IO::recv(size_t n, ...) const {
  va_list args;
  va_start(args, n);
  // Passing the system call as an argument lets recv and send share one walk over the pairs. The
  // result is stored because va_end must run before the return.
  const ssize_t result = QEL::transfer_pairs(get_handle(), n, args, ::readv);
  va_end(args);
  return result;
}

ssize_t QEL_SOCK_IO::send(size_t n, ...) const {
  va_list args;
  va_start(args, n);
  const ssize_t result =
      QEL::transfer_pairs(get_handle(), n, args, qel_sendv_no_signal);
  va_end(args);
  return result;
}
