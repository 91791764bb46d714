// An echo server built from the framework's own classes: a QEL_Acceptor
// listens and makes an Echo_Handler, a QEL_Svc_Handler, for each
// connection; a reactor chosen on the command line dispatches their events
// until SIGINT. docs/qel.md ("A TCP server") walks through it.
//
//   qel_echo_server [-r select|tp|epoll] [-t THREADS] [-p PORT]
//
// It listens on 127.0.0.1 (port 0, the default, lets the system choose)
// and prints "listening on 127.0.0.1:PORT" once it accepts connections.
// Try it with `nc 127.0.0.1 PORT`; Ctrl-C stops it. The main, the
// command line and the sending of queued output are Reactor_Server.h's.
#include "qel/Acceptor.h"
#include "qel/Event_Handler.h"
#include "qel/Message_Block.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Stream.h"
#include "qel/Svc_Handler.h"

#include "Reactor_Server.h"

#include <new>

namespace {

// ------------------------------------------------------------ a connection

// One connection's service. The acceptor makes it with new (through the
// constructor that takes a thread manager), accepts the connection into
// peer() and calls open(), which registers it for input with the
// acceptor's reactor. From then on the reactor calls it:
//
//  - handle_input when data has arrived: echo it;
//  - handle_output when the socket takes data again, while output waits
//    in the handler's message queue;
//  - handle_close after one of those returned -1, or when the reactor
//    closes: QEL_Svc_Handler then deletes the handler, whose destructor
//    leaves the reactor and closes the socket.
//
// Nothing here ever waits for the peer: a single-threaded reactor serves
// every other connection in the meantime.
class Echo_Handler : public QEL_Svc_Handler<QEL_SOCK_Stream, QEL_NULL_SYNCH> {
public:
  typedef QEL_Svc_Handler<QEL_SOCK_Stream, QEL_NULL_SYNCH> Base;

  explicit Echo_Handler(QEL_Thread_Manager *threads = nullptr)
      : Base(threads) {}

  int handle_input(int) override {
    char data[8192];
    const ssize_t n = peer().recv(data, sizeof data);
    if (n > 0)
      return echo(data, static_cast<size_t>(n));
    if (n == 0)
      return peer_finished();
    return would_block() ? 0 : -1;
  }

  // Sends what waits in the queue until the socket takes no more.
  int handle_output(int) override {
    const int sent = send_queued(peer(), *msg_queue());
    if (sent != 1)
      return sent;
    // All sent. Returning -1 would close the connection: output events are
    // cancelled instead, once input is asked for again.
    if (peer_finished_)
      return -1;
    if (resume_input() == -1)
      return -1;
    return reactor()->cancel_wakeup(this, WRITE_MASK) == -1 ? -1 : 0;
  }

private:
  // Sends at once what the socket takes, unless older output waits, and
  // queues the rest.
  int echo(const char *data, size_t length) {
    if (msg_queue()->is_empty()) {
      const ssize_t n = peer().send(data, length);
      if (n == -1 && !would_block())
        return -1;
      if (n > 0) {
        data += n;
        length -= static_cast<size_t>(n);
      }
      if (length == 0)
        return 0;
    }
    return queue(data, length);
  }

  // Keeps what the socket did not take and asks for output events. Once
  // the queue is full (it holds its high-water mark, 16 KiB by default)
  // the handler stops reading until it has drained, so a client that sends
  // without reading holds at most that and one read here: its own sends
  // stall instead.
  int queue(const char *data, size_t length) {
    QEL_Message_Block *block = new (std::nothrow) QEL_Message_Block(length);
    if (block == nullptr || block->copy(data, length) == -1 ||
        msg_queue()->enqueue_tail(block) == -1) {
      if (block != nullptr)
        block->release();
      return -1;
    }
    if (reactor()->schedule_wakeup(this, WRITE_MASK) == -1)
      return -1;
    return msg_queue()->is_full() ? hold_input() : 0;
  }

  int hold_input() {
    input_held_ = true;
    return reactor()->cancel_wakeup(this, READ_MASK) == -1 ? -1 : 0;
  }
  int resume_input() {
    if (!input_held_)
      return 0;
    input_held_ = false;
    return reactor()->schedule_wakeup(this, READ_MASK) == -1 ? -1 : 0;
  }

  // The peer will send nothing more: close now, or once what waits for it
  // has gone out.
  int peer_finished() {
    if (msg_queue()->is_empty())
      return -1;
    peer_finished_ = true;
    return hold_input();
  }

  bool input_held_ = false;
  bool peer_finished_ = false;
};

typedef QEL_Acceptor<Echo_Handler, QEL_SOCK_Acceptor> Echo_Acceptor;

} // namespace

int main(int argc, char *argv[]) {
  return run_server<Echo_Acceptor>(argc, argv);
}
