/*
 * Opens a datagram socket through the base class and shares its handle with the descriptor-passing
 * base.
 */
#include "qel/LSOCK_Dgram.h"

#include "qel/Log_Macros.h"

QEL_LSOCK_Dgram::QEL_LSOCK_Dgram(const QEL_Addr &local, int protocol_family,
                                 int protocol) {
  if (open(local, protocol_family, protocol) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_LSOCK_Dgram");
}

int QEL_LSOCK_Dgram::open(const QEL_Addr &local, int protocol_family,
                          int protocol) {
  if (QEL_SOCK_Dgram::open(local, protocol_family, protocol, 0) == -1)
    return -1;
  // Reached only after success; a failed open leaves this copy unchanged.
  QEL_LSOCK::set_handle(get_handle());
  return 0;
}
