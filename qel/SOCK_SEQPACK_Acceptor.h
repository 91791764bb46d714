#ifndef QEL_SOCK_SEQPACK_ACCEPTOR_H
#define QEL_SOCK_SEQPACK_ACCEPTOR_H

#include <sys/socket.h>

#include "qel/SOCK_Acceptor.h"

class QEL_Multihomed_INET_Addr;
class QEL_SOCK_SEQPACK_Association;

// A listening sequenced-packet socket that accepts associations; the twin
// of the stream acceptor, whose rules it follows (see QEL_SOCK_Acceptor),
// plus a local endpoint of several IPv4 addresses.
class QEL_SOCK_SEQPACK_Acceptor : public QEL_SOCK_Acceptor {
public:
  QEL_SOCK_SEQPACK_Acceptor() = default;
  // open() with these arguments; a failure is logged.
  QEL_SOCK_SEQPACK_Acceptor(const QEL_Addr &local_sap, int reuse_addr = 0,
                            int protocol_family = PF_UNSPEC, int backlog = 5,
                            int protocol = 0);
  QEL_SOCK_SEQPACK_Acceptor(const QEL_Addr &local_sap, void *protocolinfo,
                            int g, unsigned long flags, int reuse_addr,
                            int protocol_family = PF_UNSPEC, int backlog = 5,
                            int protocol = 0);
  QEL_SOCK_SEQPACK_Acceptor(const QEL_Multihomed_INET_Addr &local_sap,
                            int reuse_addr = 0, int protocol_family = PF_UNSPEC,
                            int backlog = 5, int protocol = 0);

  int open(const QEL_Addr &local_sap, int reuse_addr = 0,
           int protocol_family = PF_UNSPEC, int backlog = 5, int protocol = 0);
  int open(const QEL_Addr &local_sap, void *protocolinfo, int g,
           unsigned long flags, int reuse_addr, int protocol_family = PF_UNSPEC,
           int backlog = 5, int protocol = 0);
  // An IPv4 endpoint binds all its addresses (primary first) in one bind.
  int open(const QEL_Multihomed_INET_Addr &local_sap, int reuse_addr = 0,
           int protocol_family = PF_UNSPEC, int backlog = 5, int protocol = 0);

  int accept(QEL_SOCK_SEQPACK_Association &new_association,
             QEL_Addr *remote_addr = nullptr,
             const QEL_Time_Value *timeout = nullptr, bool restart = true,
             bool reset_new_handle = false) const;

protected:
  int shared_open(const QEL_Multihomed_INET_Addr &local_sap,
                  int protocol_family, int backlog);
  using QEL_SOCK_Acceptor::shared_open;
};

#endif
