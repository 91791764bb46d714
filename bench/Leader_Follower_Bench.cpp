// One client thread doing 64-byte twoways over loopback TCP and waiting for
// each answer through the leader/follower group (it leads the reactor,
// whose input upcall completes the wait), beside the same exchange with a
// plain blocking read and with the thread running the reactor itself;
// and eight client threads sharing one connection
// (one leads, the others sleep as followers until their answer arrives)
// beside eight threads with a connection and a blocking read each. Rows
// for the thread-pool and the epoll reactor; heap allocations per wait (0
// expected: the leader path takes no follower) and context switches per
// call are printed.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <mutex>
#include <new>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel/Dev_Poll_Reactor.h"
#include "qel/Reactor.h"
#include "qel/TP_Reactor.h"
#include "support/Heap_Count.h"
#include "support/Ratio_Report.h"
#include "zot/transport/LF_Invocation_Event.h"
#include "zot/transport/Leader_Follower.h"

namespace {

constexpr size_t message_size = 64;
const double min_time = 0.3;

// A connected pair of loopback TCP sockets with Nagle off.
struct Tcp_Pair {
  Tcp_Pair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = sockaddr_in();
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    sockaddr *const sa = reinterpret_cast<sockaddr *>(&a);
    if (listener >= 0 && ::bind(listener, sa, sizeof a) == 0 &&
        ::listen(listener, 1) == 0 && ::getsockname(listener, sa, &n) == 0) {
      near = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(near, sa, sizeof a) == 0)
        far = ::accept(listener, nullptr, nullptr);
    }
    if (listener >= 0)
      ::close(listener);
    const int on = 1;
    ::setsockopt(near, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~Tcp_Pair() {
    ::close(near);
    ::close(far);
  }
  int near = -1;
  int far = -1;
};

bool full_read(int h, char *buffer, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(h, buffer, n, 0);
    if (r <= 0)
      return false;
    buffer += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Sends back every message until the connection ends.
std::thread echo(int h) {
  return std::thread([h] {
    char buffer[message_size];
    while (full_read(h, buffer, sizeof buffer))
      if (::send(h, buffer, sizeof buffer, MSG_NOSIGNAL) <= 0)
        return;
  });
}

constexpr int threads = 8;
constexpr int calls_per_thread = 200;

// The answers' input upcall: each completes the wait of the caller whose
// number its first byte carries.
class Answer_Handler : public QEL_Event_Handler {
public:
  Answer_Handler(int h, ZOT_Leader_Follower &lf,
                 ZOT_LF_Invocation_Event *events, int count)
      : h_(h), lf_(lf), events_(events), count_(count) {}
  int get_handle() const override { return h_; }
  int handle_input(int) override {
    char buffer[message_size];
    if (!full_read(h_, buffer, sizeof buffer))
      return -1;
    events_[static_cast<unsigned char>(buffer[0]) % count_].state_changed(
        ZOT_LF_Event::LFS_SUCCESS, lf_);
    return 0;
  }

private:
  int h_;
  ZOT_Leader_Follower &lf_;
  ZOT_LF_Invocation_Event *events_;
  int count_;
};

// One connection's client end with its reactor, its leader/follower group
// and the waits of `callers` callers, and the echoing peer.
template <class REACTOR_IMPL> struct Rig {
  explicit Rig(int callers)
      : reactor(new REACTOR_IMPL, true), lf(nullptr, nullptr, parts(&reactor)),
        events(new ZOT_LF_Invocation_Event[callers]),
        handler(pair.near, lf, events.get(), callers) {
    ok = pair.far >= 0 &&
         reactor.register_handler(&handler, QEL_Event_Handler::READ_MASK) == 0;
    if (ok)
      peer = echo(pair.far);
  }
  ~Rig() {
    reactor.remove_handler(&handler, QEL_Event_Handler::READ_MASK |
                                         QEL_Event_Handler::DONT_CALL);
    ::shutdown(pair.near, SHUT_WR);
    if (peer.joinable())
      peer.join();
  }
  static ZOT_Leader_Follower::Parts parts(QEL_Reactor *reactor) {
    ZOT_Leader_Follower::Parts p;
    p.get_reactor = [reactor] { return reactor; };
    return p;
  }
  // Caller `n` sends its request; its wait is active from now on.
  bool send(int n) {
    char out[message_size];
    std::memset(out, 'q', sizeof out);
    out[0] = static_cast<char>(n);
    events[n].state_changed(ZOT_LF_Event::LFS_ACTIVE, lf);
    return ::send(pair.near, out, sizeof out, MSG_NOSIGNAL) ==
           static_cast<ssize_t>(sizeof out);
  }

  Tcp_Pair pair;
  QEL_Reactor reactor;
  ZOT_Leader_Follower lf;
  std::unique_ptr<ZOT_LF_Invocation_Event[]> events;
  Answer_Handler handler;
  std::thread peer;
  bool ok = false;
};

template <class REACTOR_IMPL> void BM_LF_twoway_64(benchmark::State &state) {
  Rig<REACTOR_IMPL> rig(1);
  if (!rig.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  long waits = 0;
  long allocated = 0;
  for (auto _ : state) {
    if (!rig.send(0)) {
      state.SkipWithError("send failed");
      break;
    }
    qel_bench::allocations = 0;
    qel_bench::counting = true;
    const int result = rig.lf.wait_for_event(&rig.events[0], nullptr, nullptr);
    qel_bench::counting = false;
    allocated += qel_bench::allocations;
    ++waits;
    if (result == -1) {
      state.SkipWithError("wait failed");
      break;
    }
  }
  state.counters["allocs_per_wait"] =
      waits != 0 ? static_cast<double>(allocated) / waits : 0.0;
}
BENCHMARK_TEMPLATE(BM_LF_twoway_64, QEL_TP_Reactor)
    ->Name("BM_LF_twoway_64_tp")
    ->MinTime(min_time)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_LF_twoway_64, QEL_Dev_Poll_Reactor)
    ->Name("BM_LF_twoway_64_epoll")
    ->MinTime(min_time)
    ->UseRealTime();

// The same exchange with the thread running the reactor itself until its
// answer is in: what the group adds on top of the reactor.
template <class REACTOR_IMPL>
void BM_reactor_twoway_64(benchmark::State &state) {
  Rig<REACTOR_IMPL> rig(1);
  if (!rig.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    if (!rig.send(0)) {
      state.SkipWithError("send failed");
      break;
    }
    while (!rig.events[0].successful())
      if (rig.reactor.handle_events() == -1) {
        state.SkipWithError("reactor failed");
        break;
      }
  }
}
BENCHMARK_TEMPLATE(BM_reactor_twoway_64, QEL_TP_Reactor)
    ->Name("BM_reactor_twoway_64_tp")
    ->MinTime(min_time)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_reactor_twoway_64, QEL_Dev_Poll_Reactor)
    ->Name("BM_reactor_twoway_64_epoll")
    ->MinTime(min_time)
    ->UseRealTime();

void BM_raw_read_64(benchmark::State &state) {
  Tcp_Pair pair;
  if (pair.far < 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::thread peer = echo(pair.far);
  char out[message_size];
  char in[message_size];
  std::memset(out, 'q', sizeof out);
  for (auto _ : state) {
    if (::send(pair.near, out, sizeof out, MSG_NOSIGNAL) !=
            static_cast<ssize_t>(sizeof out) ||
        !full_read(pair.near, in, sizeof in)) {
      state.SkipWithError("round failed");
      break;
    }
  }
  ::shutdown(pair.near, SHUT_WR);
  peer.join();
}
BENCHMARK(BM_raw_read_64)->MinTime(min_time)->UseRealTime();

long context_switches() {
  rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Each iteration, eight threads make `calls_per_thread` calls each through
// `call(thread)` (false: failed); context switches per call are printed.
template <class CALL> void run_batches(benchmark::State &state, CALL call) {
  std::atomic<bool> failed{false};
  const long switches_before = context_switches();
  long calls = 0;
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t)
      clients.emplace_back([&, t] {
        for (int i = 0; i < calls_per_thread && !failed; ++i)
          if (!call(t))
            failed = true;
      });
    for (std::thread &c : clients)
      c.join();
    calls += threads * calls_per_thread;
    if (failed) {
      state.SkipWithError("a call failed");
      break;
    }
  }
  state.counters["switches_per_call"] =
      calls != 0
          ? static_cast<double>(context_switches() - switches_before) / calls
          : 0.0;
}

// Eight threads on one connection, sleeping as followers while one leads.
template <class REACTOR_IMPL>
void BM_LF_8_threads_one_connection(benchmark::State &state) {
  Rig<REACTOR_IMPL> rig(threads);
  if (!rig.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::mutex write_lock;
  run_batches(state, [&](int t) {
    {
      std::lock_guard<std::mutex> guard(write_lock);
      if (!rig.send(t))
        return false;
    }
    return rig.lf.wait_for_event(&rig.events[t], nullptr, nullptr) != -1;
  });
}
BENCHMARK_TEMPLATE(BM_LF_8_threads_one_connection, QEL_TP_Reactor)
    ->Name("BM_LF_8_threads_one_connection_tp")
    ->MinTime(min_time)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_LF_8_threads_one_connection, QEL_Dev_Poll_Reactor)
    ->Name("BM_LF_8_threads_one_connection_epoll")
    ->MinTime(min_time)
    ->UseRealTime();

// Eight threads, each with a connection of its own and a blocking read.
void BM_raw_8_threads_8_connections(benchmark::State &state) {
  std::unique_ptr<Tcp_Pair> pairs[threads];
  std::vector<std::thread> peers;
  for (int t = 0; t < threads; ++t) {
    pairs[t].reset(new Tcp_Pair);
    if (pairs[t]->far < 0) {
      state.SkipWithError("set-up failed");
      break;
    }
    peers.push_back(echo(pairs[t]->far));
  }
  if (peers.size() == static_cast<size_t>(threads))
    run_batches(state, [&](int t) {
      char out[message_size];
      char in[message_size];
      std::memset(out, 'q', sizeof out);
      const int h = pairs[t]->near;
      return ::send(h, out, sizeof out, MSG_NOSIGNAL) ==
                 static_cast<ssize_t>(sizeof out) &&
             full_read(h, in, sizeof in);
    });
  for (size_t t = 0; t < peers.size(); ++t)
    ::shutdown(pairs[t]->near, SHUT_WR);
  for (std::thread &p : peers)
    p.join();
}
BENCHMARK(BM_raw_8_threads_8_connections)->MinTime(min_time)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_LF_twoway_64_tp", "BM_raw_read_64"},
    {"BM_LF_twoway_64_epoll", "BM_raw_read_64"},
    {"BM_LF_twoway_64_tp", "BM_reactor_twoway_64_tp"},
    {"BM_LF_twoway_64_epoll", "BM_reactor_twoway_64_epoll"},
    {"BM_LF_8_threads_one_connection_tp", "BM_raw_8_threads_8_connections"},
    {"BM_LF_8_threads_one_connection_epoll", "BM_raw_8_threads_8_connections"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "twoway");
}
