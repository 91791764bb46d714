/*
 * Opens a connected datagram socket through the base class and gives the descriptor-passing base
 * the same handle.
 */
#include "qel/LSOCK_CODgram.h"

#include "qel/Log_Macros.h"

QEL_LSOCK_CODgram::QEL_LSOCK_CODgram(const QEL_Addr &remote,
                                     const QEL_Addr &local, int protocol_family,
                                     int protocol) {
  if (open(remote, local, protocol_family, protocol) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_LSOCK_CODgram");
}

int QEL_LSOCK_CODgram::open(const QEL_Addr &remote, const QEL_Addr &local,
                            int protocol_family, int protocol) {
  if (QEL_SOCK_CODgram::open(remote, local, protocol_family, protocol, 0) == -1)
    return -1;
  // Without this, send_handle and recv_handle would use the earlier handle, -1 at first.
  QEL_LSOCK::set_handle(get_handle());
  return 0;
}
