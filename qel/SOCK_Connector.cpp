/*
 * Turns a stream object into a connected stream, with or without a limit on the wait. Both
 * connect() forms run the same sequence: shared_open() supplies a handle, shared_connect_start()
 * binds and sets the blocking mode, the system connect follows, and shared_connect_finish()
 * interprets its result. Between the last two steps errno carries the outcome, so nothing that may
 * change errno can be put between them. A pending connect is finished by complete(), called either
 * from shared_connect_finish() or later by the user.
 */
#include "qel/SOCK_Connector.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>

#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_sys_socket.h"
#include "qel/QEL.h"
#include "qel/SOCK_Stream.h"
#include "qel/Time_Value.h"

namespace {

// Closes the stream without disturbing the errno of the failure.
int close_keeping_errno(QEL_SOCK_Stream &stream) {
  // The guard is declared before close() so that whatever close() does to errno is undone when the
  // function returns.
  QEL_Errno_Guard keep_error;
  stream.close();
  return -1;
}

// Failures worth a log line from a constructor: not a timed connect that
// is merely pending or late.
void log_failure(const QEL_Time_Value *timeout) {
  // Without a time-out these errno values are logged as well: an ETIMEDOUT from a blocking connect
  // is a real failure, not an expected outcome of a timed one.
  if (timeout != nullptr &&
      (errno == EWOULDBLOCK || errno == ETIME || errno == ETIMEDOUT))
    return;
  QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK_Connector::QEL_SOCK_Connector");
}

} // namespace

QEL_SOCK_Connector::QEL_SOCK_Connector(QEL_SOCK_Stream &new_stream,
                                       const QEL_Addr &remote_sap,
                                       const QEL_Time_Value *timeout,
                                       const QEL_Addr &local_sap,
                                       int reuse_addr, int flags, int perms,
                                       int protocol) {
  if (connect(new_stream, remote_sap, timeout, local_sap, reuse_addr, flags,
              perms, protocol) == -1)
    log_failure(timeout);
}

QEL_SOCK_Connector::QEL_SOCK_Connector(
    QEL_SOCK_Stream &new_stream, const QEL_Addr &remote_sap,
    const QEL_QoS_Params &qos_params, const QEL_Time_Value *timeout,
    const QEL_Addr &local_sap, void *protocolinfo, int g, unsigned long flags,
    int reuse_addr, int perms) {
  if (connect(new_stream, remote_sap, qos_params, timeout, local_sap,
              protocolinfo, g, flags, reuse_addr, perms) == -1)
    log_failure(timeout);
}

int QEL_SOCK_Connector::shared_open(QEL_SOCK_Stream &new_stream,
                                    int protocol_family, int protocol,
                                    int reuse_addr) const {
  // A stream that already holds a handle is used as it is, so the family, protocol and reuse_addr
  // arguments have no effect on it. This lets a caller set options on the socket before
  // connecting.
  if (new_stream.get_handle() != -1)
    return 0;
  return new_stream.open(SOCK_STREAM, protocol_family, protocol, reuse_addr);
}

int QEL_SOCK_Connector::shared_open(QEL_SOCK_Stream &new_stream,
                                    int protocol_family, int protocol,
                                    void *protocolinfo, int g,
                                    unsigned long flags, int reuse_addr) const {
  if (new_stream.get_handle() != -1)
    return 0;
  return new_stream.open(SOCK_STREAM, protocol_family, protocol, protocolinfo,
                         g, flags, reuse_addr);
}

// Prepares the open stream for the system connect. The bind must precede the connect, which would
// otherwise choose the local address itself.
int QEL_SOCK_Connector::shared_connect_start(QEL_SOCK_Stream &new_stream,
                                             const QEL_Time_Value *timeout,
                                             const QEL_Addr &local_sap) const {
  if (local_sap != QEL_Addr::sap_any &&
      ::bind(new_stream.get_handle(),
             static_cast<const sockaddr *>(local_sap.get_addr()),
             static_cast<socklen_t>(local_sap.get_size())) == -1)
    return close_keeping_errno(new_stream);
  // The mode must change before the connect call: only on a non-blocking socket does connect()
  // return at once with EINPROGRESS, which shared_connect_finish() needs in order to apply the
  // time-out.
  if (timeout != nullptr && new_stream.enable(O_NONBLOCK) == -1)
    return -1;
  return 0;
}

// Takes the result of the system connect, with errno still as that call left it, and sorts it into
// three cases: still pending, connected, or failed. For example, -1 with EINPROGRESS and a
// two-second time-out goes to complete(), while -1 with ECONNREFUSED falls through to the close at
// the end.
int QEL_SOCK_Connector::shared_connect_finish(QEL_SOCK_Stream &new_stream,
                                              const QEL_Time_Value *timeout,
                                              int result) const {
  if (result == -1 && timeout != nullptr &&
      (errno == EINPROGRESS || errno == EWOULDBLOCK)) {
    // A zero time-out is handled before complete() is tried, because complete() closes the stream
    // when its wait fails and a polling caller still needs the handle.
    if (*timeout == QEL_Time_Value::zero) {
      // A poll: the caller finishes the connect with complete().
      errno = EWOULDBLOCK;
      return -1;
    }
    // The null address means that the peer's name is not asked for; the caller of connect()
    // already supplied it.
    if (complete(new_stream, nullptr, timeout) != -1)
      return 0;
  } else if (result != -1 || errno == EISCONN) {
    if (new_stream.disable(O_NONBLOCK) == -1)
      return close_keeping_errno(new_stream);
    return 0;
  }
  if (errno != EWOULDBLOCK && errno != ETIMEDOUT)
    close_keeping_errno(new_stream);
  return -1;
}

int QEL_SOCK_Connector::connect(QEL_SOCK_Stream &new_stream,
                                const QEL_Addr &remote_sap,
                                const QEL_Time_Value *timeout,
                                const QEL_Addr &local_sap, int reuse_addr,
                                int /*flags*/, int /*perms*/,
                                int protocol) const {
  if (shared_open(new_stream, remote_sap.get_type(), protocol, reuse_addr) ==
      -1)
    return -1;
  if (shared_connect_start(new_stream, timeout, local_sap) == -1)
    return -1;
  // The result goes straight to shared_connect_finish(), since a call in between could overwrite
  // the errno it reads.
  const int result =
      ::connect(new_stream.get_handle(),
                static_cast<const sockaddr *>(remote_sap.get_addr()),
                static_cast<socklen_t>(remote_sap.get_size()));
  return shared_connect_finish(new_stream, timeout, result);
}

int QEL_SOCK_Connector::connect(QEL_SOCK_Stream &new_stream,
                                const QEL_Addr &remote_sap,
                                const QEL_QoS_Params &qos_params,
                                const QEL_Time_Value *timeout,
                                const QEL_Addr &local_sap, void *protocolinfo,
                                int g, unsigned long flags, int reuse_addr,
                                int /*perms*/) const {
  if (shared_open(new_stream, remote_sap.get_type(), 0, protocolinfo, g, flags,
                  reuse_addr) == -1)
    return -1;
  if (shared_connect_start(new_stream, timeout, local_sap) == -1)
    return -1;
  const int result =
      QEL_OS::connect(new_stream.get_handle(),
                      static_cast<const sockaddr *>(remote_sap.get_addr()),
                      remote_sap.get_size(), qos_params);
  return shared_connect_finish(new_stream, timeout, result);
}

// Waits for the pending connect to be decided, then optionally asks for the peer's address. Each
// failure that it reports closes the stream, so a caller cannot call it again on the same handle
// to wait longer.
int QEL_SOCK_Connector::complete(QEL_SOCK_Stream &new_stream,
                                 QEL_Addr *remote_sap,
                                 const QEL_Time_Value *timeout) const {
  if (QEL::handle_timed_complete(new_stream.get_handle(), timeout) == -1)
    return close_keeping_errno(new_stream);
  if (remote_sap != nullptr) {
    // The length is both input and output for getpeername(): it goes in as the room in the
    // caller's address object, which must therefore already be large enough for the peer's family.
    socklen_t len = static_cast<socklen_t>(remote_sap->get_size());
    if (::getpeername(new_stream.get_handle(),
                      static_cast<sockaddr *>(remote_sap->get_addr()),
                      &len) == -1)
      return close_keeping_errno(new_stream);
  }
  new_stream.disable(O_NONBLOCK);
  return 0;
}
