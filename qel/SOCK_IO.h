#ifndef QEL_SOCK_IO_H
#define QEL_SOCK_IO_H

#include <cstddef>
#include <sys/types.h>
#include <sys/uio.h>

#include "qel/SOCK.h"

class QEL_Time_Value;

// Single-call transfers on a connected socket. A null time-out blocks; with
// one, the call waits for readiness first and fails with ETIME when it
// expires (the handle's mode is restored either way).
class QEL_SOCK_IO : public QEL_SOCK {
public:
  QEL_SOCK_IO() = default;

  ssize_t recv(void *buf, size_t n, int flags,
               const QEL_Time_Value *timeout = nullptr) const;
  ssize_t recv(void *buf, size_t n,
               const QEL_Time_Value *timeout = nullptr) const;
  ssize_t recvv(iovec iov[], int n,
                const QEL_Time_Value *timeout = nullptr) const;
  // Receives whatever is pending into a buffer from new[] that `io_vec`
  // then describes (the caller deletes it as an array, also when the
  // result is not positive); its base is null when there is no buffer
  // (also after a failed receive). 0 when the peer closed, -1 with errno
  // (ENOMEM when the buffer cannot be had, EINVAL for a null vector).
  ssize_t recvv(iovec *io_vec, const QEL_Time_Value *timeout = nullptr) const;

  // A peer that closed its end makes the sends fail with EPIPE; none
  // raises SIGPIPE.
  ssize_t send(const void *buf, size_t n, int flags,
               const QEL_Time_Value *timeout = nullptr) const;
  ssize_t send(const void *buf, size_t n,
               const QEL_Time_Value *timeout = nullptr) const;
  ssize_t sendv(const iovec iov[], int n,
                const QEL_Time_Value *timeout = nullptr) const;

  // `n` / 2 pairs (buffer pointer, size_t length) follow `n`; they go in
  // one readv (sendmsg). An odd count drops the last argument; more pairs
  // than one call takes give -1 with EINVAL.
  ssize_t recv(size_t n, ...) const;
  ssize_t send(size_t n, ...) const;
};

#endif
