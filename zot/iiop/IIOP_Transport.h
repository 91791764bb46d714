#ifndef ZOT_IIOP_TRANSPORT_H
#define ZOT_IIOP_TRANSPORT_H

// The IIOP transport: moves a connection's bytes over the TCP socket of its
// IIOP connection handler, hands finished GIOP messages to the common send
// path, and reads the listen points of bidirectional GIOP.
//
// Timed sends and reads wait for readiness, then make one call with
// MSG_DONTWAIT: the socket's own blocking mode, shared with any thread
// blocked reading it, is never switched. A peer that closed its end makes
// a send fail with EPIPE, never raise SIGPIPE.

#include "zot/standard/IIOP.h"
#include "zot/transport/Transport.h"

class ZOT_Acceptor;
class ZOT_IIOP_Connection_Handler;
class ZOT_Operation_Details;
class ZOT_Stub;

class ZOT_IIOP_Transport : public ZOT_Transport {
public:
  // Tag 0, a 512-byte input buffer, and the parts the ORB core gives.
  ZOT_IIOP_Transport(ZOT_IIOP_Connection_Handler *handler,
                     ZOT_ORB_Core *orb_core);
  ~ZOT_IIOP_Transport() override;

  // What a transport of `orb_core` takes from it (all absent for null).
  static Parts parts_of(ZOT_ORB_Core *orb_core);

  // The bytes written (replacing `bytes_transferred`), or 0 / -1 as the
  // socket reports (ETIME when `timeout` passed first).
  ssize_t send(iovec *iov, int iovcnt, size_t &bytes_transferred,
               const QEL_Time_Value *timeout) override;
  // A vector wholly in `allocator`'s file goes out from the file with the
  // system's sendfile, stopping at the first short write (bytes sent: the
  // total); any other vector goes through `send`. The socket's blocking
  // mode is switched for a timed write (sendfile takes no MSG_DONTWAIT);
  // a closed peer still gives EPIPE, not SIGPIPE.
  ssize_t sendfile(ZOT_MMAP_Allocator *allocator, iovec *iov, int iovcnt,
                   size_t &bytes_transferred,
                   ZOT::Transport::Drain_Constraints const &dc) override;
  // The bytes read; 0 when nothing can be read without blocking; -1 on
  // failure (ETIME, not logged, when `timeout` passed first) or when the
  // peer closed, which also sets the closed-on-read flag (cleared by every
  // later read).
  ssize_t recv(char *buffer, size_t length,
               const QEL_Time_Value *timeout) override;
  int shut_down_socket() override;

  QEL_Event_Handler *event_handler_i() override;
  ZOT_Connection_Handler *connection_handler_i() override;

  // Sends a request built in `stream`: 0, or -1. The first-request flag
  // is cleared only once it went.
  int send_request(ZOT_Stub *stub, ZOT_ORB_Core *orb_core,
                   ZOT_OutputCDR &stream, ZOT_Message_Semantics semantics,
                   QEL_Time_Value *max_wait_time) override;
  // Completes the GIOP header and sends: 1, or -1.
  int send_message(ZOT_OutputCDR &stream, ZOT_Stub *stub,
                   ZOT_ServerRequest *request, ZOT_Message_Semantics semantics,
                   QEL_Time_Value *max_wait_time) override;

  // Appends one listen point per endpoint of an IIOP acceptor: the host it
  // publishes and the port. 1, or -1 for another kind of acceptor or a
  // host that cannot be had (the points appended so far stay).
  int get_listen_point(IIOP::ListenPointList &listen_point_list,
                       ZOT_Acceptor *acceptor);

  // Puts the listen points of this ORB's IIOP acceptors (its lane's
  // registry, in acceptor and endpoint order) into the request's service
  // context 5; adds nothing when there are none or one cannot be had.
  void set_bidir_context_info(ZOT_Operation_Details &details) override;

  // Reads a received listen-point list (either byte order) and hands it to
  // the connection handler: its result, or -1 when the list cannot be read.
  // Read only on an accepted connection still undecided (flag -1) of an
  // ORB under the BiDir policy; anywhere else it is ignored (0, logged at
  // debug level).
  int tear_listen_point_list(ZOT_InputCDR &in) override;
  // When this ORB is under the BiDir policy BOTH.
  bool takes_listen_points() const override;

  ZOT_IIOP_Connection_Handler *handler() const { return handler_; }

private:
  int handle() const;

  ZOT_IIOP_Connection_Handler *const handler_;
};

#endif // ZOT_IIOP_TRANSPORT_H
