/*
 * Passes each call on to QEL_SPIPE_Acceptor, filling in the arguments that callers of this class
 * cannot choose.
 */
#include "qel/UPIPE_Acceptor.h"

#include "qel/Log_Macros.h"
#include "qel/SPIPE_Stream.h"

QEL_UPIPE_Acceptor::QEL_UPIPE_Acceptor(const QEL_SPIPE_Addr &local_sap,
                                       int reuse_addr) {
  // A constructor cannot return the -1, so the log is where the failure shows.
  if (open(local_sap, reuse_addr) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_UPIPE_Acceptor");
}

int QEL_UPIPE_Acceptor::open(const QEL_SPIPE_Addr &local_sap, int reuse_addr) {
  return QEL_SPIPE_Acceptor::open(local_sap, reuse_addr, 0644, nullptr, 0);
}

// The stream parameter has no name because it is never touched; the local pipe stands in for it
// and ends with the call.
int QEL_UPIPE_Acceptor::accept(QEL_UPIPE_Stream &, QEL_SPIPE_Addr *remote_addr,
                               QEL_Time_Value *timeout, bool restart,
                               bool reset_new_handle) {
  // The rendezvous pipe that would carry the peer's stream.
  QEL_SPIPE_Stream rendezvous;
  return QEL_SPIPE_Acceptor::accept(rendezvous, remote_addr, timeout, restart,
                                    reset_new_handle);
}

int QEL_UPIPE_Acceptor::close() {
  return QEL_SPIPE_Acceptor::close();
}
