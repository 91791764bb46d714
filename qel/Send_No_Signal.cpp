/*
 * Sends with MSG_NOSIGNAL first and falls back to the plain write call when ENOTSOCK shows that
 * the descriptor is not a socket.
 */
#include "qel/Send_No_Signal.h"

#include <cerrno>
#include <climits>
#include <sys/socket.h>
#include <unistd.h>

ssize_t qel_send_no_signal(int handle, const void *buffer, size_t length) {
  const ssize_t n = ::send(handle, buffer, length, MSG_NOSIGNAL);
  if (n == -1 && errno == ENOTSOCK)
    return ::write(handle, buffer, length);
  return n;
}

ssize_t qel_sendv_no_signal(int handle, const iovec *vector, int count) {
  // A negative count would otherwise become a huge msg_iovlen in the cast to size_t.
  if (count < 0 || count > IOV_MAX) {
    errno = EINVAL;
    return -1;
  }
  msghdr message{};
  message.msg_iov = const_cast<iovec *>(vector);
  message.msg_iovlen = static_cast<size_t>(count);
  const ssize_t n = ::sendmsg(handle, &message, MSG_NOSIGNAL);
  if (n == -1 && errno == ENOTSOCK)
    return ::writev(handle, vector, count);
  return n;
}
