// 64-byte twoway round trips over 127.0.0.1 from a client IIOP connection
// whose caller waits for each reply with one wait strategy (MT: the
// leader/follower group runs the reactor; ST: the caller runs the reactor;
// RW: blocking reads), against a raw TCP ping-pong of the same 76 octets;
// and eight callers on one multiplexed connection against eight callers
// on a connection each.
// A call here is what an invocation does around the wire: a synchronous
// reply dispatcher bound to a fresh request id, the request sent, the wait,
// the reply parsed and dispatched, the id unbound. The peer is the same raw
// echo thread for every row, answering each request with a GIOP 1.2 Reply
// of its id, so the rows differ only in the client.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel/Connector.h"
#include "qel/Guard_T.h"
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
#include "zot/invocation/Synch_Reply_Dispatcher.h"
#include "zot/transport/Transport_Mux_Strategy.h"
#include "zot/transport/Wait_Strategy.h"

namespace {

constexpr size_t body_size = 64;
constexpr size_t message_size = 12 + body_size;
constexpr double min_time = 0.5;

// Reads exactly one message from a blocking socket; false at its end.
bool read_message(int fd, char *buffer) {
  size_t have = 0;
  while (have < message_size) {
    const ssize_t r = ::recv(fd, buffer + have, message_size - have, 0);
    if (r <= 0)
      return false;
    have += static_cast<size_t>(r);
  }
  return true;
}

bool write_message(int fd, const char *message) {
  return ::send(fd, message, message_size, MSG_NOSIGNAL) ==
         static_cast<ssize_t>(message_size);
}

// Answers every request on `fd` with a little-endian GIOP 1.2 Reply (no
// exception, no service contexts) of the request's id, until the end of
// the stream. A 1.2 Request's id is the body's first octets, so the peer
// needs no parser.
void echo_replies(int fd) {
  char reply[message_size] = {'G', 'I', 'O', 'P', 1, 2, 1, 1, body_size};
  char request[message_size];
  while (read_message(fd, request)) {
    std::memcpy(reply + 12, request + 12, 4);
    if (!write_message(fd, reply))
      return;
  }
}

// An ORB core whose connections wait with `wait_strategy` and are
// multiplexed as `mux` says ("MUXED", "EXCLUSIVE").
class Client_ORB {
public:
  explicit Client_ORB(const char *wait_strategy, const char *mux = "MUXED")
      : core_(zot_test::make_lf_core("wait_bench", reactor_, wait_strategy)) {
    std::string option("-ORBTransportMuxStrategy"), value(mux);
    char *args[] = {&option[0], &value[0], nullptr};
    static_cast<ZOT_Default_Client_Strategy_Factory *>(core_->client_factory())
        ->parse_args(2, args);
  }
  ZOT_ORB_Core &core() { return *core_; }

private:
  QEL_TP_Reactor tp_;
  QEL_Reactor reactor_{&tp_};
  ZOT_ORB_Core_Auto_Ptr core_;
};

// A client IIOP connection of `orb` made through the connector with the
// broker's steps, and the raw socket the listener accepted for it,
// answered by an echo thread.
class Client_Connection {
public:
  explicit Client_Connection(ZOT_ORB_Core &core) : core_(core) {
    QEL_INET_Addr address;
    const int listener = qel_test::listen_loopback(address);
    if (listener == -1)
      return;
    ZOT_Connect_Creation_Strategy<ZOT_IIOP_Connection_Handler> creation(
        core.thr_mgr(), &core);
    ZOT_Connect_Concurrency_Strategy<ZOT_IIOP_Connection_Handler> concurrency(
        &core);
    QEL_Strategy_Connector<ZOT_IIOP_Connection_Handler, QEL_SOCK_Connector>
        connector(nullptr, &creation, nullptr, &concurrency);
    if (connector.connect(client_, address) == -1)
      client_ = nullptr;
    peer_ = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (peer_ == -1 || client_ == nullptr)
      return;
    const int one = 1;
    ::setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    echo_ = std::thread(echo_replies, peer_);
    // The reactor strategies read replies through the reactor.
    (void)transport().wait_strategy()->register_handler();
  }
  ~Client_Connection() {
    if (client_ != nullptr) {
      client_->close_connection();
      client_->remove_reference();
    }
    if (echo_.joinable())
      echo_.join();
    if (peer_ != -1)
      ::close(peer_);
  }

  bool ok() const { return client_ != nullptr && echo_.joinable(); }
  ZOT_IIOP_Transport &transport() { return *client_->iiop_transport(); }

  // One call; false when it failed. Callers on several threads share the
  // connection's output stream under its lock, as invocations do.
  bool call() {
    ZOT_IIOP_Transport &t = transport();
    IOP::ServiceContextList contexts;
    // Counted: the thread that read the reply may drop its reference after
    // this one.
    auto *const rd = new ZOT_Synch_Reply_Dispatcher(&core_, contexts);
    const ZOT_Transport_Mux_Strategy::Dispatcher_Ptr held(rd);
    ZOT_Reply_Dispatcher::intrusive_remove_ref(rd);
    ZOT_Transport_Mux_Strategy &tms = *t.tms();
    const CORBA::ULong id = tms.request_id();
    if (tms.bind_dispatcher(id, held) != 0)
      return false;
    QEL_Time_Value limit(30); // only detects a hang
    const bool ok = send(id) && t.wait_strategy()->wait(&limit, *rd) != -1 &&
                    rd->successful();
    tms.unbind_dispatcher(id);
    return ok;
  }

private:
  bool send(CORBA::ULong id) {
    static const CORBA::Octet payload[body_size - 4] = {};
    ZOT_IIOP_Transport &t = transport();
    QEL_Guard<QEL_Thread_Mutex> guard(t.output_cdr_lock());
    ZOT_OutputCDR &out = *t.out_stream();
    return t.messaging_object()->write_protocol_header(
               GIOP::Request, ZOT_GIOP_Message_Version(), out) &&
           out.write_ulong(id) &&
           out.write_octet_array(payload, body_size - 4) &&
           t.send_request(
               nullptr, &core_, out,
               ZOT_Message_Semantics(ZOT_Message_Semantics::SEND_TWOWAY),
               nullptr) == 0;
  }

  ZOT_ORB_Core &core_;
  ZOT_IIOP_Connection_Handler *client_ = nullptr;
  int peer_ = -1;
  std::thread echo_;
};

void round_trips(benchmark::State &state, const char *wait_strategy) {
  Client_ORB orb(wait_strategy);
  Client_Connection connection(orb.core());
  if (!connection.ok()) {
    state.SkipWithError("no IIOP connection");
    return;
  }
  for (auto _ : state)
    if (!connection.call()) {
      state.SkipWithError("call failed");
      break;
    }
}

void BM_MT_round_trip_64(benchmark::State &state) {
  round_trips(state, "MT");
}
BENCHMARK(BM_MT_round_trip_64)->MinTime(min_time)->UseRealTime();

void BM_ST_round_trip_64(benchmark::State &state) {
  round_trips(state, "ST");
}
BENCHMARK(BM_ST_round_trip_64)->MinTime(min_time)->UseRealTime();

void BM_RW_round_trip_64(benchmark::State &state) {
  round_trips(state, "RW");
}
BENCHMARK(BM_RW_round_trip_64)->MinTime(min_time)->UseRealTime();

// Eight caller threads, each making `calls_per_thread` calls, through one
// shared connection (MUXED) or each through its own (EXCLUSIVE), all
// waiting in one leader/follower group. One iteration is one such batch.
constexpr int callers = 8;
constexpr int calls_per_thread = 100;

void eight_callers(benchmark::State &state, const char *mux) {
  Client_ORB orb("MT", mux);
  const int connections = std::strcmp(mux, "MUXED") == 0 ? 1 : callers;
  std::vector<std::unique_ptr<Client_Connection>> lines;
  for (int i = 0; i < connections; ++i) {
    lines.emplace_back(new Client_Connection(orb.core()));
    if (!lines.back()->ok()) {
      state.SkipWithError("no IIOP connection");
      return;
    }
  }
  std::atomic<int> failed{0};
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c)
      threads.emplace_back([&, c] {
        Client_Connection &line = *lines[static_cast<size_t>(c % connections)];
        for (int i = 0; i < calls_per_thread; ++i)
          if (!line.call())
            ++failed;
      });
    for (std::thread &t : threads)
      t.join();
  }
  if (failed != 0)
    state.SkipWithError("calls failed");
  state.counters["calls_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * callers * calls_per_thread,
      benchmark::Counter::kIsRate);
}

void BM_8_callers_one_muxed_connection(benchmark::State &state) {
  eight_callers(state, "MUXED");
}
BENCHMARK(BM_8_callers_one_muxed_connection)->MinTime(min_time)->UseRealTime();

void BM_8_callers_8_exclusive_connections(benchmark::State &state) {
  eight_callers(state, "EXCLUSIVE");
}
BENCHMARK(BM_8_callers_8_exclusive_connections)
    ->MinTime(min_time)
    ->UseRealTime();

void BM_raw_round_trip_64(benchmark::State &state) {
  QEL_INET_Addr address;
  const int listener = qel_test::listen_loopback(address);
  const int fd = qel_test::connect_loopback(address);
  const int peer = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  if (fd == -1 || peer == -1) {
    state.SkipWithError("no TCP connection");
    return;
  }
  const int one = 1;
  for (const int s : {fd, peer})
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::thread echo(echo_replies, peer);
  char request[message_size] = {'G', 'I', 'O', 'P', 1, 2, 1, 0, body_size};
  char reply[message_size];
  for (auto _ : state)
    if (!write_message(fd, request) || !read_message(fd, reply)) {
      state.SkipWithError("round trip failed");
      break;
    }
  ::shutdown(fd, SHUT_WR);
  echo.join();
  ::close(fd);
  ::close(peer);
}
BENCHMARK(BM_raw_round_trip_64)->MinTime(min_time)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_MT_round_trip_64", "BM_raw_round_trip_64"},
    {"BM_ST_round_trip_64", "BM_raw_round_trip_64"},
    {"BM_RW_round_trip_64", "BM_raw_round_trip_64"},
    // Time per batch: at most 1.25 is at least 0.8x the calls per second.
    {"BM_8_callers_one_muxed_connection",
     "BM_8_callers_8_exclusive_connections"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "round trip");
}
