#ifndef QEL_SOCK_CONNECTOR_H
#define QEL_SOCK_CONNECTOR_H

#include "qel/Addr.h"

class QEL_QoS_Params;
class QEL_SOCK_Stream;
class QEL_Time_Value;

// Makes stream connections; holds no state.
//
// connect(): opens the stream unless it already holds a handle, binds it to
// `local_sap` unless that is sap_any, and connects. Without a time-out the
// connect blocks. With one the stream is non-blocking during the connect: a
// zero time-out that cannot finish at once gives -1 with EWOULDBLOCK and
// leaves the stream open and non-blocking, for complete(); any other
// time-out waits through complete(). A connected stream is blocking. On
// failure with EWOULDBLOCK or ETIMEDOUT the stream stays open; any other
// error closes it. Clean-up keeps the errno of the failure.
class QEL_SOCK_Connector {
public:
  QEL_SOCK_Connector() = default;
  // connect() with these arguments; a failure other than a pending or
  // expired timed connect is logged.
  QEL_SOCK_Connector(QEL_SOCK_Stream &new_stream, const QEL_Addr &remote_sap,
                     const QEL_Time_Value *timeout = nullptr,
                     const QEL_Addr &local_sap = QEL_Addr::sap_any,
                     int reuse_addr = 0, int flags = 0, int perms = 0,
                     int protocol = 0);
  QEL_SOCK_Connector(QEL_SOCK_Stream &new_stream, const QEL_Addr &remote_sap,
                     const QEL_QoS_Params &qos_params,
                     const QEL_Time_Value *timeout = nullptr,
                     const QEL_Addr &local_sap = QEL_Addr::sap_any,
                     void *protocolinfo = nullptr, int g = 0,
                     unsigned long flags = 0, int reuse_addr = 0,
                     int perms = 0);

  // `flags` and `perms` are not used.
  int connect(QEL_SOCK_Stream &new_stream, const QEL_Addr &remote_sap,
              const QEL_Time_Value *timeout = nullptr,
              const QEL_Addr &local_sap = QEL_Addr::sap_any, int reuse_addr = 0,
              int flags = 0, int perms = 0, int protocol = 0) const;
  // The quality-of-service form (protocol 0); the extra arguments are
  // ignored.
  int connect(QEL_SOCK_Stream &new_stream, const QEL_Addr &remote_sap,
              const QEL_QoS_Params &qos_params,
              const QEL_Time_Value *timeout = nullptr,
              const QEL_Addr &local_sap = QEL_Addr::sap_any,
              void *protocolinfo = nullptr, int g = 0, unsigned long flags = 0,
              int reuse_addr = 0, int perms = 0) const;

  // Finishes a connect left pending: waits (null: without limit; ETIME on
  // expiry, the connect's error when it failed), fills `remote_sap`'s
  // buffer when given, and makes the stream blocking. On failure the
  // stream is closed, errno kept.
  int complete(QEL_SOCK_Stream &new_stream, QEL_Addr *remote_sap = nullptr,
               const QEL_Time_Value *timeout = nullptr) const;

protected:
  int shared_open(QEL_SOCK_Stream &new_stream, int protocol_family,
                  int protocol, int reuse_addr) const;
  int shared_open(QEL_SOCK_Stream &new_stream, int protocol_family,
                  int protocol, void *protocolinfo, int g, unsigned long flags,
                  int reuse_addr) const;
  int shared_connect_start(QEL_SOCK_Stream &new_stream,
                           const QEL_Time_Value *timeout,
                           const QEL_Addr &local_sap) const;
  int shared_connect_finish(QEL_SOCK_Stream &new_stream,
                            const QEL_Time_Value *timeout, int result) const;
};

#endif
