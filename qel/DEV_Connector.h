#ifndef QEL_DEV_CONNECTOR_H
#define QEL_DEV_CONNECTOR_H

// Opens a device into a QEL_DEV_IO, in the shape of a socket connector.

#include <fcntl.h>

#include "qel/DEV_IO.h"

class QEL_Time_Value;

class QEL_DEV_Connector {
public:
  QEL_DEV_Connector() = default;
  QEL_DEV_Connector(QEL_DEV_IO &new_io, const QEL_DEV_Addr &remote_sap,
                    QEL_Time_Value *timeout = nullptr,
                    const QEL_Addr &local_sap = QEL_Addr::sap_any,
                    int reuse_addr = 0, int flags = O_RDWR, int perms = 0);

  // Opens the device path with the time-out, flags and permissions. 0 or
  // -1.
  int connect(QEL_DEV_IO &new_io, const QEL_DEV_Addr &remote_sap,
              QEL_Time_Value *timeout = nullptr,
              const QEL_Addr &local_sap = QEL_Addr::sap_any, int reuse_addr = 0,
              int flags = O_RDWR, int perms = 0);
};

#endif
