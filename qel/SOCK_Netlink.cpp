/*
 * Opens a raw netlink socket bound to the caller's address, then moves messages with sendmsg and
 * recvmsg, so that one call carries both the scattered buffers and the peer address.
 */
#include "qel/SOCK_Netlink.h"

#include <cerrno>

#include <linux/netlink.h>
#include <sys/socket.h>

#include "qel/Log_Macros.h"
#include "qel/Netlink_Addr.h"
#include "qel/OS_Errno.h"

QEL_SOCK_Netlink::QEL_SOCK_Netlink(QEL_Netlink_Addr &local, int protocol_family,
                                   int protocol) {
  if (open(local, protocol_family, protocol) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK_Netlink");
}

int QEL_SOCK_Netlink::open(QEL_Netlink_Addr &local, int protocol_family,
                           int protocol) {
  if (QEL_SOCK::open(SOCK_RAW, protocol_family, protocol, 0) == -1)
    return -1;
  if (::bind(get_handle(), static_cast<sockaddr *>(local.get_addr()),
             sizeof(sockaddr_nl)) == -1) {
    // close() may change errno, so the guard holds bind's error for the caller.
    QEL_Errno_Guard keep_error;
    close();
    return -1;
  }
  return 0;
}

ssize_t QEL_SOCK_Netlink::send(const iovec iov[], int n, const QEL_Addr &addr,
                               int flags) const {
  msghdr msg{};
  msg.msg_name = addr.get_addr();
  msg.msg_namelen = static_cast<socklen_t>(addr.get_size());
  msg.msg_iov = const_cast<iovec *>(iov);
  msg.msg_iovlen = static_cast<size_t>(n);
  return ::sendmsg(get_handle(), &msg, flags);
}

ssize_t QEL_SOCK_Netlink::recv(iovec iov[], int n, QEL_Addr &addr,
                               int flags) const {
  msghdr msg{};
  msg.msg_name = addr.get_addr();
  // On input this is the room in the address buffer; recvmsg replaces it with the length it
  // stored.
  msg.msg_namelen = static_cast<socklen_t>(addr.get_size());
  msg.msg_iov = iov;
  msg.msg_iovlen = static_cast<size_t>(n);
  const ssize_t result = ::recvmsg(get_handle(), &msg, flags);
  if (result < 0)
    return result;
  // The message was cut to fit the buffers. Returning here leaves addr's size and type as they
  // were, although its bytes may already be overwritten.
  if ((msg.msg_flags & MSG_TRUNC) != 0)
    return -1;
  addr.set_size(static_cast<int>(msg.msg_namelen));
  // A null name means no address was stored, so there is no family to read.
  if (msg.msg_name != nullptr)
    addr.set_type(static_cast<sockaddr *>(msg.msg_name)->sa_family);
  return result;
}
