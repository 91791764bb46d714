/*
 * Gives the acceptor interface on a platform without this kind of accept: opening records the
 * address and then fails, and accepting fails at once. As no handle is ever stored here, closing
 * finds nothing to close.
 */
#include "qel/SPIPE_Acceptor.h"

#include <cerrno>

#include "qel/Log_Macros.h"

QEL_SPIPE_Acceptor::QEL_SPIPE_Acceptor(const QEL_SPIPE_Addr &local_sap,
                                       int reuse_addr, mode_t perms,
                                       void *security, int pipe_mode) {
  if (open(local_sap, reuse_addr, perms, security, pipe_mode) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SPIPE_Acceptor");
}

int QEL_SPIPE_Acceptor::open(const QEL_SPIPE_Addr &local_sap, int, mode_t,
                             void *, int) {
  // Stored despite the failure, so get_local_addr() still reports the address asked for.
  local_addr_ = local_sap;
  set_handle(-1);
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_SPIPE_Acceptor::accept(QEL_SPIPE_Stream &, QEL_SPIPE_Addr *,
                               QEL_Time_Value *, bool, bool) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_SPIPE_Acceptor::close() {
  return QEL_SPIPE::close();
}

int QEL_SPIPE_Acceptor::remove() {
  close();
  return 0;
}
