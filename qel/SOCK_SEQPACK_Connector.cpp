/*
 * Connects SOCK_SEQPACKET associations in fixed steps: open the socket if needed, bind the local
 * address if one is given, switch to non-blocking mode when there is a time-out, call ::connect,
 * then interpret the outcome. Errno carries the state between the last steps, so cleanup is
 * wrapped in guards that preserve it. Both connect() overloads differ only in the kind of local
 * address, which selects the shared_connect_start they use.
 */
#include "qel/SOCK_SEQPACK_Connector.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/socket.h>

#include "qel/Log_Macros.h"
#include "qel/Multihomed_INET_Addr.h"
#include "qel/OS_Errno.h"
#include "qel/SOCK_SEQPACK_Association.h"
#include "qel/Time_Value.h"

namespace {

// Returns -1 so that a caller can close and fail in one statement, with the errno that caused the
// failure still in place.
int close_keeping_errno(QEL_SOCK_SEQPACK_Association &association) {
  const QEL_Errno_Guard keep;
  association.close();
  return -1;
}

// Failures worth a log line from a constructor: not a timed connect that
// is merely pending or late.
void log_failure(const QEL_Time_Value *timeout) {
  // This reads errno, so it must run straight after the failed connect(). Without a time-out the
  // same codes are logged: ETIMEDOUT then means the system itself gave up.
  if (timeout != nullptr &&
      (errno == EWOULDBLOCK || errno == ETIME || errno == ETIMEDOUT))
    return;
  QELIB_LOG(LM_ERROR, "%p\n",
            "QEL_SOCK_SEQPACK_Connector::QEL_SOCK_SEQPACK_Connector");
}

} // namespace

QEL_SOCK_SEQPACK_Connector::QEL_SOCK_SEQPACK_Connector(
    QEL_SOCK_SEQPACK_Association &new_association, const QEL_Addr &remote_sap,
    const QEL_Time_Value *timeout, const QEL_Addr &local_sap, int reuse_addr,
    int flags, int perms, int protocol) {
  if (connect(new_association, remote_sap, timeout, local_sap, reuse_addr,
              flags, perms, protocol) == -1)
    log_failure(timeout);
}

QEL_SOCK_SEQPACK_Connector::QEL_SOCK_SEQPACK_Connector(
    QEL_SOCK_SEQPACK_Association &new_association, const QEL_Addr &remote_sap,
    const QEL_Time_Value *timeout, const QEL_Multihomed_INET_Addr &local_sap,
    int reuse_addr, int flags, int perms, int protocol) {
  if (connect(new_association, remote_sap, timeout, local_sap, reuse_addr,
              flags, perms, protocol) == -1)
    log_failure(timeout);
}

int QEL_SOCK_SEQPACK_Connector::shared_open(
    QEL_SOCK_SEQPACK_Association &new_association, int protocol_family,
    int protocol, int reuse_addr) const {
  // An association that is already open is used as it is; the family, protocol and reuse_addr
  // arguments then have no effect.
  if (new_association.get_handle() != -1)
    return 0;
  return new_association.open(SOCK_SEQPACKET, protocol_family, protocol,
                              reuse_addr);
}

int QEL_SOCK_SEQPACK_Connector::shared_open(
    QEL_SOCK_SEQPACK_Association &new_association, int protocol_family,
    int protocol, void *protocolinfo, int g, unsigned long flags,
    int reuse_addr) const {
  if (new_association.get_handle() != -1)
    return 0;
  return new_association.open(SOCK_SEQPACKET, protocol_family, protocol,
                              protocolinfo, g, flags, reuse_addr);
}

// Prepares an open association for ::connect: binds the local addresses, then sets the mode the
// time-out calls for. A failed allocation or bind closes the association.
int QEL_SOCK_SEQPACK_Connector::shared_connect_start(
    QEL_SOCK_SEQPACK_Association &new_association,
    const QEL_Time_Value *timeout,
    const QEL_Multihomed_INET_Addr &local_sap) const {
  // The cast makes this a comparison between plain QEL_Addr objects. For sap_any the bind is
  // skipped and the system picks the local address when connecting.
  if (static_cast<const QEL_Addr &>(local_sap) != QEL_Addr::sap_any) {
    const size_t count = local_sap.get_num_secondary_addresses() + 1;
    sockaddr_in *const addrs = new (std::nothrow) sockaddr_in[count]();
    if (addrs == nullptr) {
      errno = ENOMEM;
      return close_keeping_errno(new_association);
    }
    local_sap.get_addresses(addrs, count);
    // One bind takes the whole array, primary address included; its length gives the count, so 2
    // secondary addresses make 3 * 16 = 48 bytes.
    const int bound = ::bind(
        new_association.get_handle(), reinterpret_cast<sockaddr *>(addrs),
        static_cast<socklen_t>(count * sizeof(sockaddr_in)));
    delete[] addrs;
    if (bound == -1)
      return close_keeping_errno(new_association);
  }
  // Must come before ::connect, which would otherwise block past the time-out. In non-blocking
  // mode it returns at once, typically with EINPROGRESS.
  if (timeout != nullptr && new_association.enable(O_NONBLOCK) == -1)
    return -1;
  return 0;
}

// Turns the result of ::connect into the final one. It relies on errno being untouched since that
// call. There are three ways on: a timed connect still in progress is waited for, an immediate
// success is returned, and any other failure falls through to the errno tests at the end.
int QEL_SOCK_SEQPACK_Connector::shared_connect_finish(
    QEL_SOCK_SEQPACK_Association &new_association,
    const QEL_Time_Value *timeout, int result) const {
  if (result == -1 && timeout != nullptr &&
      (errno == EINPROGRESS || errno == EWOULDBLOCK)) {
    // A zero time-out must not wait. EINPROGRESS is turned into EWOULDBLOCK, and the association
    // stays open and non-blocking.
    if (*timeout == QEL_Time_Value::zero) {
      // A poll: the caller finishes the connect with complete().
      errno = EWOULDBLOCK;
      return -1;
    }
    // When the wait fails, the errno it leaves decides below whether the association is closed.
    if (complete(new_association, nullptr, timeout) != -1)
      return 0;
  } else if (result != -1) {
    // The connection was made at once, so the non-blocking mode set for a time-out is undone; the
    // guard hides any errno change from that.
    const QEL_Errno_Guard keep;
    new_association.disable(O_NONBLOCK);
    return 0;
  }
  if (errno == EISCONN) {
    // Connected already: open and blocking, but the caller is told.
    const QEL_Errno_Guard keep;
    new_association.disable(O_NONBLOCK);
    return -1;
  }
  // EWOULDBLOCK and ETIMEDOUT leave the association open. Another error, such as ECONNREFUSED,
  // closes it and still reaches the caller in errno.
  if (errno != EWOULDBLOCK && errno != ETIMEDOUT)
    close_keeping_errno(new_association);
  return -1;
}

int QEL_SOCK_SEQPACK_Connector::finish_connect(
    QEL_SOCK_SEQPACK_Association &new_association, const QEL_Addr &remote_sap,
    const QEL_Time_Value *timeout) const {
  const int result =
      ::connect(new_association.get_handle(),
                static_cast<const sockaddr *>(remote_sap.get_addr()),
                static_cast<socklen_t>(remote_sap.get_size()));
  return shared_connect_finish(new_association, timeout, result);
}

int QEL_SOCK_SEQPACK_Connector::connect(
    QEL_SOCK_SEQPACK_Association &new_association, const QEL_Addr &remote_sap,
    const QEL_Time_Value *timeout, const QEL_Addr &local_sap, int reuse_addr,
    int /*flags*/, int /*perms*/, int protocol) const {
  // The order matters: the socket must exist before it can be bound, and the short circuit skips
  // the bind when opening fails. The family comes from the remote address, not the local one.
  if (shared_open(new_association, remote_sap.get_type(), protocol,
                  reuse_addr) == -1 ||
      shared_connect_start(new_association, timeout, local_sap) == -1)
    return -1;
  return finish_connect(new_association, remote_sap, timeout);
}

int QEL_SOCK_SEQPACK_Connector::connect(
    QEL_SOCK_SEQPACK_Association &new_association, const QEL_Addr &remote_sap,
    const QEL_Time_Value *timeout, const QEL_Multihomed_INET_Addr &local_sap,
    int reuse_addr, int /*flags*/, int /*perms*/, int protocol) const {
  // Same steps as above, but the type of local_sap selects the shared_connect_start that binds
  // every local address.
  if (shared_open(new_association, remote_sap.get_type(), protocol,
                  reuse_addr) == -1 ||
      shared_connect_start(new_association, timeout, local_sap) == -1)
    return -1;
  return finish_connect(new_association, remote_sap, timeout);
}
