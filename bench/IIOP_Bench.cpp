// 64-byte GIOP round trips between two IIOP connection handlers over
// 127.0.0.1 (the client's transport formats and sends a request, the
// server's reads it and sends a reply, the client's reads that), against a
// raw TCP ping-pong of the same 76 octets with send and recv. The server
// side runs on its own thread with blocking reads, as under
// thread-per-connection. Both report the system calls per round trip of
// both ends: the program stands in for the C library's socket calls (send,
// sendmsg, recv, poll) and counts them.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <netinet/tcp.h>
#include <string>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "qel/Connector.h"
#include "qel/SOCK_Connector.h"
#include "qel/TP_Reactor.h"
#include "support/LF_Lane.h"
#include "support/Loopback_Ports.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Ratio_Report.h"
#include "zot/orb/Connect_Concurrency_Strategy.h"
#include "zot/orb/Connect_Creation_Strategy.h"
#include "zot/orb/Default_Client_Strategy_Factory.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/iiop/IIOP_Connection_Handler.h"
#include "zot/iiop/IIOP_Transport.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/cdr/OutputCDR.h"

namespace {

constexpr size_t body_size = 64;
constexpr size_t message_size = 12 + body_size;
constexpr double min_time = 0.5;

std::atomic<long> socket_calls{0};

// Socket calls of the whole process so far.
long io_syscalls() {
  return socket_calls.load(std::memory_order_relaxed);
}

long counted(long result) {
  socket_calls.fetch_add(1, std::memory_order_relaxed);
  return result;
}

// Reads exactly `n` octets with `read_some` (which returns what one call
// got, 0 for nothing yet, -1 on failure).
template <class F> bool read_exactly(size_t n, F read_some) {
  size_t have = 0;
  while (have < n) {
    const ssize_t r = read_some(have);
    if (r < 0)
      return false;
    have += static_cast<size_t>(r);
  }
  return true;
}

// An ORB core, a client handler connected through the connector with the
// broker's steps, and the server's handler over the accepted socket.
class IIOP_Pair {
public:
  IIOP_Pair() : core_(zot_test::make_lf_core("iiop_bench", reactor_, "rw")) {
    QEL_INET_Addr address;
    const int listener = qel_test::listen_loopback(address);
    if (listener == -1)
      return;
    ZOT_Connect_Creation_Strategy<ZOT_IIOP_Connection_Handler> creation(
        core_->thr_mgr(), core_.get());
    ZOT_Connect_Concurrency_Strategy<ZOT_IIOP_Connection_Handler> concurrency(
        core_.get());
    QEL_Strategy_Connector<ZOT_IIOP_Connection_Handler, QEL_SOCK_Connector>
        connector(nullptr, &creation, nullptr, &concurrency);
    if (connector.connect(client_, address) == -1)
      client_ = nullptr;
    const int fd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (fd == -1)
      return;
    server_ = new ZOT_IIOP_Connection_Handler(core_.get());
    server_->set_handle(fd);
    server_->transport()->opened_as(ZOT_SERVER_ROLE);
    if (server_->open(nullptr) == 0)
      // Blocking reads, as a connection's own thread makes them.
      server_->peer().disable(O_NONBLOCK);
    else
      ok_ = false;
  }
  ~IIOP_Pair() {
    for (ZOT_IIOP_Connection_Handler *h : {client_, server_})
      if (h != nullptr) {
        h->close_connection();
        h->remove_reference();
      }
  }

  bool ok() const { return ok_ && client_ != nullptr && server_ != nullptr; }
  ZOT_IIOP_Connection_Handler &client() { return *client_; }
  ZOT_IIOP_Connection_Handler &server() { return *server_; }

  // Formats a 64-octet message of `type` and sends it.
  static bool send(ZOT_IIOP_Connection_Handler &h, GIOP::MsgType type,
                   ZOT_Message_Semantics semantics) {
    ZOT_IIOP_Transport &t = *h.iiop_transport();
    ZOT_OutputCDR &out = *t.out_stream();
    static const CORBA::Octet body[body_size] = {};
    return t.messaging_object()->write_protocol_header(
               type, ZOT_GIOP_Message_Version(), out) &&
           out.write_octet_array(body, body_size) &&
           t.send_message(out, nullptr, nullptr, semantics, nullptr) == 1;
  }
  static bool receive(ZOT_IIOP_Connection_Handler &h, char *buffer) {
    ZOT_IIOP_Transport &t = *h.iiop_transport();
    return read_exactly(message_size, [&](size_t have) {
      return t.recv(buffer + have, 512 - have, nullptr);
    });
  }

private:
  QEL_TP_Reactor tp_;
  QEL_Reactor reactor_{&tp_};
  ZOT_ORB_Core_Auto_Ptr core_;
  ZOT_IIOP_Connection_Handler *client_ = nullptr;
  ZOT_IIOP_Connection_Handler *server_ = nullptr;
  bool ok_ = true;
};

void report_syscalls(benchmark::State &state, long before) {
  const long after = io_syscalls();
  if (before >= 0 && after >= 0 && state.iterations() > 0)
    state.counters["syscalls_per_round_trip"] =
        static_cast<double>(after - before) /
        static_cast<double>(state.iterations());
}

void BM_IIOP_round_trip_64(benchmark::State &state) {
  IIOP_Pair pair;
  if (!pair.ok()) {
    state.SkipWithError("no IIOP connection");
    return;
  }
  std::atomic<bool> failed{false};
  std::thread echo([&] {
    char buffer[512];
    while (IIOP_Pair::receive(pair.server(), buffer))
      if (!IIOP_Pair::send(
              pair.server(), GIOP::Reply,
              ZOT_Message_Semantics(ZOT_Message_Semantics::SEND_REPLY))) {
        failed = true;
        return;
      }
  });
  char buffer[512];
  const long before = io_syscalls();
  for (auto _ : state) {
    if (!IIOP_Pair::send(
            pair.client(), GIOP::Request,
            ZOT_Message_Semantics(ZOT_Message_Semantics::SEND_TWOWAY)) ||
        !IIOP_Pair::receive(pair.client(), buffer)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  report_syscalls(state, before);
  ::shutdown(pair.client().get_handle(), SHUT_WR);
  echo.join();
  if (failed)
    state.SkipWithError("echo failed");
}
BENCHMARK(BM_IIOP_round_trip_64)->MinTime(min_time)->UseRealTime();

void BM_raw_round_trip_64(benchmark::State &state) {
  int sv[2] = {-1, -1};
  QEL_INET_Addr address;
  const int listener = qel_test::listen_loopback(address);
  sv[0] = qel_test::connect_loopback(address);
  sv[1] = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  if (sv[0] == -1 || sv[1] == -1) {
    state.SkipWithError("no TCP connection");
    return;
  }
  const int one = 1;
  for (const int s : sv)
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::thread echo([&] {
    char buffer[512];
    while (read_exactly(message_size, [&](size_t have) {
      const ssize_t r = ::recv(sv[1], buffer + have, 512 - have, 0);
      return r == 0 ? -1 : r;
    }))
      if (::send(sv[1], buffer, message_size, MSG_NOSIGNAL) !=
          static_cast<ssize_t>(message_size))
        return;
  });
  char message[message_size] = {'G', 'I', 'O', 'P', 1, 2, 1, 0, body_size};
  char buffer[512];
  const long before = io_syscalls();
  for (auto _ : state) {
    if (::send(sv[0], message, message_size, MSG_NOSIGNAL) !=
            static_cast<ssize_t>(message_size) ||
        !read_exactly(message_size, [&](size_t have) {
          const ssize_t r = ::recv(sv[0], buffer + have, 512 - have, 0);
          return r == 0 ? -1 : r;
        })) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  report_syscalls(state, before);
  ::shutdown(sv[0], SHUT_WR);
  echo.join();
  for (const int s : sv)
    ::close(s);
}
BENCHMARK(BM_raw_round_trip_64)->MinTime(min_time)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_IIOP_round_trip_64", "BM_raw_round_trip_64"},
};

} // namespace

// The C library's socket calls, counted: libQEL's calls reach these
// before the library's own.
extern "C" ssize_t send(int fd, const void *buffer, size_t n, int flags) {
  return counted(::syscall(SYS_sendto, fd, buffer, n, flags, nullptr, 0));
}
extern "C" ssize_t sendmsg(int fd, const msghdr *message, int flags) {
  return counted(::syscall(SYS_sendmsg, fd, message, flags));
}
extern "C" ssize_t recv(int fd, void *buffer, size_t n, int flags) {
  return counted(
      ::syscall(SYS_recvfrom, fd, buffer, n, flags, nullptr, nullptr));
}
extern "C" int poll(pollfd *fds, nfds_t n, int timeout) {
  return static_cast<int>(counted(::syscall(SYS_poll, fds, n, timeout)));
}

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "round trip");
}
