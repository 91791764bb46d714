// A tour of libQEL in one program:
//  1. log lines go to a file, from every framework thread;
//  2. framework threads meet at a barrier, round after round;
//  3. a timed condition wait runs out with ETIME;
//  4. a waitable event in a mapped file wakes a second process;
//  5. a reactor serves a CDR echo service over TCP on 127.0.0.1, built from
//     the framework's socket acceptor, connector, stream and address
//     classes, until SIGINT ends its event loop the safe way. A server for
//     clients of its own is built as examples/qel_echo_server.cpp is:
//     QEL_Acceptor, QEL_Svc_Handler, and output that never waits.
#include "qel/Barrier.h"
#include "qel/Condition_Thread_Mutex.h"
#include "qel/Event_Handler.h"
#include "qel/Guard_T.h"
#include "qel/INET_Addr.h"
#include "qel/InputCDR.h"
#include "qel/Log_Macros.h"
#include "qel/Log_Msg.h"
#include "qel/OS_NS_Thread.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/OutputCDR.h"
#include "qel/QEL.h"
#include "qel/Reactor.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Connector.h"
#include "qel/SOCK_Stream.h"
#include "qel/Signal.h"
#include "qel/Thread_Mutex.h"
#include "qel/Time_Value.h"

#include "Stop_On_Interrupt.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ------------------------------------------------------------ 1. logging

// Sends the framework's log lines (QELIB_LOG) to `file`. Threads started
// through the framework afterwards inherit the stream.
void log_to(std::ofstream &file) {
  QEL_Log_Msg *log = QEL_Log_Msg::instance();
  log->msg_ostream(&file);
  log->open("qel_demo", QEL_Log_Msg::OSTREAM);
}

// Back to standard error, before the file goes away.
void log_to_stderr() {
  QEL_Log_Msg::clr_flags(QEL_Log_Msg::OSTREAM);
  QEL_Log_Msg::set_flags(QEL_Log_Msg::STDERR);
  QEL_Log_Msg::instance()->msg_ostream(nullptr);
}

void show_log(const std::string &path) {
  std::printf("log: %s holds\n", path.c_str());
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    std::printf("  %s\n", line.c_str());
}

// ------------------------------------------------------------ 2. barrier

constexpr int kThreads = 4;
constexpr int kRounds = 3;

struct Meeting {
  QEL_Thread_Barrier barrier{kThreads};
  QEL_Thread_Mutex lock;
  int arrivals[kRounds] = {};
};

void *meet(void *arg) {
  auto *meeting = static_cast<Meeting *>(arg);
  for (int round = 0; round < kRounds; ++round) {
    {
      QEL_Guard<QEL_Thread_Mutex> guard(meeting->lock);
      ++meeting->arrivals[round];
    }
    meeting->barrier.wait();
  }
  QELIB_LOG(LM_INFO, "(%t) met the others %d times\n", kRounds);
  return nullptr;
}

int barrier_demo() {
  Meeting meeting;
  QEL_hthread_t threads[kThreads];
  for (QEL_hthread_t &t : threads) {
    if (QEL_OS::thr_create(meet, &meeting, THR_JOINABLE, nullptr, &t) != 0) {
      std::perror("thr_create");
      return 1;
    }
  }
  for (QEL_hthread_t t : threads)
    QEL_OS::thr_join(t, nullptr);
  for (int round = 0; round < kRounds; ++round)
    std::printf("barrier: round %d, %d of %d threads met\n", round + 1,
                meeting.arrivals[round], kThreads);
  return 0;
}

// ------------------------------------------------------------ 3. timed wait

int timed_wait_demo() {
  QEL_Thread_Mutex lock;
  QEL_Condition_Thread_Mutex nobody_signals(lock);
  QEL_Guard<QEL_Thread_Mutex> guard(lock);
  const QEL_Time_Value start = QEL_OS::gettimeofday();
  // Waits on locks and conditions take an absolute time.
  const QEL_Time_Value deadline = start + QEL_Time_Value(0, 200000);
  const int result = nobody_signals.wait(&deadline);
  const int error = errno;
  const QEL_Time_Value waited = QEL_OS::gettimeofday() - start;
  std::printf("timed wait: result %d, errno %s after %d ms\n", result,
              error == ETIME ? "ETIME" : "other", waited.msec());
  return result == -1 && error == ETIME ? 0 : 1;
}

// ------------------------------------------------------------ 4. shared event

int shared_event_demo(const std::string &dir) {
  const std::string name = dir + "/event";
  QEL_event_t event;
  if (QEL_OS::event_init(&event, USYNC_PROCESS, nullptr, 0, 0, name.c_str()) !=
      0) {
    std::perror("event_init");
    return 1;
  }
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    // The child opens the same name and so maps the parent's record.
    QEL_event_t mine;
    if (QEL_OS::event_init(&mine, USYNC_PROCESS, nullptr, 0, 0, name.c_str()) !=
        0)
      _exit(2);
    QEL_Time_Value limit = QEL_OS::gettimeofday() + QEL_Time_Value(30);
    const int result = QEL_OS::event_timedwait(&mine, &limit);
    std::printf("event: child %d woke with result %d\n",
                static_cast<int>(getpid()), result);
    std::fflush(stdout);
    QEL_OS::event_destroy(&mine);
    _exit(result == 0 ? 0 : 1);
  }
  std::printf("event: parent %d signals\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  QEL_OS::event_signal(&event);
  int status = 0;
  waitpid(child, &status, 0);
  QEL_OS::event_destroy(&event);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

// ------------------------------------------------------------ 5. CDR over TCP

// A message on the wire: 8 header octets (the payload's byte order, fill,
// the payload length as a CDR unsigned long), then the CDR payload.
constexpr size_t kHeaderSize = 8;
// A length read from the wire is checked before anything is allocated.
constexpr QEL_CDR::ULong kMaxPayload = 64 * 1024;
// Transfers that take longer than this fail with ETIME (relative).
const QEL_Time_Value kTransferLimit(5);

int send_message(const QEL_SOCK_Stream &peer, const QEL_OutputCDR &payload) {
  const size_t length = payload.total_length();
  QEL_OutputCDR header(kHeaderSize);
  if (!header.write_octet(static_cast<QEL_CDR::Octet>(payload.byte_order())) ||
      !header.write_ulong(static_cast<QEL_CDR::ULong>(length)) ||
      !payload.good_bit() || length > kMaxPayload)
    return -1;
  // send_n moves a whole chain of message blocks, the CDR stream's form.
  const ssize_t sent_header =
      QEL::send_n(peer.get_handle(), header.begin(), &kTransferLimit);
  const ssize_t sent_payload =
      QEL::send_n(peer.get_handle(), payload.begin(), &kTransferLimit);
  return sent_header == static_cast<ssize_t>(kHeaderSize) &&
                 sent_payload == static_cast<ssize_t>(length)
             ? 0
             : -1;
}

// The next message's payload, ready to decode; null when the peer closed,
// the header is not ours or the transfer failed.
std::unique_ptr<QEL_InputCDR> recv_message(const QEL_SOCK_Stream &peer) {
  alignas(8) char header[kHeaderSize];
  if (peer.recv_n(header, sizeof header, &kTransferLimit) !=
      static_cast<ssize_t>(sizeof header))
    return nullptr;
  const int byte_order = header[0];
  if (byte_order != 0 && byte_order != 1)
    return nullptr;
  QEL_InputCDR in(header, sizeof header, byte_order);
  QEL_CDR::Octet order = 0;
  QEL_CDR::ULong length = 0;
  if (!in.read_octet(order) || !in.read_ulong(length) || length > kMaxPayload)
    return nullptr;
  auto payload = std::make_unique<QEL_InputCDR>(size_t{0}, byte_order);
  if (payload->grow(length) != 0 ||
      peer.recv_n(payload->rd_ptr(), length, &kTransferLimit) !=
          static_cast<ssize_t>(length))
    return nullptr;
  return payload;
}

struct Greeting {
  std::string text;
  QEL_CDR::ULong number = 0;
};

bool encode(QEL_OutputCDR &out, const Greeting &g) {
  return out.write_string(g.text.c_str()) && out.write_ulong(g.number);
}

bool decode(QEL_InputCDR &in, Greeting &g) {
  QEL_CDR::Char *text = nullptr;
  if (!in.read_string(text))
    return false;
  g.text = text;
  delete[] text;
  return in.read_ulong(g.number);
}

// Answers each message of one connection with the same values; deletes
// itself when the connection ends.
//
// Its transfers block, for up to kTransferLimit each, inside the reactor's
// upcall: short here, where the one client is this program's own and reads
// each reply before it sends again. Not a pattern for a server of clients
// you do not control: one that stops reading (or sends half a message)
// would hold the whole loop for up to the limit on every call.
// examples/qel_echo_server.cpp queues what the socket does not take and
// sends it from handle_output instead (docs/qel.md, "A TCP server on the
// reactor").
class Echo_Handler : public QEL_Event_Handler {
public:
  QEL_SOCK_Stream &peer() { return peer_; }
  int get_handle() const override { return peer_.get_handle(); }

  int handle_input(int) override {
    std::unique_ptr<QEL_InputCDR> request = recv_message(peer_);
    Greeting greeting;
    if (!request || !decode(*request, greeting))
      return -1; // closed or garbled: the reactor calls handle_close
    QELIB_LOG(LM_INFO, "(%t) server: \"%s\" %u\n", greeting.text.c_str(),
              greeting.number);
    QEL_OutputCDR reply;
    return encode(reply, greeting) ? send_message(peer_, reply) : -1;
  }

  int handle_close(int, unsigned long) override {
    peer_.close();
    delete this;
    return 0;
  }

private:
  QEL_SOCK_Stream peer_;
};

// Accepts connections and gives each one an echo handler.
class Echo_Acceptor : public QEL_Event_Handler {
public:
  int open(const QEL_INET_Addr &local) { return acceptor_.open(local); }
  int close() { return acceptor_.close(); }
  int local_addr(QEL_INET_Addr &addr) const {
    return acceptor_.get_local_addr(addr);
  }
  int get_handle() const override { return acceptor_.get_handle(); }

  int handle_input(int) override {
    auto *echo = new Echo_Handler;
    if (acceptor_.accept(echo->peer()) == -1 ||
        reactor()->register_handler(echo, READ_MASK) == -1)
      echo->handle_close(-1, ALL_EVENTS_MASK);
    return 0;
  }

private:
  QEL_SOCK_Acceptor acceptor_;
};

struct Client {
  QEL_INET_Addr server;
  Greeting sent{"hello, reactor", 42};
  Greeting received;
  bool echoed = false;
};

// Connects, sends one greeting and reads the echo, then presses "Ctrl-C".
void *run_client(void *arg) {
  auto *client = static_cast<Client *>(arg);
  // SIGINT is for the thread that runs the event loop.
  QEL_Sig_Set interrupt;
  interrupt.sig_add(SIGINT);
  QEL_OS::thr_sigsetmask(SIG_BLOCK, interrupt, nullptr);

  QEL_SOCK_Connector connector;
  QEL_SOCK_Stream stream;
  if (connector.connect(stream, client->server, &kTransferLimit) == 0) {
    QEL_OutputCDR request;
    std::unique_ptr<QEL_InputCDR> reply;
    if (encode(request, client->sent) && send_message(stream, request) == 0)
      reply = recv_message(stream);
    client->echoed = reply && decode(*reply, client->received) &&
                     client->received.text == client->sent.text &&
                     client->received.number == client->sent.number;
    QELIB_LOG(LM_INFO, "(%t) client: echoed: %s\n",
              client->echoed ? "yes" : "no");
    stream.close();
  }
  kill(getpid(), SIGINT);
  return nullptr;
}

int echo_demo() {
  QEL_Reactor reactor;
  Echo_Acceptor acceptor;
  Client client;
  // Port 0: the system chooses a free one.
  if (acceptor.open(QEL_INET_Addr("127.0.0.1:0")) == -1 ||
      acceptor.local_addr(client.server) == -1 ||
      reactor.register_handler(&acceptor, QEL_Event_Handler::ACCEPT_MASK) ==
          -1) {
    std::perror("echo: listen");
    return 1;
  }
  Stop_On_Interrupt interrupt;
  if (reactor.register_handler(SIGINT, &interrupt) == -1) {
    std::perror("echo: SIGINT");
    return 1;
  }

  QEL_hthread_t client_thread{};
  if (QEL_OS::thr_create(run_client, &client, THR_JOINABLE, nullptr,
                         &client_thread) != 0) {
    std::perror("echo: thread");
    return 1;
  }
  // The loop of a server that runs until SIGINT. A signal that lands just
  // before a wait is seen after at most one tick.
  while (!interrupt.requested()) {
    QEL_Time_Value tick(1);
    if (reactor.handle_events(tick) == -1 && errno != EINTR)
      break;
  }
  QEL_OS::thr_join(client_thread, nullptr);

  QEL_Sig_Action default_action;
  reactor.remove_handler(SIGINT, &default_action);
  reactor.remove_handler(&acceptor, QEL_Event_Handler::ACCEPT_MASK |
                                        QEL_Event_Handler::DONT_CALL);
  acceptor.close();
  std::printf("echo: port %u echoed \"%s\" %u: %s; SIGINT ended the loop: %s\n",
              client.server.get_port_number(), client.received.text.c_str(),
              client.received.number, client.echoed ? "yes" : "NO",
              interrupt.requested() ? "yes" : "NO");
  return client.echoed && interrupt.requested() ? 0 : 1;
}

} // namespace

int main() {
  char dir[] = "/tmp/qel-demo-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    return EXIT_FAILURE;
  }
  const std::string log_path = std::string(dir) + "/demo.log";
  int failures = 0;
  {
    std::ofstream log_file(log_path);
    log_to(log_file);
    failures = barrier_demo() + timed_wait_demo() + shared_event_demo(dir) +
               echo_demo();
    log_to_stderr();
  }
  show_log(log_path);
  std::remove(log_path.c_str());
  rmdir(dir);
  std::printf(failures ? "demo: FAILED\n" : "demo: all steps worked\n");
  return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
