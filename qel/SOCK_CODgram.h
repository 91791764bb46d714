#ifndef QEL_SOCK_CODGRAM_H
#define QEL_SOCK_CODGRAM_H

#include <sys/socket.h>

#include "qel/Addr.h"
#include "qel/SOCK_IO.h"

// A datagram socket connected to one peer, bound and/or connected at open.
class QEL_SOCK_CODgram : public QEL_SOCK_IO {
public:
  QEL_SOCK_CODgram() = default;
  QEL_SOCK_CODgram(const QEL_Addr &remote,
                   const QEL_Addr &local = QEL_Addr::sap_any,
                   int protocol_family = AF_INET, int protocol = 0,
                   int reuse_addr = 0);

  // 0, or -1 (EAFNOSUPPORT, without a socket, for mismatched families).
  int open(const QEL_Addr &remote, const QEL_Addr &local = QEL_Addr::sap_any,
           int protocol_family = AF_INET, int protocol = 0, int reuse_addr = 0);
};

#endif
