// The cost of a call on the client's road, against omniORB 4.2.5's Echo
// server (a separate process built with omniidl):
// - twoway add(long, long) from our client beside omniORB's own client
//   (a separate process too: its median per-call time of each batch is
//   that benchmark's time), and beside a raw TCP ping-pong of 64 bytes
//   against a bare echo peer;
// - echo_string of 64 KiB, 1 MiB and 16 MiB beside a raw TCP echo of the
//   same bytes (a peer that reads the whole message, then sends it back),
//   with the page faults per call of the client and of the server after
//   two calls (the connection's and the heap's own start-up left out);
// - echo_string of 1 MiB and 16 MiB between our client and our server (the
//   README's, in a process of its own) beside omniORB's own pair: its
//   client against its server, a batch per iteration (its time per call is
//   that benchmark's time, its own faults per call its counter; its
//   server's faults per call are those of our client's row against it);
//   both omniORB peers take messages of up to 64 MiB;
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
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Bare_Epoll_Echo.h"
#include "support/Batch_Median.h"
#include "Echo_Stub.h"
#include "support/Heap_Count.h"
#include "support/Large_Calls.h"
#include "support/Peer_World.h"
#include "support/Program_Timing.h"
#include "support/Raw_Message_Echo.h"
#include "support/Ratio_Report.h"
#include "zot/orb/ORB.h"

namespace {

using qel_bench::raw_echo;
using qel_bench::raw_message_echo;
using qel_bench::recv_all;
using qel_bench::send_all;

typedef std::chrono::steady_clock Clock;

typedef qel_bench::Peer_World<Demo::Echo> World;

World &world() {
  static char name[] = "echo_bench";
  static World w(QEL_OMNI_ECHO_SERVER, QEL_OUR_BENCH_SERVER, "echo", name);
  return w;
}

// omniORB's server, which our client and omniORB's call.
World::Server &omni() {
  return world().omni;
}

// A batch of calls per iteration; the batch's median call time is the
// iteration's time, as omniORB's client reports its own.
void BM_Ours_Add(benchmark::State &state) {
  if (World::skip(state, omni()))
    return;
  std::vector<long long> times(2000);
  CORBA::Long n = 0;
  for (auto _ : state)
    state.SetIterationTime(qel_bench::batch_median_seconds(
        times, [&n] { benchmark::DoNotOptimize(omni().object->add(++n, 1)); }));
}
BENCHMARK(BM_Ours_Add)->UseManualTime()->Iterations(5);

void BM_Ours_Add_Mean(benchmark::State &state) {
  if (World::skip(state, omni()))
    return;
  CORBA::Long i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(omni().object->add(++i, 1));
}
BENCHMARK(BM_Ours_Add_Mean)->UseRealTime();

// omniORB's client, a batch of calls per iteration; the batch's median
// call time is the iteration's time.
void BM_OmniORB_Client_Add(benchmark::State &state) {
  if (World::skip(state, omni()))
    return;
  const std::string command = std::string(QEL_OMNI_ECHO_CLIENT) + " " +
                              omni().ior() + " bench-add 2000";
  qel_bench::time_by_program(state, command, "add %lld");
}
BENCHMARK(BM_OmniORB_Client_Add)->UseManualTime()->Iterations(5);

// The raw 64-byte ping-pong's far end: a bare epoll echo peer.
struct Raw_Ping_Peer {
  qel_bench::Loopback_Pair pair;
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

// Our client's echo_string calls of `bytes` to `server`.
void ours_echo(benchmark::State &state, const World::Server &server,
               size_t bytes) {
  if (World::skip(state, server))
    return;
  const std::string text(bytes, 'e');
  qel_bench::time_large_calls(
      state, bytes,
      [&] {
        CORBA::String_var back = server.object->echo_string(text.c_str());
        benchmark::DoNotOptimize(back.in());
      },
      server.pid());
}

// omniORB's client, `calls` echo_string calls of `bytes` per iteration
// after two: its time per call is the iteration's time.
void omni_echo(benchmark::State &state, size_t bytes, int calls) {
  if (World::skip(state, omni()))
    return;
  const std::string command =
      std::string(QEL_OMNI_ECHO_CLIENT) + " -ORBgiopMaxMsgSize " +
      qel_bench::omni_max_message + " " + omni().ior() + " bench-echo " +
      std::to_string(bytes) + " " + std::to_string(calls);
  qel_bench::time_by_program_rate(state, command, "echo", bytes);
}

void BM_Raw_TCP_PingPong_64(benchmark::State &state) {
  Raw_Ping_Peer peer;
  raw_echo(state, peer, 64);
}
void BM_Ours_Echo_64K(benchmark::State &state) {
  ours_echo(state, omni(), 65536);
}
void BM_Raw_Echo_64K(benchmark::State &state) {
  raw_message_echo(state, 65536);
}
void BM_Ours_Echo_1M(benchmark::State &state) {
  ours_echo(state, omni(), 1 << 20);
}
void BM_Our_Pair_Echo_1M(benchmark::State &state) {
  ours_echo(state, world().ours, 1 << 20);
}
void BM_Raw_Echo_1M(benchmark::State &state) {
  raw_message_echo(state, 1 << 20);
}
void BM_OmniORB_Client_Echo_1M(benchmark::State &state) {
  omni_echo(state, 1 << 20, 50);
}
void BM_Ours_Echo_16M(benchmark::State &state) {
  ours_echo(state, omni(), 16 << 20);
}
void BM_Our_Pair_Echo_16M(benchmark::State &state) {
  ours_echo(state, world().ours, 16 << 20);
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
BENCHMARK(BM_Our_Pair_Echo_1M)->UseRealTime();
BENCHMARK(BM_Raw_Echo_1M)->UseRealTime();
BENCHMARK(BM_OmniORB_Client_Echo_1M)->UseManualTime()->Iterations(5);
// A few 16 MiB calls more than the minimum time asks for: the faults per
// call after the first ones, not theirs.
BENCHMARK(BM_Ours_Echo_16M)->UseRealTime()->Iterations(8);
BENCHMARK(BM_Our_Pair_Echo_16M)->UseRealTime()->Iterations(8);
BENCHMARK(BM_Raw_Echo_16M)->UseRealTime();
BENCHMARK(BM_OmniORB_Client_Echo_16M)->UseManualTime()->Iterations(5);

// Calls per second of 8 threads for a fixed time, sharing one reference
// (one connection) or each with its own.
double calls_per_second(bool shared) {
  const int threads = 8;
  std::vector<Demo::Echo_var> refs;
  for (int i = 0; i < threads; ++i)
    refs.push_back(shared ? Demo::Echo::_duplicate(omni().object)
                          : world().reference(omni()));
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
  if (!omni().ready())
    return;
  std::vector<long long> times;
  const int n = 20000;
  times.reserve(n);
  qel_bench::allocations = 0;
  qel_bench::counting = true;
  for (int i = 0; i < n; ++i) {
    const Clock::time_point start = Clock::now();
    omni().object->add(i, 1);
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
                              omni().ior() + " bench-add 20000";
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
    {"BM_Our_Pair_Echo_1M", "BM_OmniORB_Client_Echo_1M"},
    {"BM_Our_Pair_Echo_16M", "BM_OmniORB_Client_Echo_16M"},
};

} // namespace

int main(int argc, char **argv) {
  const int result = qel_bench::run_with_ratios(argc, argv, pairs, "call");
  if (result == 0)
    print_summary();
  world().finish();
  return result;
}
