/*
 * Accepts a socket connection and uses it to agree with the peer on a shared memory pool. After
 * the accept, both sides exchange a strategy, the pool is set up here, and its name is sent
 * across. The peer has to follow the same order, since each step is a blocking send or receive on
 * the one socket.
 */
#include "qel/MEM_Acceptor.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

#include "qel/Handle_Ops.h"
#include "qel/Log_Macros.h"
#include "qel/OS_NS_Thread.h"
#include "qel/QEL.h"
#include "qel/SOCK_Stream.h"

namespace {
// The rendezvous runs in blocking mode.
void make_blocking(int handle) {
  QEL::clr_flags(handle, O_NONBLOCK);
}
} // namespace

QEL_MEM_Acceptor::QEL_MEM_Acceptor(const QEL_MEM_Addr &remote_sap,
                                   int reuse_addr, int backlog, int protocol)
    : QEL_MEM_Acceptor() {
  // A constructor has no result to return, so a failure is only logged; call open directly to get
  // the -1.
  if (open(remote_sap, reuse_addr, backlog, protocol) == -1)
    QELIB_LOG(LM_ERROR, "QEL_MEM_Acceptor::QEL_MEM_Acceptor");
}

int QEL_MEM_Acceptor::open(const QEL_MEM_Addr &local_sap, int reuse_addr,
                           int backlog, int protocol) {
  return QEL_SOCK_Acceptor::open(local_sap.get_local_addr(), reuse_addr,
                                 AF_INET, backlog, protocol);
}

int QEL_MEM_Acceptor::pool_name(QEL_MEM_Stream &new_stream, uint16_t port,
                                char *name) {
  // `used` is the length of the port-based prefix. The unique part is appended right behind it,
  // within the space left of MAXPATHLEN.
  const int used = pool_.name_start(port, name, MAXPATHLEN);
  if (used == -1) {
    errno = ENAMETOOLONG;
    return -1;
  }
  QEL_OS::unique_name(&new_stream, name + used,
                      static_cast<size_t>(MAXPATHLEN - used));
  return 0;
}

int QEL_MEM_Acceptor::accept(QEL_MEM_Stream &new_stream,
                             QEL_MEM_Addr *remote_addr,
                             const QEL_Time_Value *timeout, bool restart,
                             bool reset_new_handle) {
  int in_blocking_mode = 0;
  if (shared_accept_start(timeout, restart, in_blocking_mode) == -1)
    return -1;
  sockaddr_in peer;
  socklen_t len = sizeof peer;
  int handle;
  do {
    // An interrupted accept is repeated only when `restart` is set and no timeout was given; with
    // a timeout the interruption ends the wait.
    handle = ::accept(get_handle(), reinterpret_cast<sockaddr *>(&peer), &len);
  } while (handle == -1 && errno == EINTR && restart && timeout == nullptr);
  // Only the peer's port is recorded, converted from network byte order.
  if (handle != -1 && remote_addr != nullptr)
    remote_addr->set(ntohs(peer.sin_port));
  QEL_SOCK_Stream accepted;
  accepted.set_handle(handle);
  if (shared_accept_finish(accepted, in_blocking_mode, reset_new_handle) == -1)
    return -1;
  // The caller's stream gets the handle only after the shared finish step has succeeded.
  new_stream.set_handle(handle);

  QEL_INET_Addr local;
  if (new_stream.get_local_addr(local) == -1)
    return -1;
  char name[MAXPATHLEN + 1];
  if (pool_name(new_stream, local.get_port_number(), name) == -1)
    return -1;
  ::unlink(name);

  make_blocking(handle);
  // This is only the proposal. The reply is read into the same variable, so the value the peer
  // sends back is what init uses.
  int16_t strategy = QEL_MEM_IO::Reactive;
  if (QEL::send(handle, &strategy, sizeof strategy) !=
      static_cast<ssize_t>(sizeof strategy)) {
    QELIB_LOG(LM_DEBUG, "QEL_MEM_Acceptor::accept error sending strategy\n");
    return -1;
  }
  if (QEL::recv(handle, &strategy, sizeof strategy) !=
      static_cast<ssize_t>(sizeof strategy)) {
    QELIB_LOG(LM_DEBUG, "QEL_MEM_Acceptor::%p error receiving strategy\n",
              "accept");
    return -1;
  }
  QEL_MEM_SAP::MALLOC_OPTIONS &options = pool_.malloc_options();
  // Raises a smaller minimum to 4096 bytes, so 1000 becomes 4096 while 8192 stays.
  if (options.minimum_bytes_ < 4096)
    options.minimum_bytes_ = 4096;
  if (new_stream.init(name, strategy, &options, true) == -1)
    return -1;
  // The pool is initialised before its name goes out, so the peer is not given a name whose set-up
  // failed. The length excludes the NUL, which is not sent: "/tmp/a" goes as 6 and then six bytes,
  // and the receiver must terminate it.
  const int16_t name_len = static_cast<int16_t>(std::strlen(name));
  if (QEL::send(handle, &name_len, sizeof name_len) !=
          static_cast<ssize_t>(sizeof name_len) ||
      QEL::send(handle, name, static_cast<size_t>(name_len)) != name_len)
    return -1;
  return 0;
}
