// The cost of a call on the client's road, against omniORB 4.2.5's Echo
// server (a separate process built with omniidl):
// - twoway add(long, long) from our client beside omniORB's own client
//   (a separate process too: its median per-call time of each batch is
//   that benchmark's time), and beside a raw TCP ping-pong of 64 bytes
//   against a bare echo peer;
// - echo_string of 64 KiB, 1 MiB and 16 MiB beside a raw TCP echo of the
//   same bytes (a peer that reads the whole message, then sends it back),
//   with the process's page faults per call after a first call
//   (the connection's own start-up left out), and the 1 MiB and
//   16 MiB calls beside omniORB's own client (a batch per iteration: its
//   time per call is that benchmark's time); both omniORB peers take
//   messages of up to 64 MiB;
// - 8 threads calling add through one reference (one multiplexed
//   connection) and through 8 references of their own (8 connections):
//   calls per second printed.
// Per-call p50 and p99 of our add and the heap allocations per call are
// printed after the run. Skips everything when the peers were not built.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Bare_Epoll_Echo.h"
#include "support/Batch_Median.h"
#include "support/Echo_Peer_Process.h"
#include "Echo_Stub.h"
#include "support/Heap_Count.h"
#include "support/Page_Faults.h"
#include "support/Program_Timing.h"
#include "support/Ratio_Report.h"
#include "zot/orb/ORB.h"

namespace {

typedef std::chrono::steady_clock Clock;

// The omniORB peers' message limit, above the largest echo.
const char omni_max_message[] = "67108864";

// The ORB, the omniORB peer and references to it, made once.
struct World {
  CORBA::ORB_ptr orb = nullptr;
  std::unique_ptr<zot_test::Echo_Peer_Process> peer;
  Demo::Echo_ptr echo = nullptr;

  World() {
    if (std::string(QEL_OMNI_ECHO_SERVER).empty())
      return;
    int argc = 1;
    static char name[] = "echo_bench";
    static char *argv[] = {name, nullptr};
    orb = CORBA::ORB_init(argc, argv, "echo_bench");
    peer.reset(new zot_test::Echo_Peer_Process(
        QEL_OMNI_ECHO_SERVER, {"-ORBgiopMaxMsgSize", omni_max_message}));
    if (peer->ior().empty())
      return;
    echo = reference();
  }
  Demo::Echo_ptr reference() const {
    CORBA::Object_var obj = orb->string_to_object(peer->ior().c_str());
    return Demo::Echo::_unchecked_narrow(obj.in());
  }
  bool ready() const { return echo != nullptr; }
};

World &world() {
  static World w;
  return w;
}

bool skip_without_peer(benchmark::State &state) {
  if (world().ready())
    return false;
  state.SkipWithError("the omniORB Echo server is not available");
  return true;
}

// A batch of calls per iteration; the batch's median call time is the
// iteration's time, as omniORB's client reports its own.
void BM_Ours_Add(benchmark::State &state) {
  if (skip_without_peer(state))
    return;
  std::vector<long long> times(2000);
  CORBA::Long n = 0;
  for (auto _ : state)
    state.SetIterationTime(qel_bench::batch_median_seconds(
        times, [&n] { benchmark::DoNotOptimize(world().echo->add(++n, 1)); }));
}
BENCHMARK(BM_Ours_Add)->UseManualTime()->Iterations(5);

void BM_Ours_Add_Mean(benchmark::State &state) {
  if (skip_without_peer(state))
    return;
  CORBA::Long i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(world().echo->add(++i, 1));
}
BENCHMARK(BM_Ours_Add_Mean)->UseRealTime();

// omniORB's client, a batch of calls per iteration; the batch's median
// call time is the iteration's time.
void BM_OmniORB_Client_Add(benchmark::State &state) {
  if (skip_without_peer(state))
    return;
  const std::string command = std::string(QEL_OMNI_ECHO_CLIENT) + " " +
                              world().peer->ior() + " bench-add 2000";
  qel_bench::time_by_program(state, command, "add %lld");
}
BENCHMARK(BM_OmniORB_Client_Add)->UseManualTime()->Iterations(5);

// Two connected TCP sockets on 127.0.0.1, Nagle off as the ORBs have it;
// both -1 when the pair could not be made.
struct Loopback_Pair {
  int near = -1;
  int far = -1;
  Loopback_Pair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    near = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) == 0 &&
        ::connect(near, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
      far = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (far == -1) {
      ::close(near);
      near = -1;
      return;
    }
    const int one = 1;
    for (int fd : {near, far})
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Loopback_Pair() {
    for (int fd : {near, far})
      if (fd != -1)
        ::close(fd);
  }
  Loopback_Pair(const Loopback_Pair &) = delete;
  Loopback_Pair &operator=(const Loopback_Pair &) = delete;
};

bool send_all(int fd, const char *out, size_t n) {
  for (size_t sent = 0; sent < n;) {
    const ssize_t s = ::send(fd, out + sent, n - sent, MSG_NOSIGNAL);
    if (s <= 0)
      return false;
    sent += static_cast<size_t>(s);
  }
  return true;
}

bool recv_all(int fd, char *in, size_t n) {
  for (size_t got = 0; got < n;) {
    const ssize_t r = ::recv(fd, in + got, n - got, 0);
    if (r <= 0)
      return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The raw 64-byte ping-pong's far end: a bare epoll echo peer.
struct Raw_Ping_Peer {
  Loopback_Pair pair;
  qel_bench::Bare_Epoll_Echo server;
  std::thread thread;
  bool ready = false;
  Raw_Ping_Peer() {
    if (pair.far == -1 || !server.open({pair.far}))
      return;
    ready = true;
    thread = std::thread([this] { server.run(); });
  }
  ~Raw_Ping_Peer() {
    if (thread.joinable()) {
      server.stop();
      thread.join();
    }
  }
  bool round_trip(const char *out, char *in, size_t n) {
    return send_all(pair.near, out, n) && recv_all(pair.near, in, n);
  }
};

// The raw echo of a large message: the far end reads the whole message,
// then sends it back, as a request and its reply go. (A peer that echoes
// bytes as they arrive overlaps both directions, which no call can.) Both
// ends keep the kernel's socket buffer tuning.
struct Raw_Message_Peer {
  Loopback_Pair pair;
  std::thread thread;
  bool ready = false;
  explicit Raw_Message_Peer(size_t n) {
    if (pair.far == -1)
      return;
    ready = true;
    thread = std::thread([this, n] {
      std::vector<char> message(n);
      while (recv_all(pair.far, message.data(), n) &&
             send_all(pair.far, message.data(), n)) {
      }
    });
  }
  ~Raw_Message_Peer() {
    if (thread.joinable()) {
      ::shutdown(pair.near, SHUT_RDWR);
      thread.join();
    }
  }
  bool round_trip(const char *out, char *in, size_t n) {
    return send_all(pair.near, out, n) && recv_all(pair.near, in, n);
  }
};

template <class Peer>
void raw_echo(benchmark::State &state, Peer &peer, size_t bytes) {
  if (!peer.ready) {
    state.SkipWithError("no raw echo peer");
    return;
  }
  std::vector<char> out(bytes, 'r'), in(bytes);
  const qel_bench::Fault_Counter faults(state);
  for (auto _ : state)
    if (!peer.round_trip(out.data(), in.data(), bytes)) {
      state.SkipWithError("raw echo failed");
      return;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void raw_message_echo(benchmark::State &state, size_t bytes) {
  Raw_Message_Peer peer(bytes);
  raw_echo(state, peer, bytes);
}

void ours_echo(benchmark::State &state, size_t bytes) {
  if (skip_without_peer(state))
    return;
  const std::string text(bytes, 'e');
  // One call before the count: what a connection makes once (its
  // buffers, the first reply's string) is no cost per call.
  {
    CORBA::String_var first = world().echo->echo_string(text.c_str());
    benchmark::DoNotOptimize(first.in());
  }
  const qel_bench::Fault_Counter faults(state);
  for (auto _ : state) {
    CORBA::String_var back = world().echo->echo_string(text.c_str());
    benchmark::DoNotOptimize(back.in());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// omniORB's client, `calls` echo_string calls of `bytes` per iteration:
// its time per call is the iteration's time.
void omni_echo(benchmark::State &state, size_t bytes, int calls) {
  if (skip_without_peer(state))
    return;
  const std::string command =
      std::string(QEL_OMNI_ECHO_CLIENT) + " -ORBgiopMaxMsgSize " +
      omni_max_message + " " + world().peer->ior() + " bench-echo " +
      std::to_string(bytes) + " " + std::to_string(calls);
  for (auto _ : state) {
    FILE *out = ::popen(command.c_str(), "r");
    double per_second = 0;
    if (out == nullptr || std::fscanf(out, "echo %lf", &per_second) != 1 ||
        per_second <= 0) {
      if (out != nullptr)
        ::pclose(out);
      state.SkipWithError("omniORB's client did not report");
      return;
    }
    ::pclose(out);
    state.SetIterationTime(static_cast<double>(bytes) / per_second);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Raw_TCP_PingPong_64(benchmark::State &state) {
  Raw_Ping_Peer peer;
  raw_echo(state, peer, 64);
}
void BM_Ours_Echo_64K(benchmark::State &state) {
  ours_echo(state, 65536);
}
void BM_Raw_Echo_64K(benchmark::State &state) {
  raw_message_echo(state, 65536);
}
void BM_Ours_Echo_1M(benchmark::State &state) {
  ours_echo(state, 1 << 20);
}
void BM_Raw_Echo_1M(benchmark::State &state) {
  raw_message_echo(state, 1 << 20);
}
void BM_OmniORB_Client_Echo_1M(benchmark::State &state) {
  omni_echo(state, 1 << 20, 50);
}
void BM_Ours_Echo_16M(benchmark::State &state) {
  ours_echo(state, 16 << 20);
}
void BM_Raw_Echo_16M(benchmark::State &state) {
  raw_message_echo(state, 16 << 20);
}
void BM_OmniORB_Client_Echo_16M(benchmark::State &state) {
  omni_echo(state, 16 << 20, 5);
}
BENCHMARK(BM_Raw_TCP_PingPong_64)->UseRealTime();
BENCHMARK(BM_Ours_Echo_64K)->UseRealTime();
BENCHMARK(BM_Raw_Echo_64K)->UseRealTime();
BENCHMARK(BM_Ours_Echo_1M)->UseRealTime();
BENCHMARK(BM_Raw_Echo_1M)->UseRealTime();
BENCHMARK(BM_OmniORB_Client_Echo_1M)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Ours_Echo_16M)->UseRealTime();
BENCHMARK(BM_Raw_Echo_16M)->UseRealTime();
BENCHMARK(BM_OmniORB_Client_Echo_16M)->UseManualTime()->Iterations(5);

// Calls per second of 8 threads for a fixed time, sharing one reference
// (one connection) or each with its own.
double calls_per_second(bool shared) {
  const int threads = 8;
  std::vector<Demo::Echo_var> refs;
  for (int i = 0; i < threads; ++i)
    refs.push_back(shared ? Demo::Echo::_duplicate(world().echo)
                          : world().reference());
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::vector<std::thread> pool;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&, i] {
      long n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        refs[static_cast<size_t>(i)]->add(i, 1);
        ++n;
      }
      calls += n;
    });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  for (std::thread &t : pool)
    t.join();
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(calls.load()) / seconds;
}

void print_summary() {
  if (!world().ready())
    return;
  std::vector<long long> times;
  const int n = 20000;
  times.reserve(n);
  qel_bench::allocations = 0;
  qel_bench::counting = true;
  for (int i = 0; i < n; ++i) {
    const Clock::time_point start = Clock::now();
    world().echo->add(i, 1);
    times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        Clock::now() - start)
                        .count());
  }
  qel_bench::counting = false;
  std::sort(times.begin(), times.end());
  std::printf("\nour add() on omniORB's server: p50 %lld ns, p99 %lld ns, "
              "%.2f heap allocations per call\n",
              times[n / 2], times[n * 99 / 100],
              static_cast<double>(qel_bench::allocations) / n);
  const std::string command = std::string(QEL_OMNI_ECHO_CLIENT) + " " +
                              world().peer->ior() + " bench-add 20000";
  if (FILE *out = ::popen(command.c_str(), "r")) {
    long long p50 = -1, p99 = -1;
    if (std::fscanf(out, "add %lld %lld", &p50, &p99) == 2)
      std::printf("omniORB's add() on omniORB's server: p50 %lld ns, p99 %lld "
                  "ns\n",
                  p50, p99);
    ::pclose(out);
  }
  std::printf("8 threads, one connection: %.0f calls/s; 8 connections: %.0f "
              "calls/s\n",
              calls_per_second(true), calls_per_second(false));
}

const qel_bench::Pair pairs[] = {
    {"BM_Ours_Add", "BM_OmniORB_Client_Add"},
    {"BM_Ours_Add_Mean", "BM_Raw_TCP_PingPong_64"},
    {"BM_Ours_Echo_64K", "BM_Raw_Echo_64K"},
    {"BM_Ours_Echo_1M", "BM_Raw_Echo_1M"},
    {"BM_Ours_Echo_1M", "BM_OmniORB_Client_Echo_1M"},
    {"BM_Ours_Echo_16M", "BM_Raw_Echo_16M"},
    {"BM_Ours_Echo_16M", "BM_OmniORB_Client_Echo_16M"},
};

} // namespace

int main(int argc, char **argv) {
  const int result = qel_bench::run_with_ratios(argc, argv, pairs, "call");
  if (result == 0)
    print_summary();
  if (world().ready()) {
    try {
      world().echo->shutdown();
    } catch (const CORBA::Exception &) {
      // The peer is ended with its holder anyway.
    }
    CORBA::release(world().echo);
    world().peer->wait_exit();
    world().orb->destroy();
  }
  return result;
}
