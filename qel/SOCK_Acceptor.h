#ifndef QEL_SOCK_ACCEPTOR_H
#define QEL_SOCK_ACCEPTOR_H

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

#include "qel/SOCK.h"

class QEL_Accept_QoS_Params;
class QEL_Addr;
class QEL_SOCK_Stream;
class QEL_Time_Value;

// A listening stream socket that accepts connections into streams.
class QEL_SOCK_Acceptor : public QEL_SOCK {
public:
  QEL_SOCK_Acceptor() = default;
  // open() with these arguments; a failure is logged.
  QEL_SOCK_Acceptor(const QEL_Addr &local_sap, int reuse_addr = 0,
                    int protocol_family = PF_UNSPEC, int backlog = 5,
                    int protocol = 0);
  QEL_SOCK_Acceptor(const QEL_Addr &local_sap, void *protocolinfo, int g,
                    unsigned long flags, int reuse_addr,
                    int protocol_family = PF_UNSPEC, int backlog = 5,
                    int protocol = 0);

  // Binds and listens. The family is the address's, or for sap_any
  // `protocol_family` (AF_INET when 0). sap_any or port 0 lets the system
  // choose a free port. On failure the socket is closed, errno kept.
  int open(const QEL_Addr &local_sap, int reuse_addr = 0,
           int protocol_family = PF_UNSPEC, int backlog = 5, int protocol = 0);
  // The quality-of-service form: the family is `protocol_family`, or the
  // address's when that is 0; the extra arguments are ignored.
  int open(const QEL_Addr &local_sap, void *protocolinfo, int g,
           unsigned long flags, int reuse_addr, int protocol_family = PF_UNSPEC,
           int backlog = 5, int protocol = 0);

  // Accepts one connection into `new_stream`, filling `remote_addr` (size
  // and type) when given. With a time-out the wait fails with ETIMEDOUT
  // (EAGAIN for a zero one); a listener that was blocking is blocking
  // again afterwards, and so is the new stream. Without a time-out,
  // `restart` repeats an accept interrupted by a signal.
  // `reset_new_handle` has no effect. 0, or -1 with errno.
  int accept(QEL_SOCK_Stream &new_stream, QEL_Addr *remote_addr = nullptr,
             const QEL_Time_Value *timeout = nullptr, bool restart = true,
             bool reset_new_handle = false) const;
  // The same through the quality-of-service accept; only the remote
  // address's size is updated.
  int accept(QEL_SOCK_Stream &new_stream,
             const QEL_Accept_QoS_Params &qos_params,
             QEL_Addr *remote_addr = nullptr,
             const QEL_Time_Value *timeout = nullptr, bool restart = true,
             bool reset_new_handle = false) const;

  int close() { return QEL_SOCK::close(); }

protected:
  int shared_open(const QEL_Addr &local_sap, int protocol_family, int backlog);
  // Waits for a connection when there is a time-out and then makes the
  // listener non-blocking, noting in `in_blocking_mode` that it was not.
  int shared_accept_start(const QEL_Time_Value *timeout, bool restart,
                          int &in_blocking_mode) const;
  // Puts the listener and the new handle back into blocking mode when the
  // start changed it (errno kept); -1 when there is no new handle.
  int shared_accept_finish(QEL_SOCK_Stream new_stream, int in_blocking_mode,
                           bool reset_new_handle) const;
};

namespace QEL {
// Binds `handle` to `ip_addr` (host byte order) with port 0, so that the
// system chooses a free port; `address_family` is not used. bind's result.
int bind_port(int handle, uint32_t ip_addr = INADDR_ANY,
              int address_family = AF_UNSPEC);
} // namespace QEL

#endif
