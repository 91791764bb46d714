#ifndef ZOT_IIOP_CONNECTION_HANDLER_H
#define ZOT_IIOP_CONNECTION_HANDLER_H

// The reactor's handler of one IIOP connection, client or server side, and
// the owner of its transport: it configures the socket when the
// connection opens (buffer sizes, TCP_NODELAY always, keep-alive,
// don't-route, hop limit, non-blocking where the wait strategy or the
// server role needs it), refuses a connection to itself, forwards input
// and output to the protocol-independent half, lingers or resets on close,
// sets the type-of-service byte, and takes a client's listen points for
// bidirectional GIOP (only under the BiDir policy BOTH).

//
// Reference counted once its transport is bound: the last reference
// deletes the handler, its transport, and closes the socket.

#include "qel/SOCK_Stream.h"
#include "qel/Svc_Handler.h"
#include "qel/Synch_Traits.h"
#include "zot/transport/Connection_Handler.h"
#include "zot/standard/IIOP.h"

class QEL_Thread_Manager;
class ZOT_IIOP_Transport;

class ZOT_IIOP_Connection_Handler
    : public QEL_Svc_Handler<QEL_SOCK_Stream, QEL_NULL_SYNCH>,
      public ZOT_Connection_Handler {
public:
  typedef QEL_Svc_Handler<QEL_SOCK_Stream, QEL_NULL_SYNCH> svc_handler_type;

  // With the ORB core's thread manager, no reactor, and a new transport
  // (none, with errno ENOMEM, when it cannot be made).
  explicit ZOT_IIOP_Connection_Handler(ZOT_ORB_Core *orb_core);
  // For the framework's own creation steps: no ORB core, no transport.
  explicit ZOT_IIOP_Connection_Handler(QEL_Thread_Manager *thr_mgr = nullptr);
  ~ZOT_IIOP_Connection_Handler() override;

  // Configures a freshly connected or accepted socket and completes the
  // connection: 0, or -1 (the caller closes the handler).
  int open(void *arg) override;
  int open_handler(void *arg) override { return open(arg); }
  // Closes through the connection-handler half (flags 1: during set-up).
  int close(unsigned long flags = 0) override;

  int handle_input(int handle) override;
  int handle_output(int handle) override;
  // A connect that timed out: closed, and its event left in LFS_TIMEOUT.
  int handle_timeout(const QEL_Time_Value &current_time,
                     const void *act = nullptr) override;
  // Only logs: closing goes through close_connection.
  int handle_close(int handle, unsigned long close_mask) override;
  // The transport resumes the handle itself.
  int resume_handler() override { return 1; }

  // Applies "-ORBLingerTimeout" (its low 16 bits), then closes.
  int close_connection() override;
  // Makes the next close reset the connection.
  void abort();
  int release_os_resources() override;
  int handle_write_ready(const QEL_Time_Value *timeout) override;

  // The type-of-service byte for a DSCP code point (code << 2). 0.
  int set_dscp_codepoint(int code) override;
  // Network priority from the ORB's protocols hooks, when it has any. 0.
  int set_dscp_codepoint(bool set_network_priority) override;
  // Sets IP_TOS unless it already holds `tos` (no system call then); a
  // refusal is logged. 0.
  int set_tos(int tos);
  int dscp_codepoint() const { return dscp_codepoint_; }

  // Re-caches the connection, idle, under the client's first listen point
  // (bidirectional), when the ORB honours listen points (only under the
  // BiDir policy BOTH): 0; also 0, changing nothing, when they are not
  // honoured; -1 for an empty list or when re-caching fails.
  int process_listen_point_list(IIOP::ListenPointList &listen_list);
  // Caches an accepted connection, idle and purgable, under its peer's
  // address (dotted, without a reverse lookup, under
  // "-ORBNoServerSideNameLookups" or "-ORBDottedDecimalAddresses"): the
  // cache's result; 0 when the transport has no cache.
  int add_transport_to_cache();

  ZOT_IIOP_Transport *iiop_transport() const;

private:
  // Sets SO_LINGER on, for `seconds`; a refusal is logged.
  void linger(int seconds);
  // The socket options of open(); -1 fails the connection.
  int set_socket_options();

  int dscp_codepoint_ = 0;
};

#endif // ZOT_IIOP_CONNECTION_HANDLER_H
