/*
 * Opens listening stream sockets and accepts connections from them. Both open forms settle the
 * protocol family, create the socket through the base class and leave bind and listen to
 * shared_open. Both accept forms take three steps: shared_accept_start waits if there is a
 * time-out and makes a blocking listener non-blocking, the accept runs, and shared_accept_finish
 * restores the mode. The flag in_blocking_mode carries the listener's earlier mode from the first
 * step to the last.
 */
#include "qel/SOCK_Acceptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "qel/Addr.h"
#include "qel/INET_Addr.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_sys_socket.h"
#include "qel/QEL.h"
#include "qel/SOCK_Stream.h"

namespace {

bool is_sap_any(const QEL_Addr &addr) {
  return addr == QEL_Addr::sap_any;
}

// An accept that a signal interrupted is made again only when it blocks
// without a time-out and the caller asked for restarts.
template <class ACCEPT>
int accept_restarting(bool restart, const QEL_Time_Value *timeout,
                      ACCEPT accept_once) {
  // With a time-out, accept runs once and an interruption is returned as it is; restart then
  // matters only to the wait in shared_accept_start.
  return restart && timeout == nullptr ? QEL_OS::restart_on_eintr(accept_once)
                                       : accept_once();
}

// The remote address's buffer and length for accept, or none.
struct Remote_Buffer {
  explicit Remote_Buffer(QEL_Addr *remote)
      : addr(remote != nullptr ? static_cast<sockaddr *>(remote->get_addr())
                               : nullptr),
        len(remote != nullptr && addr != nullptr ? remote->get_size() : 0) {}
  // Must stay declared before len: members are initialized in declaration order, and len's
  // initializer reads addr.
  sockaddr *addr;
  int len;
};

// Binding an IPv4 acceptor: sap_any or port 0 leaves the port to the system.
int bind_inet(int handle, const QEL_Addr &local_sap) {
  // Tested before the type, so sap_any is accepted whatever its own type is.
  if (is_sap_any(local_sap))
    return QEL::bind_port(handle, INADDR_ANY, AF_INET);
  if (local_sap.get_type() != AF_INET) {
    errno = EAFNOSUPPORT;
    return -1;
  }
  // The cast relies on the type check above: an AF_INET address is taken to be a QEL_INET_Addr.
  const auto &inet = static_cast<const QEL_INET_Addr &>(local_sap);
  if (inet.get_port_number() == 0)
    return QEL::bind_port(handle, inet.get_ip_address(), AF_INET);
  return ::bind(handle, static_cast<const sockaddr *>(inet.get_addr()),
                sizeof(sockaddr_in));
}

} // namespace

int QEL::bind_port(int handle, uint32_t ip_addr, int /*address_family*/) {
  sockaddr_in sin;
  std::memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  // Converted to network order: 0x7F000001 is stored as the bytes 127, 0, 0, 1.
  sin.sin_addr.s_addr = htonl(ip_addr);
  sin.sin_port = 0;
  return ::bind(handle, reinterpret_cast<const sockaddr *>(&sin), sizeof sin);
}

QEL_SOCK_Acceptor::QEL_SOCK_Acceptor(const QEL_Addr &local_sap, int reuse_addr,
                                     int protocol_family, int backlog,
                                     int protocol) {
  if (open(local_sap, reuse_addr, protocol_family, backlog, protocol) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK_Acceptor");
}

QEL_SOCK_Acceptor::QEL_SOCK_Acceptor(const QEL_Addr &local_sap,
                                     void *protocolinfo, int g,
                                     unsigned long flags, int reuse_addr,
                                     int protocol_family, int backlog,
                                     int protocol) {
  if (open(local_sap, protocolinfo, g, flags, reuse_addr, protocol_family,
           backlog, protocol) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK_Acceptor");
}

int QEL_SOCK_Acceptor::open(const QEL_Addr &local_sap, int reuse_addr,
                            int protocol_family, int backlog, int protocol) {
  // A specific address overrides the caller's family, so an AF_INET6 address passed with AF_INET
  // still opens an AF_INET6 socket. The argument counts only for sap_any.
  if (!is_sap_any(local_sap))
    protocol_family = local_sap.get_type();
  else if (protocol_family == PF_UNSPEC)
    protocol_family = AF_INET;
  if (QEL_SOCK::open(SOCK_STREAM, protocol_family, protocol, reuse_addr) == -1)
    return -1;
  return shared_open(local_sap, protocol_family, backlog);
}

int QEL_SOCK_Acceptor::open(const QEL_Addr &local_sap, void *protocolinfo,
                            int g, unsigned long flags, int reuse_addr,
                            int protocol_family, int backlog, int protocol) {
  if (protocol_family == PF_UNSPEC)
    protocol_family = local_sap.get_type();
  if (QEL_SOCK::open(SOCK_STREAM, protocol_family, protocol, protocolinfo, g,
                     flags, reuse_addr) == -1)
    return -1;
  return shared_open(local_sap, protocol_family, backlog);
}

int QEL_SOCK_Acceptor::shared_open(const QEL_Addr &local_sap,
                                   int protocol_family, int backlog) {
  int result;
  // Only AF_INET gets the special handling of sap_any and port 0; for other families the address
  // is handed to bind as it stands.
  if (protocol_family == AF_INET)
    result = bind_inet(get_handle(), local_sap);
  else
    result = ::bind(get_handle(),
                    static_cast<const sockaddr *>(local_sap.get_addr()),
                    static_cast<socklen_t>(local_sap.get_size()));
  if (result != -1)
    result = ::listen(get_handle(), backlog);
  if (result == -1) {
    // Keeps the errno of the failed bind or listen, which close could overwrite.
    QEL_Errno_Guard keep_error;
    close();
    return -1;
  }
  return 0;
}

int QEL_SOCK_Acceptor::shared_accept_start(const QEL_Time_Value *timeout,
                                           bool restart,
                                           int &in_blocking_mode) const {
  in_blocking_mode = 0;
  // Without a time-out the listener's mode is left alone, and the accept itself does the waiting.
  if (timeout == nullptr)
    return 0;
  if (QEL::handle_timed_accept(get_handle(), timeout, restart) == -1)
    return -1;
  const int flags = ::fcntl(get_handle(), F_GETFL);
  if (flags == -1)
    return -1;
  // A connection seen by the wait can be gone before accept runs, aborted by the peer or taken by
  // another thread, and a blocking accept would then wait past the time-out. A listener that is
  // already non-blocking leaves the flag 0, so the finish step does not make it blocking.
  if ((flags & O_NONBLOCK) == 0) {
    in_blocking_mode = 1;
    if (QEL::set_flags(get_handle(), O_NONBLOCK) == -1)
      return -1;
  }
  return 0;
}

// Only the handle is read from new_stream, a copy; destroying the copy does not close the
// connection, since socket wrappers leave their handle open.
int QEL_SOCK_Acceptor::shared_accept_finish(QEL_SOCK_Stream new_stream,
                                            int in_blocking_mode,
                                            bool /*reset_new_handle*/) const {
  const int new_handle = new_stream.get_handle();
  if (in_blocking_mode != 0) {
    // The accept may have failed, and its errno must survive the flag calls below.
    QEL_Errno_Guard keep_error;
    QEL::clr_flags(get_handle(), O_NONBLOCK);
    // On some systems an accepted socket inherits O_NONBLOCK from the listener, so it is cleared
    // here too.
    if (new_handle != -1)
      QEL::clr_flags(new_handle, O_NONBLOCK);
  }
  return new_handle == -1 ? -1 : 0;
}

int QEL_SOCK_Acceptor::accept(QEL_SOCK_Stream &new_stream,
                              QEL_Addr *remote_addr,
                              const QEL_Time_Value *timeout, bool restart,
                              bool reset_new_handle) const {
  int in_blocking_mode = 0;
  if (shared_accept_start(timeout, restart, in_blocking_mode) == -1)
    return -1;
  Remote_Buffer remote(remote_addr);
  socklen_t len = static_cast<socklen_t>(remote.len);
  // Without an address buffer both pointers are null, which is how accept is told that the peer's
  // address is not wanted.
  socklen_t *len_ptr = remote.addr != nullptr ? &len : nullptr;
  const int handle = accept_restarting(restart, timeout, [&] {
    return ::accept(get_handle(), remote.addr, len_ptr);
  });
  // Stored on failure too: the stream then holds -1, from which shared_accept_finish derives its
  // own -1.
  new_stream.set_handle(handle);
  if (handle != -1 && remote.addr != nullptr) {
    // accept has replaced the capacity in len with the address's real length.
    remote_addr->set_size(static_cast<int>(len));
    remote_addr->set_type(remote.addr->sa_family);
  }
  return shared_accept_finish(new_stream, in_blocking_mode, reset_new_handle);
}

int QEL_SOCK_Acceptor::accept(QEL_SOCK_Stream &new_stream,
                              const QEL_Accept_QoS_Params &qos_params,
                              QEL_Addr *remote_addr,
                              const QEL_Time_Value *timeout, bool restart,
                              bool reset_new_handle) const {
  int in_blocking_mode = 0;
  if (shared_accept_start(timeout, restart, in_blocking_mode) == -1)
    return -1;
  Remote_Buffer remote(remote_addr);
  // This accept takes its length as an int, so no socklen_t copy is needed.
  int len = remote.len;
  int *len_ptr = remote.addr != nullptr ? &len : nullptr;
  const int handle = accept_restarting(restart, timeout, [&] {
    return QEL_OS::accept(get_handle(), remote.addr, len_ptr, qos_params);
  });
  new_stream.set_handle(handle);
  if (handle != -1 && remote.addr != nullptr)
    remote_addr->set_size(len);
  return shared_accept_finish(new_stream, in_blocking_mode, reset_new_handle);
}
