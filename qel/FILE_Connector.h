#ifndef QEL_FILE_CONNECTOR_H
#define QEL_FILE_CONNECTOR_H

// Opens a file into a QEL_FILE_IO, in the shape of a socket connector.

#include <fcntl.h>

#include "qel/FILE_IO.h"

class QEL_Time_Value;

class QEL_FILE_Connector {
public:
  QEL_FILE_Connector() = default;
  QEL_FILE_Connector(QEL_FILE_IO &new_io, const QEL_Addr &remote_sap,
                     QEL_Time_Value *timeout = nullptr,
                     const QEL_Addr &local_sap = QEL_Addr::sap_any,
                     int reuse_addr = 0, int flags = O_RDWR | O_CREAT,
                     int perms = 0644);

  // Opens the path of `remote_sap` (a QEL_FILE_Addr) with the time-out,
  // flags and permissions. QEL_Addr::sap_any instead creates a unique
  // private file "qel-file-XXXXXX" in the current directory. 0 or -1.
  int connect(QEL_FILE_IO &new_io, const QEL_Addr &remote_sap,
              QEL_Time_Value *timeout = nullptr,
              const QEL_Addr &local_sap = QEL_Addr::sap_any, int reuse_addr = 0,
              int flags = O_RDWR | O_CREAT, int perms = 0644);
};

#endif
