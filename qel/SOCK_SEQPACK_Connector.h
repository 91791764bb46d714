#ifndef QEL_SOCK_SEQPACK_CONNECTOR_H
#define QEL_SOCK_SEQPACK_CONNECTOR_H

#include "qel/SOCK_Connector.h"

class QEL_Multihomed_INET_Addr;
class QEL_SOCK_SEQPACK_Association;

// Makes sequenced-packet associations; the twin of the stream connector,
// whose rules it follows (see QEL_SOCK_Connector) except where the end of a
// connect differs: a connect that finds the association connected already
// fails with EISCONN, leaving it open and blocking.
class QEL_SOCK_SEQPACK_Connector : public QEL_SOCK_Connector {
public:
  QEL_SOCK_SEQPACK_Connector() = default;
  // connect() with these arguments; a failure other than a pending or
  // expired timed connect is logged.
  QEL_SOCK_SEQPACK_Connector(QEL_SOCK_SEQPACK_Association &new_association,
                             const QEL_Addr &remote_sap,
                             const QEL_Time_Value *timeout = nullptr,
                             const QEL_Addr &local_sap = QEL_Addr::sap_any,
                             int reuse_addr = 0, int flags = 0, int perms = 0,
                             int protocol = 0);
  QEL_SOCK_SEQPACK_Connector(QEL_SOCK_SEQPACK_Association &new_association,
                             const QEL_Addr &remote_sap,
                             const QEL_Time_Value *timeout,
                             const QEL_Multihomed_INET_Addr &local_sap,
                             int reuse_addr = 0, int flags = 0, int perms = 0,
                             int protocol = 0);

  int connect(QEL_SOCK_SEQPACK_Association &new_association,
              const QEL_Addr &remote_sap,
              const QEL_Time_Value *timeout = nullptr,
              const QEL_Addr &local_sap = QEL_Addr::sap_any, int reuse_addr = 0,
              int flags = 0, int perms = 0, int protocol = 0) const;
  // Binds all the local endpoint's addresses in one bind first (unless it
  // is sap_any).
  int connect(QEL_SOCK_SEQPACK_Association &new_association,
              const QEL_Addr &remote_sap, const QEL_Time_Value *timeout,
              const QEL_Multihomed_INET_Addr &local_sap, int reuse_addr = 0,
              int flags = 0, int perms = 0, int protocol = 0) const;

protected:
  int shared_open(QEL_SOCK_SEQPACK_Association &new_association,
                  int protocol_family, int protocol, int reuse_addr) const;
  int shared_open(QEL_SOCK_SEQPACK_Association &new_association,
                  int protocol_family, int protocol, void *protocolinfo, int g,
                  unsigned long flags, int reuse_addr) const;
  int shared_connect_start(QEL_SOCK_SEQPACK_Association &new_association,
                           const QEL_Time_Value *timeout,
                           const QEL_Multihomed_INET_Addr &local_sap) const;
  using QEL_SOCK_Connector::shared_connect_start;
  int shared_connect_finish(QEL_SOCK_SEQPACK_Association &new_association,
                            const QEL_Time_Value *timeout, int result) const;

private:
  // connect() on the open association, then the end of the connect.
  int finish_connect(QEL_SOCK_SEQPACK_Association &new_association,
                     const QEL_Addr &remote_sap,
                     const QEL_Time_Value *timeout) const;
};

#endif
