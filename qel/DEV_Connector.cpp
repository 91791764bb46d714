/*
 * Opens a device path through the timed open and stores the resulting handle and the address in
 * the caller's QEL_DEV_IO.
 */
#include "qel/DEV_Connector.h"

#include "qel/Handle_Ops.h"
#include "qel/Log_Macros.h"

QEL_DEV_Connector::QEL_DEV_Connector(QEL_DEV_IO &new_io,
                                     const QEL_DEV_Addr &remote_sap,
                                     QEL_Time_Value *timeout,
                                     const QEL_Addr &local_sap, int reuse_addr,
                                     int flags, int perms) {
  // A constructor returns no result, so a caller detects failure by the -1 left as new_io's
  // handle.
  if (connect(new_io, remote_sap, timeout, local_sap, reuse_addr, flags,
              perms) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_DEV_Connector::QEL_DEV_Connector");
}

int QEL_DEV_Connector::connect(QEL_DEV_IO &new_io,
                               const QEL_DEV_Addr &remote_sap,
                               QEL_Time_Value *timeout, const QEL_Addr &, int,
                               int flags, int perms) {
  const int handle = QEL::handle_timed_open(timeout, remote_sap.get_path_name(),
                                            flags, static_cast<mode_t>(perms));
  // Handle and address are stored on failure too, so new_io then holds -1 beside the path that was
  // tried.
  new_io.set_handle(handle);
  new_io.addr_ = remote_sap;
  return handle == -1 ? -1 : 0;
}
