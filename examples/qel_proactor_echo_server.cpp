// An echo server on the proactor: a QEL_Asynch_Accept takes the
// connections and each one gets a Session, a QEL_Service_Handler that
// reads and writes through the proactor. docs/qel.md ("Accepting
// connections") walks through it.
//
//   qel_proactor_echo_server [-t THREADS] [-p PORT]
//
// It listens on 127.0.0.1 (port 0, the default, lets the system choose)
// and prints "listening on 127.0.0.1:PORT" once it accepts connections;
// THREADS (2 by default) run the proactor's event loop. Ctrl-C stops it.
#include "qel/Asynch_IO.h"
#include "qel/Condition_Thread_Mutex.h"
#include "qel/Get_Opt.h"
#include "qel/Guard_T.h"
#include "qel/INET_Addr.h"
#include "qel/Message_Block.h"
#include "qel/Proactor.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/Service_Handler.h"
#include "qel/Task.h"
#include "qel/Thread_Mutex.h"
#include "qel/Time_Value.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class Server;

// ------------------------------------------------------------ a connection

// One connection: reads, writes back what it read, reads again. With one
// operation at a time it never has a read and a write waiting on the
// descriptor together (glibc's AIO would hold the write back behind the
// read), and nothing is pending when it deletes itself.
class Session : public QEL_Service_Handler {
public:
  explicit Session(Server &server) : server_(server) {}
  ~Session() override;

  // The server calls it with the accepted connection, which is now ours.
  void open(int handle, QEL_Message_Block &) override;

  void handle_read_stream(const QEL_Asynch_Read_Stream::Result &r) override {
    // An error, or the peer closed (0 bytes): the session ends.
    if (!r.success() || r.bytes_transferred() == 0 || write() == -1)
      delete this;
  }
  void handle_write_stream(const QEL_Asynch_Write_Stream::Result &r) override {
    if (!r.success())
      delete this;
    else if ((data_.length() > 0 ? write() : read()) == -1) // the rest, if any
      delete this;
  }

  // Ends the waiting read or write (closing the descriptor would not):
  // the session then ends in its callback.
  void shut_down() { ::shutdown(handle_, SHUT_RDWR); }

private:
  int read() {
    data_.reset();
    return reader_.read(data_, data_.space());
  }
  int write() { return writer_.write(data_, data_.length()); }

  Server &server_;
  int handle_ = -1;
  QEL_Asynch_Read_Stream reader_;
  QEL_Asynch_Write_Stream writer_;
  QEL_Message_Block data_{8192};
};

// ------------------------------------------------------------ accepting

// Owns the listening socket (through its QEL_Asynch_Accept) and the
// sessions still running, so that it can end them when it stops.
class Server : public QEL_Handler {
public:
  // `listener`: a bound, listening socket, ours from here on.
  int open(int listener) {
    if (acceptor_.open(*this, listener) == -1)
      return -1;
    return post_accept();
  }

  void handle_accept(const QEL_Asynch_Accept::Result &r) override {
    if (r.success()) {
      Session *session = new Session(*this);
      session->open(r.accept_handle(), r.message_block());
    } else if (r.error() == ECANCELED) {
      return; // stopping
    } else if (out_of_descriptors(r.error())) {
      // The connection is still waiting to be accepted: trying again now
      // would fail again at once, over and over. Later, then.
      accept_later();
      return;
    }
    accept_next(); // the next connection (this one may have failed alone)
  }
  void handle_time_out(const QEL_Time_Value &, const void *) override {
    accept_next();
  }

  void joined(Session *session) {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    sessions_.insert(session);
    if (stopping_) // accepted just before stop()
      session->shut_down();
  }
  void left(Session *session) {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    sessions_.erase(session);
    if (sessions_.empty())
      all_left_.broadcast();
  }

  // Accepts no more and ends every session; returns once they have gone.
  void stop() {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    stopping_ = true;
    acceptor_.cancel(); // the waiting accept completes with ECANCELED
    QEL_Proactor::instance()->cancel_timer(*this);
    for (Session *session : sessions_)
      session->shut_down();
    while (!sessions_.empty())
      all_left_.wait();
  }

private:
  static bool out_of_descriptors(unsigned long error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS ||
           error == ENOMEM;
  }

  // Asks for the next connection: now, or after a pause when it cannot be
  // asked for now.
  void accept_next() {
    if (post_accept() == -1)
      accept_later();
  }
  void accept_later() {
    QEL_Proactor::instance()->schedule_timer(*this, nullptr,
                                             QEL_Time_Value(0, 100000));
  }

  int post_accept() {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (stopping_)
      return 0;
    // The block must hold 32 bytes beyond what is read with the accept
    // (nothing here): room for two addresses.
    address_room_.reset();
    return acceptor_.accept(address_room_, 0);
  }

  QEL_Asynch_Accept acceptor_;
  QEL_Message_Block address_room_{64};
  QEL_Thread_Mutex lock_;
  QEL_Condition_Thread_Mutex all_left_{lock_};
  std::set<Session *> sessions_;
  bool stopping_ = false;
};

Session::~Session() {
  server_.left(this);
  ::close(handle_);
}

void Session::open(int handle, QEL_Message_Block &) {
  handle_ = handle; // blocking, as the proactor's reads and writes need
  server_.joined(this);
  if (reader_.open(*this, handle_) == -1 ||
      writer_.open(*this, handle_) == -1 || read() == -1)
    delete this;
}

// ------------------------------------------------------------ running

// The threads that run the proactor's event loop.
class Loop_Threads : public QEL_Task_Base {
public:
  int svc() override {
    QEL_Proactor::instance()->proactor_run_event_loop();
    return 0;
  }
};

} // namespace

int main(int argc, char *argv[]) {
  int threads = 2;
  unsigned short port = 0;
  QEL_Get_Opt get_opt(argc, argv, "t:p:");
  for (int c; (c = get_opt()) != -1;) {
    if (c == 't')
      threads = std::atoi(get_opt.opt_arg());
    else if (c == 'p')
      port = static_cast<unsigned short>(std::atoi(get_opt.opt_arg()));
    else
      threads = 0;
  }
  if (threads < 1) {
    std::fprintf(stderr, "usage: %s [-t THREADS] [-p PORT]\n", argv[0]);
    return 2;
  }

  // First, before any thread starts (threads inherit the mask): the
  // default proactor's completions arrive as real-time signals, which
  // every thread must block, and SIGINT is taken by sigwait() below.
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    sigaddset(&signals, sig);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  QEL_Proactor::instance(); // made before any AIO of its own
  QEL_SOCK_Acceptor listener;
  QEL_INET_Addr bound;
  // Connections wait in the listen queue while none can be accepted: let it
  // be as long as the system allows.
  if (listener.open(QEL_INET_Addr(port, "127.0.0.1"), 1, PF_UNSPEC,
                    SOMAXCONN) == -1 ||
      listener.get_local_addr(bound) == -1) {
    std::perror("listen");
    return 1;
  }
  Server server;
  if (server.open(listener.get_handle()) == -1) {
    std::perror("accept");
    return 1;
  }
  listener.set_handle(-1); // the server's now
  std::printf("listening on 127.0.0.1:%u\n", bound.get_port_number());
  std::fflush(stdout);

  Loop_Threads loop;
  if (loop.activate(THR_NEW_LWP | THR_JOINABLE, threads) == -1) {
    std::perror("threads");
    return 1;
  }
  // This thread runs no signal handler: it may call anything.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  int signal = 0;
  sigwait(&interrupt, &signal);

  server.stop();
  QEL_Proactor::instance()->proactor_end_event_loop();
  loop.wait();
  std::printf("stopped\n");
  return 0;
}
