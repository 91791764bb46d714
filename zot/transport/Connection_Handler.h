#ifndef ZOT_CONNECTION_HANDLER_H
#define ZOT_CONNECTION_HANDLER_H

// The protocol-independent half of a connection's event handler. A
// protocol's handler derives from the framework's service handler (what
// the reactor knows) and from this class, which carries the connection's
// transport and its connection event (connecting, then closed) and the
// shared bodies of the reactor upcalls: the protocol handler forwards its
// input, output and close upcalls here, passing itself as the event
// handler.
//
// The event moves from connecting to connected when the protocol handler
// opens, and to closed through close_handler or close_connection_eh,
// whichever comes first; the other one then does nothing.

#include <atomic>
#include <cstddef>

#include "qel/Copy_Disabled.h"
#include "zot/transport/LF_CH_Event.h"

class QEL_Event_Handler;
class QEL_SOCK;
class QEL_Time_Value;
class ZOT_Leader_Follower;
class ZOT_ORB_Core;
class ZOT_Transport;

class ZOT_Connection_Handler : public ZOT_LF_CH_Event,
                               private QEL_Copy_Disabled {
public:
  // The event starts connecting. `orb_core` may be null (no shut-down to
  // watch, no thread-per-connection time-out).
  explicit ZOT_Connection_Handler(ZOT_ORB_Core *orb_core);
  ~ZOT_Connection_Handler() override = default;

  // Closes the connection (the protocol handler calls close_connection_eh
  // with itself).
  virtual int close_connection() = 0;
  virtual int handle_input(int handle) = 0;
  // Opens the connection (the protocol handler's open).
  virtual int open_handler(void *arg) = 0;
  // Marks the connection closed and wakes every thread waiting on it; the
  // cache entry goes too. 0, also when already closed.
  virtual int close_handler(unsigned long flags = 0);
  virtual int set_dscp_codepoint(bool set_network_priority) {
    (void)set_network_priority;
    return 0;
  }
  virtual int set_dscp_codepoint(int tos) {
    (void)tos;
    return 0;
  }
  virtual int release_os_resources() { return 0; }
  virtual int handle_write_ready(const QEL_Time_Value *timeout) {
    (void)timeout;
    return 0;
  }
  // Around every input and output upcall: a non-zero value left in
  // `return_value` by pre_io_hook ends the upcall with it.
  virtual void pre_io_hook(int &return_value) { (void)return_value; }
  virtual void pos_io_hook(int &return_value) { (void)return_value; }

  ZOT_Transport *transport() const { return transport_; }
  // Takes the connection's transport and makes its event handler
  // reference counted, so that the reactor holds it while dispatching.
  void transport(ZOT_Transport *transport);
  ZOT_ORB_Core *orb_core() const { return orb_core_; }

  // A non-blocking connect in progress: the connector sets it together
  // with an extra transport reference, which clearing it drops.
  bool connection_pending() const {
    return connection_pending_.load(std::memory_order_acquire);
  }
  void connection_pending(bool pending);
  bool is_closed() const { return closed_.load(std::memory_order_acquire); }

  // Once the connection is established: drops a pending connect's
  // reference. 0.
  int shared_open();

  // The bodies of the reactor upcalls; `eh` is the protocol handler.
  //
  // Input. When this thread must not process upcalls now, the input is
  // deferred (0; -1 when that fails). Otherwise the transport reads; a
  // failure closes the connection and the upcall returns 0, so that the
  // reactor does not close it a second time. The handle is resumed only
  // after an upcall that returns 0.
  int handle_input_eh(int h, QEL_Event_Handler *eh);
  int handle_input_internal(int h, QEL_Event_Handler *eh);
  // Output: drains the transport's queue without blocking; -1 on failure
  // and once a peer that finished sending has all it asked for
  // (ZOT_Transport::all_answered), with the handle left suspended (the
  // protocol handler then closes).
  int handle_output_eh(int h, QEL_Event_Handler *eh);
  // Closes once, from any thread: the transport stops being connected and
  // fails its queue, the handler leaves the reactor (by the transport's id
  // once the ORB has shut down) and its timers are cancelled, and only
  // then are the waiting calls told, as their callbacks may invoke again.
  // 1, also when already closed.
  int close_connection_eh(QEL_Event_Handler *eh);

  // A connection's own thread: blocking reads until the connection closes
  // or fails (-1) or the ORB shuts down, which is looked at after every
  // read and at least once per thread-per-connection time-out.
  int svc_i();

  // Sets non-zero buffer sizes (a refusal is logged and accepted), then
  // close-on-exec. 0.
  static int set_socket_option(QEL_SOCK &sock, int send_buffer_size,
                               int receive_buffer_size);

protected:
  size_t transport_id() const override;

private:
  // The lane's leader/follower, as handed to the transport; null without.
  ZOT_Leader_Follower *leader_follower() const;
  // Moves the event through the leader/follower (waking its waiters).
  void change_state(int new_state);
  bool orb_has_shutdown() const;
  // The read time-out of a connection's own thread; false for none.
  bool thread_per_connection_timeout(QEL_Time_Value &timeout) const;
  void remove_from_reactor(QEL_Event_Handler *eh);
  // Clears a pending connect, dropping its reference.
  void drop_pending_reference();

  ZOT_ORB_Core *const orb_core_;
  ZOT_Transport *transport_ = nullptr;
  std::atomic<bool> connection_pending_{false};
  // Set by whichever close comes first, from any thread.
  std::atomic<bool> closed_{false};
};

#endif // ZOT_CONNECTION_HANDLER_H
