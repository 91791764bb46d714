/*
 * Connects to an acceptor on this host and attaches to the shared pool it names. connect() turns
 * away remote addresses, opens a loopback TCP connection, swaps strategies, reads the length and
 * text of the pool file name, and opens that pool once expected_pool_name() accepts it. The steps
 * must keep this order, as the peer's bytes carry no tags to tell them apart.
 */
#include "qel/MEM_Connector.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Handle_Ops.h"
#include "qel/Log_Macros.h"
#include "qel/QEL.h"
#include "qel/SOCK_Stream.h"

// The result of connect() is not passed on; a caller that needs it default-constructs and calls
// connect() itself.
QEL_MEM_Connector::QEL_MEM_Connector(QEL_MEM_Stream &new_stream,
                                     const QEL_INET_Addr &remote_sap,
                                     const QEL_Time_Value *timeout,
                                     const QEL_Addr &local_sap, int reuse_addr,
                                     int flags, int perms)
    : QEL_MEM_Connector() {
  connect(new_stream, remote_sap, timeout, local_sap, reuse_addr, flags, perms);
}

// The name must start as an acceptor on `port` makes it, and end in the
// unique part alone: letters and digits, no separator, nothing to climb.
bool QEL_MEM_Connector::expected_pool_name(const char *name,
                                           uint16_t port) const {
  char start[NAME_BUFFER + 64];
  const int used = pool_.name_start(port, start, sizeof start);
  if (used == -1)
    return false;
  const size_t len = static_cast<size_t>(used);
  // A name shorter than the start already differs at its terminator, so name[len] is read only
  // within the string. With prefix "/tmp/q" and port 5000 the start is "/tmp/q_5000_" (12
  // characters): "/tmp/q_5000_aB3" passes, while the bare start and "/tmp/q_5000_a/b" fail.
  if (std::strncmp(name, start, len) != 0 || name[len] == '\0' ||
      std::strstr(name, "..") != nullptr)
    return false;
  for (const char *p = name + len; *p != '\0'; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p)))
      return false;
  return true;
}

int QEL_MEM_Connector::connect(QEL_MEM_Stream &new_stream,
                               const QEL_INET_Addr &remote_sap,
                               const QEL_Time_Value *timeout,
                               const QEL_Addr &local_sap, int reuse_addr,
                               int flags, int perms) {
  if (!address_.same_host(remote_sap)) {
    // Dotted addresses: a name lookup could wait on the network.
    char remote[INET_ADDRSTRLEN] = "<?>";
    char local[INET_ADDRSTRLEN] = "<?>";
    remote_sap.get_host_addr(remote, sizeof remote);
    address_.get_remote_addr().get_host_addr(local, sizeof local);
    QELIB_LOG(LM_ERROR,
              "(%P|%t) MEM_Connector can't connect to %C:%d which is not a "
              "local endpoint (local address is %C:%d)\n",
              remote, static_cast<int>(remote_sap.get_port_number()), local,
              static_cast<int>(address_.get_port_number()));
    return -1;
  }
  // Only the port comes from the caller; the connection goes to the loopback address even when
  // `remote_sap` gives the external one.
  address_.set(remote_sap.get_port_number());
  QEL_SOCK_Stream stream;
  if (QEL_SOCK_Connector::connect(stream, address_.get_local_addr(), timeout,
                                  local_sap, reuse_addr, flags, perms) == -1) {
    QELIB_LOG(LM_DEBUG, "%p\n", "QEL_MEM_Connector::connect");
    return -1;
  }
  const int handle = stream.get_handle();
  // The stream holds the handle from here on, also when a later step returns -1, so closing it is
  // left to the caller.
  new_stream.set_handle(handle);
  // The handshake reads below expect to wait for their bytes; `timeout` covers the TCP connection
  // alone.
  QEL::clr_flags(handle, O_NONBLOCK);

  int16_t strategy = 0;
  if (QEL::recv(handle, &strategy, sizeof strategy) !=
      static_cast<ssize_t>(sizeof strategy)) {
    QELIB_LOG(LM_DEBUG,
              "QEL_MEM_Connector::connect error receiving strategy\n");
    return -1;
  }
  // The acceptor's value is read to keep the exchange in step, then replaced: the answer is
  // Reactive whatever was offered.
  strategy = QEL_MEM_IO::Reactive;
  if (QEL::send(handle, &strategy, sizeof strategy) !=
      static_cast<ssize_t>(sizeof strategy)) {
    QELIB_LOG(LM_DEBUG, "QEL_MEM_Connector::connect error sending strategy\n");
    return -1;
  }
  int16_t name_len = 0;
  if (QEL::recv(handle, &name_len, sizeof name_len) !=
      static_cast<ssize_t>(sizeof name_len)) {
    QELIB_LOG(
        LM_DEBUG,
        "QEL_MEM_Connector::connect error receiving shm filename length\n");
    return -1;
  }
  char name[NAME_BUFFER];
  // 4095 is the longest length taken, which leaves a byte for the terminator. A negative one would
  // turn huge when cast to size_t.
  if (name_len < 0 || name_len >= NAME_BUFFER) {
    errno = EINVAL;
    return -1;
  }
  const ssize_t got = QEL::recv_n(handle, name, static_cast<size_t>(name_len));
  if (got != name_len) {
    QELIB_LOG(LM_DEBUG,
              "QEL_MEM_Connector::connect error receiving shm filename.\n");
    return -1;
  }
  name[got] = '\0';
  if (!expected_pool_name(name, remote_sap.get_port_number())) {
    QELIB_LOG(LM_ERROR, "(%P|%t) MEM_Connector refuses pool file %C\n", name);
    errno = EACCES;
    return -1;
  }
  // Not the pool's owner: a failed open must leave the acceptor's file in place.
  return new_stream.init(name, QEL_MEM_IO::Reactive, &pool_.malloc_options(),
                         false);
}
