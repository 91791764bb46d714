#ifndef QEL_LSOCK_CONNECTOR_H
#define QEL_LSOCK_CONNECTOR_H

#include "qel/SOCK_Connector.h"

class QEL_LSOCK_Stream;
class QEL_UNIX_Addr;

// Makes UNIX-domain stream connections; holds no state.
class QEL_LSOCK_Connector : public QEL_SOCK_Connector {
public:
  QEL_LSOCK_Connector() = default;
  // connect() with these arguments; a failure is logged as the stream
  // connector logs it.
  QEL_LSOCK_Connector(QEL_LSOCK_Stream &new_stream,
                      const QEL_UNIX_Addr &remote_sap,
                      const QEL_Time_Value *timeout = nullptr,
                      const QEL_Addr &local_sap = QEL_Addr::sap_any,
                      int reuse_addr = 0, int flags = 0, int perms = 0);

  // As QEL_SOCK_Connector::connect (protocol 0), then both copies of the
  // stream's handle are the connected one.
  int connect(QEL_LSOCK_Stream &new_stream, const QEL_UNIX_Addr &remote_sap,
              const QEL_Time_Value *timeout = nullptr,
              const QEL_Addr &local_sap = QEL_Addr::sap_any, int reuse_addr = 0,
              int flags = 0, int perms = 0) const;
  using QEL_SOCK_Connector::connect;
};

#endif
