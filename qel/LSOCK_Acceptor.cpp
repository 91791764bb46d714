/*
 * Listens on a UNIX-domain address and hands accepted connections to stream objects. open() keeps
 * a copy of the address, which get_local_addr() reports and remove() uses to unlink the socket
 * file. accept() runs the system call between the base class's shared start and finish steps,
 * carrying in_blocking_mode from one to the other.
 */
#include "qel/LSOCK_Acceptor.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/LSOCK_Stream.h"
#include "qel/Log_Macros.h"

QEL_LSOCK_Acceptor::QEL_LSOCK_Acceptor(const QEL_Addr &local_sap,
                                       int reuse_addr, int protocol_family,
                                       int backlog, int protocol) {
  if (open(local_sap, reuse_addr, protocol_family, backlog, protocol) == -1)
    QELIB_LOG(LM_ERROR, "QEL_LSOCK_Acceptor::QEL_LSOCK_Acceptor");
}

int QEL_LSOCK_Acceptor::open(const QEL_Addr &local_sap, int reuse_addr,
                             int protocol_family, int backlog, int protocol) {
  const auto *local = dynamic_cast<const QEL_UNIX_Addr *>(&local_sap);
  if (local == nullptr) {
    errno = EINVAL;
    return -1;
  }
  local_addr_ = *local;
  return QEL_SOCK_Acceptor::open(local_sap, reuse_addr, protocol_family,
                                 backlog, protocol);
}

int QEL_LSOCK_Acceptor::accept(QEL_LSOCK_Stream &new_stream,
                               QEL_Addr *remote_addr,
                               const QEL_Time_Value *timeout, bool restart,
                               bool reset_new_handle) const {
  int in_blocking_mode = 0;
  if (shared_accept_start(timeout, restart, in_blocking_mode) == -1)
    return -1;
  sockaddr *const addr = remote_addr != nullptr
                             ? static_cast<sockaddr *>(remote_addr->get_addr())
                             : nullptr;
  socklen_t len = remote_addr != nullptr && addr != nullptr
                      ? static_cast<socklen_t>(remote_addr->get_size())
                      : 0;
  int handle;
  // An interrupted accept is repeated only when no timeout was given; with one, the EINTR failure
  // goes on to the finishing step.
  do {
    handle = ::accept(QEL_SOCK_Acceptor::get_handle(), addr, &len);
  } while (handle == -1 && errno == EINTR && restart && timeout == nullptr);
  // Stored even when it is -1, so both handle copies in the stream show the failure before
  // shared_accept_finish gets it.
  new_stream.set_handle(handle);
  if (handle != -1 && addr != nullptr)
    remote_addr->set_size(static_cast<int>(len));
  return shared_accept_finish(new_stream, in_blocking_mode, reset_new_handle);
}

int QEL_LSOCK_Acceptor::get_local_addr(QEL_Addr &addr) const {
  dynamic_cast<QEL_UNIX_Addr &>(addr) = local_addr_;
  return 0;
}

int QEL_LSOCK_Acceptor::remove() {
  const int closed = close();
  char path[sizeof(sockaddr_un::sun_path)];
  local_addr_.addr_to_string(path, sizeof path);
  // The unlink is tried even if close failed. An empty path means there is no file to remove and
  // counts as success.
  const int unlinked = path[0] != '\0' ? ::unlink(path) : 0;
  return closed == -1 || unlinked == -1 ? -1 : 0;
}
