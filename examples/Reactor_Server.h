#ifndef QEL_EXAMPLES_REACTOR_SERVER_H
#define QEL_EXAMPLES_REACTOR_SERVER_H

// What the examples' TCP servers on a reactor share: the output that
// waits in a handler's queue, the command line, the reactor it names, and
// a main that listens on 127.0.0.1, runs the event loop in the threads
// asked for until SIGINT and stops. A server of your own may copy this file
// with Stop_On_Interrupt.h: the install has neither.
//
//   server [-r select|tp|epoll] [-t THREADS] [-p PORT]
//
// Port 0, the default, lets the system choose; the server prints
// "listening on 127.0.0.1:PORT" once it accepts connections.

#include "qel/Dev_Poll_Reactor.h"
#include "qel/Get_Opt.h"
#include "qel/INET_Addr.h"
#include "qel/Message_Block.h"
#include "qel/Reactor.h"
#include "qel/Select_Reactor.h"
#include "qel/TP_Reactor.h"
#include "qel/Task.h"
#include "qel/Time_Value.h"

#include "Stop_On_Interrupt.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>

// ------------------------------------------------------------ output

// Whether a non-blocking call failed only because it would have waited.
inline bool would_block() {
  return errno == EWOULDBLOCK || errno == EAGAIN;
}

// Sends what waits in `queue` until the socket takes no more: 1 once all
// has gone, 0 when the socket is full (the next output event goes on), -1
// on a failure. Only the queue's owner takes blocks out of it, so the head
// stays put between a look at it and its removal.
template <class STREAM, class QUEUE>
int send_queued(STREAM &peer, QUEUE &queue) {
  QEL_Message_Block *block = nullptr;
  while (!queue.is_empty()) {
    queue.peek_dequeue_head(block);
    const ssize_t n = peer.send(block->rd_ptr(), block->length());
    if (n == -1)
      return would_block() ? 0 : -1;
    block->rd_ptr(static_cast<size_t>(n));
    if (block->length() > 0)
      return 0; // the socket is full: the next output event goes on
    queue.dequeue_head(block);
    block->release();
  }
  return 1;
}

// ------------------------------------------------------------ stopping

// What each thread of the event loop runs. The signal interrupts the wait
// of the thread it reaches; the tick bounds how long the others (and a
// thread it reaches just before its wait) take to see the flag.
inline void run_event_loop(QEL_Reactor &reactor,
                           const Stop_On_Interrupt &stop) {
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

struct Server_Options {
  std::string reactor = "select";
  int threads = 1;
  unsigned short port = 0;
};

inline bool parse(int argc, char *argv[], Server_Options &options) {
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
inline QEL_Reactor_Impl *make_reactor(const std::string &name) {
  if (name == "select")
    return new QEL_Select_Reactor;
  if (name == "tp")
    return new QEL_TP_Reactor;
  if (name == "epoll")
    return new QEL_Dev_Poll_Reactor;
  return nullptr;
}

// ------------------------------------------------------------ main

// The whole server: ACCEPTOR (a QEL_Acceptor) makes a handler for each
// connection. 0 once SIGINT stopped it, 1 when it could not start, 2 for
// a wrong command line.
template <class ACCEPTOR> int run_server(int argc, char *argv[]) {
  Server_Options options;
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
  ACCEPTOR acceptor;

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

#endif // QEL_EXAMPLES_REACTOR_SERVER_H
