/*
 * Opens a datagram socket whose own address and peer are fixed at open, each of them optional.
 * open() settles one address family, creates the socket, then binds and connects as the addresses
 * allow; a failure after creation closes the handle and keeps its errno. The constructor takes the
 * same path but can only log a failure.
 */
#include "qel/SOCK_CODgram.h"

#include <cerrno>

#include <netinet/in.h>

#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/SOCK_Acceptor.h"

namespace {

int close_keeping_errno(QEL_SOCK &sock) {
  QEL_Errno_Guard keep_error;
  sock.close();
  return -1;
}

// The family both addresses agree on, or -1 with EAFNOSUPPORT.
int choose_family(const QEL_Addr &remote, const QEL_Addr &local,
                  int protocol_family) {
  const bool any_remote = remote == QEL_Addr::sap_any;
  const bool any_local = local == QEL_Addr::sap_any;
  if (any_remote)
    return any_local ? protocol_family : local.get_type();
  if (any_local || local.get_type() == remote.get_type())
    return remote.get_type();
  errno = EAFNOSUPPORT;
  return -1;
}

int bind_to(int handle, const QEL_Addr &addr) {
  return ::bind(handle, static_cast<sockaddr *>(addr.get_addr()),
                static_cast<socklen_t>(addr.get_size()));
}

} // namespace

QEL_SOCK_CODgram::QEL_SOCK_CODgram(const QEL_Addr &remote,
                                   const QEL_Addr &local, int protocol_family,
                                   int protocol, int reuse_addr) {
  if (open(remote, local, protocol_family, protocol, reuse_addr) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK_CODgram");
}

int QEL_SOCK_CODgram::open(const QEL_Addr &remote, const QEL_Addr &local,
                           int protocol_family, int protocol, int reuse_addr) {
  const int family = choose_family(remote, local, protocol_family);
  if (family == -1 ||
      QEL_SOCK::open(SOCK_DGRAM, family, protocol, reuse_addr) == -1)
    return -1;
  const bool any_remote = remote == QEL_Addr::sap_any;
  const bool any_local = local == QEL_Addr::sap_any;
  int result = 0;
  // With neither address given, an AF_INET socket gets its local port from bind_port(), and a
  // socket of another family stays unbound; no connect is made.
  if (any_remote && any_local) {
    if (family == AF_INET)
      result = QEL::bind_port(get_handle(), INADDR_ANY, family);
  } else {
    if (!any_local)
      result = bind_to(get_handle(), local);
    // The bind has to come first, because connect() gives an unbound socket a local address of its
    // own. A failed bind skips the connect, so errno is still the bind's.
    if (result == 0 && !any_remote)
      result =
          ::connect(get_handle(), static_cast<sockaddr *>(remote.get_addr()),
                    static_cast<socklen_t>(remote.get_size()));
  }
  return result == -1 ? close_keeping_errno(*this) : 0;
}
