/*
 * Forwards accept and connect to the system calls, converting the int lengths to socklen_t and
 * leaving the quality-of-service argument unread. The calls that need real support for it share
 * one helper that sets errno and returns -1. Starting and stopping just report success and keep no
 * state.
 */
#include "qel/OS_NS_sys_socket.h"

#include <cerrno>

namespace {

int not_supported() {
  errno = EOPNOTSUPP;
  return -1;
}

} // namespace

int QEL_OS::accept(int handle, struct sockaddr *addr, int *addrlen,
                   const QEL_Accept_QoS_Params &) {
  if (addrlen == nullptr)
    return ::accept(handle, addr, nullptr);
  // socklen_t is unsigned, so a length of -1 would become a huge size in the cast below.
  if (*addrlen < 0) {
    errno = EINVAL;
    return -1;
  }
  socklen_t length = static_cast<socklen_t>(*addrlen);
  const int result = ::accept(handle, addr, &length);
  // After a failed accept the caller's length keeps the value it came in with.
  if (result != -1)
    *addrlen = static_cast<int>(length);
  return result;
}

int QEL_OS::connect(int handle, const struct sockaddr *addr, int addrlen,
                    const QEL_QoS_Params &) {
  if (addrlen < 0) {
    errno = EINVAL;
    return -1;
  }
  return ::connect(handle, addr, static_cast<socklen_t>(addrlen));
}

int QEL_OS::join_leaf(int, const struct sockaddr *, int,
                      const QEL_QoS_Params &) {
  return not_supported();
}

int QEL_OS::ioctl(int, unsigned long, void *, unsigned long, void *,
                  unsigned long, unsigned long *, void *, void *) {
  return not_supported();
}

int QEL_OS::ioctl(int, unsigned long, QEL_QoS &, unsigned long *, void *,
                  unsigned long, void *, void *) {
  return not_supported();
}

int QEL_OS::socket_init(int, int) {
  return 0;
}

int QEL_OS::socket_fini() {
  return 0;
}

ssize_t QEL_OS::sendv_partial_i(int, const iovec *, int) {
  return not_supported();
}

ssize_t QEL_OS::send_partial_i(int, const char *, size_t, int) {
  return not_supported();
}
