/*
 * Connects a stream by opening the remote path, with the time-out applied by the open itself. The
 * resulting handle and the address are then handed to the caller's stream, which is updated on
 * failure too, its handle then being -1.
 */
#include "qel/SPIPE_Connector.h"

#include <cerrno>

#include "qel/Handle_Ops.h"
#include "qel/Log_Macros.h"
#include "qel/SPIPE_Stream.h"

QEL_SPIPE_Connector::QEL_SPIPE_Connector(
    QEL_SPIPE_Stream &new_stream, const QEL_SPIPE_Addr &remote_sap,
    QEL_Time_Value *timeout, const QEL_Addr &local_sap, int reuse_addr,
    int flags, mode_t perms, void *security, int pipe_mode) {
  // A constructor returns nothing, so callers check the stream's handle or errno. Running out of
  // time is an expected outcome of a timed connect and stays unlogged.
  if (connect(new_stream, remote_sap, timeout, local_sap, reuse_addr, flags,
              perms, security, pipe_mode) == -1 &&
      timeout != nullptr && errno != ETIME && errno != EWOULDBLOCK)
    QELIB_LOG(LM_ERROR, "address %s, %p\n", remote_sap.get_path_name(),
              "QEL_SPIPE_Connector");
}

int QEL_SPIPE_Connector::connect(QEL_SPIPE_Stream &new_stream,
                                 const QEL_SPIPE_Addr &remote_sap,
                                 QEL_Time_Value *timeout, const QEL_Addr &, int,
                                 int flags, mode_t perms, void *security,
                                 int) const {
  const int handle = QEL::handle_timed_open(timeout, remote_sap.get_path_name(),
                                            flags & ~O_CREAT, perms, security);
  new_stream.set_handle(handle);
  new_stream.set_remote_addr(remote_sap);
  return handle == -1 ? -1 : 0;
}
