#ifndef QEL_TEST_SUPPORT_SOCKET_CONNECTION_HANDLER_H
#define QEL_TEST_SUPPORT_SOCKET_CONNECTION_HANDLER_H

// A protocol's connection handler over one end of a socket pair, made the
// way a protocol makes one (the reactor's handler and the connection
// handler in one object, which makes and owns its transport), until the
// IIOP handler exists:
//
// - Socket_Connection_Handler forwards its reactor upcalls to the
//   connection handler's bodies, resumes its handle itself, and counts its
//   input upcalls and closings; it lives on the heap and dies with its
//   last reference;
// - Handler_Transport reads the socket (waiting up to the given time-out,
//   ETIME when it passes; the end of the stream is a failed read, as a
//   protocol transport reports it) and records every request and reply
//   the input path dispatches (Recording_Messaging) instead of processing
//   it. Writing fails: nothing is sent.

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include "qel/Event_Handler.h"
#include "support/Input_Transport.h"
#include "zot/transport/Connection_Handler.h"
#include "zot/transport/Transport.h"

namespace qel_test {

class Handler_Transport : public Input_Transport {
public:
  Handler_Transport(ZOT_Connection_Handler &ch, QEL_Event_Handler &eh,
                    int handle, ZOT_ORB_Core *core, const Parts &parts)
      : Input_Transport(nullptr, parts, core), ch_(ch), handle_(handle) {
    handler = &eh;
  }

  ssize_t recv(char *buffer, size_t length,
               const QEL_Time_Value *timeout) override {
    if (timeout != nullptr) {
      pollfd p{handle_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(timeout->msec()));
      if (ready == 0) {
        errno = ETIME;
        return -1;
      }
    }
    const ssize_t n = ::recv(handle_, buffer, length, 0);
    if (n == 0)
      errno = ECONNRESET;
    if (n == -1 && (errno == EAGAIN || errno == EINTR))
      return 0;
    return n > 0 ? n : -1;
  }
  // Through the connection handler, as a protocol transport closes.
  int close_connection() override { return ZOT_Transport::close_connection(); }
  ZOT_Connection_Handler *connection_handler_i() override { return &ch_; }

private:
  ZOT_Connection_Handler &ch_;
  int handle_;
};

class Socket_Connection_Handler : public QEL_Event_Handler,
                                  public ZOT_Connection_Handler {
public:
  // `handle` stays the caller's. Count 1, for the caller.
  Socket_Connection_Handler(int handle, ZOT_ORB_Core *core,
                            const ZOT_Transport::Parts &parts)
      : ZOT_Connection_Handler(core), handle_(handle) {
    transport(new Handler_Transport(*this, *this, handle, core, parts));
  }
  ~Socket_Connection_Handler() override { delete transport(); }

  Handler_Transport &socket_transport() {
    return *static_cast<Handler_Transport *>(transport());
  }

  int get_handle() const override { return handle_; }
  // After the socket was closed under it.
  void set_handle(int handle) override { handle_ = handle; }
  int resume_handler() override { return 1; } // the upcall resumes it
  int handle_input(int h) override {
    ++reactor_inputs;
    return handle_input_eh(h, this);
  }
  int handle_output(int h) override {
    const int result = handle_output_eh(h, this);
    if (result == -1)
      close_connection();
    return 0;
  }
  int handle_close(int, unsigned long) override {
    close_connection_eh(this);
    return 0;
  }
  int close_connection() override {
    ++closings;
    return close_connection_eh(this);
  }
  // Connected: the event is a success.
  int open_handler(void *) override {
    if (ZOT_Leader_Follower *lf = transport()->parts().leader_follower)
      state_changed(LFS_SUCCESS, *lf);
    return 0;
  }

  std::atomic<int> closings{0};
  // Input upcalls the reactor made.
  std::atomic<int> reactor_inputs{0};

private:
  int handle_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_SOCKET_CONNECTION_HANDLER_H
