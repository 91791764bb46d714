// An echo server built from the framework's own classes: a QEL_Acceptor
// listens and makes an Echo_Handler, a QEL_Svc_Handler, for each
// connection; a reactor chosen on the command line dispatches their events
// until SIGINT. docs/qel.md ("A TCP server") walks through it.
//
//   qel_echo_server [-r select|tp|epoll] [-t THREADS] [-p PORT]
//
// It listens on 127.0.0.1 (port 0, the default, lets the system choose)
// and prints "listening on 127.0.0.1:PORT" once it accepts connections.
// Try it with `nc 127.0.0.1 PORT`; Ctrl-C stops it.
#include "qel/Acceptor.h"
#include "qel/Dev_Poll_Reactor.h"
#include "qel/Event_Handler.h"
#include "qel/Get_Opt.h"
#include "qel/INET_Addr.h"
#include "qel/Message_Block.h"
#include "qel/Reactor.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Stream.h"
#include "qel/Select_Reactor.h"
#include "qel/Svc_Handler.h"
#include "qel/TP_Reactor.h"
#include "qel/Task.h"
#include "qel/Time_Value.h"

#include "Stop_On_Interrupt.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>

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
    QEL_Message_Block *block = nullptr;
    while (!msg_queue()->is_empty()) {
      msg_queue()->peek_dequeue_head(block);
      const ssize_t n = peer().send(block->rd_ptr(), block->length());
      if (n == -1)
        return would_block() ? 0 : -1;
      block->rd_ptr(static_cast<size_t>(n));
      if (block->length() > 0)
        return 0; // the socket is full: the next output event goes on
      msg_queue()->dequeue_head(block);
      block->release();
    }
    // All sent. Returning -1 would close the connection: output events are
    // cancelled instead, once input is asked for again.
    if (peer_finished_)
      return -1;
    if (resume_input() == -1)
      return -1;
    return reactor()->cancel_wakeup(this, WRITE_MASK) == -1 ? -1 : 0;
  }

private:
  static bool would_block() { return errno == EWOULDBLOCK || errno == EAGAIN; }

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

// ------------------------------------------------------------ stopping

// What each thread of the event loop runs. The signal interrupts the wait
// of the thread it reaches; the tick bounds how long the others (and a
// thread it reaches just before its wait) take to see the flag.
void run_event_loop(QEL_Reactor &reactor, const Stop_On_Interrupt &stop) {
  while (!stop.requested()) {
    QEL_Time_Value tick(0, 100000);
    if (reactor.handle_events(tick) == -1 && errno != EINTR)
      break; // ESHUTDOWN: another thread has stopped the reactor
  }
  reactor.deactivate(1); // the other threads leave their waits at once
}

// The loop's other threads, for the thread-pool and epoll reactors.
class Loop_Threads : public QEL_Task_Base {
public:
  Loop_Threads(QEL_Reactor &reactor, const Stop_On_Interrupt &stop)
      : reactor_(reactor), stop_(stop) {}
  int svc() override {
    run_event_loop(reactor_, stop_);
    return 0;
  }

private:
  QEL_Reactor &reactor_;
  const Stop_On_Interrupt &stop_;
};

// ------------------------------------------------------------ options

struct Options {
  std::string reactor = "select";
  int threads = 1;
  unsigned short port = 0;
};

bool parse(int argc, char *argv[], Options &options) {
  QEL_Get_Opt get_opt(argc, argv, "r:t:p:");
  for (int c; (c = get_opt()) != -1;) {
    switch (c) {
    case 'r':
      options.reactor = get_opt.opt_arg();
      break;
    case 't':
      options.threads = std::atoi(get_opt.opt_arg());
      break;
    case 'p':
      options.port = static_cast<unsigned short>(std::atoi(get_opt.opt_arg()));
      break;
    default:
      return false;
    }
  }
  // The select reactor runs its loop in the thread that made it only.
  return options.threads >= 1 &&
         (options.threads == 1 || options.reactor != "select");
}

// The reactor implementation named on the command line; null for another
// name.
QEL_Reactor_Impl *make_reactor(const std::string &name) {
  if (name == "select")
    return new QEL_Select_Reactor;
  if (name == "tp")
    return new QEL_TP_Reactor;
  if (name == "epoll")
    return new QEL_Dev_Poll_Reactor;
  return nullptr;
}

} // namespace

int main(int argc, char *argv[]) {
  Options options;
  QEL_Reactor_Impl *implementation = nullptr;
  if (!parse(argc, argv, options) ||
      (implementation = make_reactor(options.reactor)) == nullptr) {
    std::fprintf(stderr,
                 "usage: %s [-r select|tp|epoll] [-t THREADS] "
                 "[-p PORT]\n(the select reactor runs in one thread)\n",
                 argv[0]);
    return 2;
  }
  QEL_Reactor reactor(implementation, true); // owns the implementation
  Stop_On_Interrupt stop;
  Echo_Acceptor acceptor;

  // O_NONBLOCK: accepted connections are non-blocking, so that a send
  // takes what fits and never waits.
  const QEL_INET_Addr local(options.port, "127.0.0.1");
  QEL_INET_Addr bound;
  if (acceptor.open(local, &reactor, O_NONBLOCK) == -1 ||
      acceptor.acceptor().get_local_addr(bound) == -1) {
    std::perror("listen");
    return 1;
  }
  if (reactor.register_handler(SIGINT, &stop) == -1) {
    std::perror("SIGINT");
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", bound.get_port_number());
  std::fflush(stdout);

  Loop_Threads others(reactor, stop);
  if (options.threads > 1 &&
      others.activate(THR_NEW_LWP | THR_JOINABLE, options.threads - 1) == -1) {
    std::perror("threads");
    reactor.deactivate(1);
  }
  run_event_loop(reactor, stop);
  others.wait();

  // Before the stop handler and the acceptor go: a signal registration
  // left in place would have the reactor call handle_close on the
  // destroyed handler when it closes. The handlers of the connections
  // still open get handle_close when the reactor closes (its destructor)
  // and delete themselves.
  reactor.remove_handler(SIGINT, nullptr);
  acceptor.close();
  std::printf("stopped\n");
  return stop.requested() ? 0 : 1;
}
