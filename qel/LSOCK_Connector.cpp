/*
 * Connects a stream through the base connector, then brings the stream's second handle copy into
 * line with the first.
 */
#include "qel/LSOCK_Connector.h"

#include "qel/LSOCK_Stream.h"
#include "qel/UNIX_Addr.h"

QEL_LSOCK_Connector::QEL_LSOCK_Connector(QEL_LSOCK_Stream &new_stream,
                                         const QEL_UNIX_Addr &remote_sap,
                                         const QEL_Time_Value *timeout,
                                         const QEL_Addr &local_sap,
                                         int reuse_addr, int flags, int perms)
    : QEL_SOCK_Connector(new_stream, remote_sap, timeout, local_sap, reuse_addr,
                         flags, perms) {
  // Not a no-op: get_handle reads the QEL_SOCK_Stream copy, while set_handle writes that and the
  // QEL_LSOCK copy.
  new_stream.set_handle(new_stream.get_handle());
}

int QEL_LSOCK_Connector::connect(QEL_LSOCK_Stream &new_stream,
                                 const QEL_UNIX_Addr &remote_sap,
                                 const QEL_Time_Value *timeout,
                                 const QEL_Addr &local_sap, int reuse_addr,
                                 int flags, int perms) const {
  const int result = QEL_SOCK_Connector::connect(
      new_stream, remote_sap, timeout, local_sap, reuse_addr, flags, perms, 0);
  // Runs on failure too, so the copies agree whatever handle the base connect left.
  new_stream.set_handle(new_stream.get_handle());
  return result;
}
