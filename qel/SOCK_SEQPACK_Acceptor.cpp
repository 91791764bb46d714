/*
 * Opens listening SOCK_SEQPACKET sockets. Each open() settles a family, creates the socket and
 * leaves bind and listen to a shared_open, chosen by the static type of the local address. The
 * constructors forward to open() and can only log a failure. Accepting is left to the stream
 * acceptor's code.
 */
#include "qel/SOCK_SEQPACK_Acceptor.h"

#include <cerrno>
#include <new>
#include <sys/socket.h>

#include "qel/Log_Macros.h"
#include "qel/Multihomed_INET_Addr.h"
#include "qel/OS_Errno.h"
#include "qel/SOCK_SEQPACK_Association.h"

namespace {

// The stream acceptor's rule: the address's family, or for sap_any the
// given one (AF_INET when that is 0).
int family_of(const QEL_Addr &local_sap, int protocol_family) {
  // A real address wins over the argument; only sap_any lets the argument decide. With sap_any,
  // AF_INET6 stays AF_INET6 and PF_UNSPEC becomes AF_INET.
  if (local_sap != QEL_Addr::sap_any)
    return local_sap.get_type();
  return protocol_family == PF_UNSPEC ? AF_INET : protocol_family;
}

} // namespace

QEL_SOCK_SEQPACK_Acceptor::QEL_SOCK_SEQPACK_Acceptor(const QEL_Addr &local_sap,
                                                     int reuse_addr,
                                                     int protocol_family,
                                                     int backlog,
                                                     int protocol) {
  if (open(local_sap, reuse_addr, protocol_family, backlog, protocol) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK_SEQPACK_Acceptor");
}

QEL_SOCK_SEQPACK_Acceptor::QEL_SOCK_SEQPACK_Acceptor(
    const QEL_Addr &local_sap, void *protocolinfo, int g, unsigned long flags,
    int reuse_addr, int protocol_family, int backlog, int protocol) {
  if (open(local_sap, protocolinfo, g, flags, reuse_addr, protocol_family,
           backlog, protocol) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK_SEQPACK_Acceptor");
}

QEL_SOCK_SEQPACK_Acceptor::QEL_SOCK_SEQPACK_Acceptor(
    const QEL_Multihomed_INET_Addr &local_sap, int reuse_addr,
    int protocol_family, int backlog, int protocol) {
  if (open(local_sap, reuse_addr, protocol_family, backlog, protocol) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK_SEQPACK_Acceptor");
}

int QEL_SOCK_SEQPACK_Acceptor::open(const QEL_Addr &local_sap, int reuse_addr,
                                    int protocol_family, int backlog,
                                    int protocol) {
  const int family = family_of(local_sap, protocol_family);
  if (QEL_SOCK::open(SOCK_SEQPACKET, family, protocol, reuse_addr) == -1)
    return -1;
  // The address is a plain QEL_Addr here, so this selects the inherited shared_open that the class
  // brings in with its using declaration.
  return shared_open(local_sap, family, backlog);
}

int QEL_SOCK_SEQPACK_Acceptor::open(const QEL_Addr &local_sap,
                                    void *protocolinfo, int g,
                                    unsigned long flags, int reuse_addr,
                                    int protocol_family, int backlog,
                                    int protocol) {
  // A family the caller names wins over the address's own type, the reverse of family_of; the
  // address is consulted only for PF_UNSPEC.
  if (protocol_family == PF_UNSPEC)
    protocol_family = local_sap.get_type();
  if (QEL_SOCK::open(SOCK_SEQPACKET, protocol_family, protocol, protocolinfo, g,
                     flags, reuse_addr) == -1)
    return -1;
  return shared_open(local_sap, protocol_family, backlog);
}

int QEL_SOCK_SEQPACK_Acceptor::open(const QEL_Multihomed_INET_Addr &local_sap,
                                    int reuse_addr, int protocol_family,
                                    int backlog, int protocol) {
  const int family = family_of(local_sap, protocol_family);
  if (QEL_SOCK::open(SOCK_SEQPACKET, family, protocol, reuse_addr) == -1)
    return -1;
  // The multihomed type selects the overload below, which can bind several addresses at once.
  return shared_open(local_sap, family, backlog);
}

// Binds and listens on the socket that open() has just created. Both steps report through
// `result`, so that either failure reaches the one cleanup at the end, which closes the socket.
int QEL_SOCK_SEQPACK_Acceptor::shared_open(
    const QEL_Multihomed_INET_Addr &local_sap, int protocol_family,
    int backlog) {
  int result = 0;
  if (protocol_family == AF_INET) {
    // The primary address is not among the secondary ones, hence the extra one. Two secondary
    // addresses give three entries.
    const size_t count = local_sap.get_num_secondary_addresses() + 1;
    // The nothrow form gives null instead of an exception, so that lack of memory is reported
    // through errno like the other failures.
    sockaddr_in *const addrs = new (std::nothrow) sockaddr_in[count]();
    if (addrs == nullptr) {
      errno = ENOMEM;
      result = -1;
    } else {
      local_sap.get_addresses(addrs, count);
      // The byte length tells bind how many addresses follow: three entries of 16 bytes make 48.
      result = ::bind(get_handle(), reinterpret_cast<sockaddr *>(addrs),
                      static_cast<socklen_t>(count * sizeof(sockaddr_in)));
      delete[] addrs;
    }
  } else {
    // For other families only the primary address is bound; secondary addresses are not looked at.
    result = ::bind(get_handle(),
                    static_cast<const sockaddr *>(local_sap.get_addr()),
                    static_cast<socklen_t>(local_sap.get_size()));
  }
  if (result != -1)
    result = ::listen(get_handle(), backlog);
  if (result == -1) {
    // Keeps the error of bind, listen or the allocation while close() runs.
    const QEL_Errno_Guard keep;
    close();
    return -1;
  }
  return 0;
}

int QEL_SOCK_SEQPACK_Acceptor::accept(
    QEL_SOCK_SEQPACK_Association &new_association, QEL_Addr *remote_addr,
    const QEL_Time_Value *timeout, bool restart, bool reset_new_handle) const {
  // An association is a QEL_SOCK_Stream, so the inherited accept can fill it in directly.
  return QEL_SOCK_Acceptor::accept(new_association, remote_addr, timeout,
                                   restart, reset_new_handle);
}
