/*
 * Opens or creates a file and leaves its path and handle in a QEL_FILE_IO. An explicit address
 * goes through a timed open, while sap_any goes through mkstemp, which uses none of the time-out,
 * flags and permissions. The local address and the reuse flag are ignored.
 */
#include "qel/FILE_Connector.h"

#include <cerrno>
#include <cstdlib>

#include "qel/Handle_Ops.h"
#include "qel/Log_Macros.h"

QEL_FILE_Connector::QEL_FILE_Connector(QEL_FILE_IO &new_io,
                                       const QEL_Addr &remote_sap,
                                       QEL_Time_Value *timeout,
                                       const QEL_Addr &local_sap,
                                       int reuse_addr, int flags, int perms) {
  if (connect(new_io, remote_sap, timeout, local_sap, reuse_addr, flags,
              perms) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_FILE_Connector::QEL_FILE_Connector");
}

int QEL_FILE_Connector::connect(QEL_FILE_IO &new_io, const QEL_Addr &remote_sap,
                                QEL_Time_Value *timeout, const QEL_Addr &, int,
                                int flags, int perms) {
  if (remote_sap != QEL_Addr::sap_any) {
    if (new_io.addr_.set(remote_sap) == -1)
      return -1;
    const int handle =
        QEL::handle_timed_open(timeout, new_io.addr_.get_path_name(), flags,
                               static_cast<mode_t>(perms));
    // Stored before the check, so a failed open leaves the handle at -1.
    new_io.set_handle(handle);
    return handle == -1 ? -1 : 0;
  }
  // A writable array, since mkstemp overwrites the X's with the name it chose.
  char name[] = "qel-file-XXXXXX";
  const int handle = ::mkstemp(name);
  if (handle == -1)
    return -1;
  new_io.addr_.set(name);
  new_io.set_handle(handle);
  return 0;
}
