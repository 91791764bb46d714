// Calls per second of add() with N = 1, 8 and 64 clients at once, against
// the server as README.md writes it (ORB_init, the servant in the Root POA,
// orb->run() in min(N, cores) threads: a child process, bench/servers/
// Readme_Echo_Server.cpp), our server under the same thread-pool reactor
// in this process with the servant behind the tests' key adapter, our
// server with "-ORBConcurrency thread-per-connection", the tests' Echo
// server (its own loop: a select reactor run by one thread) and the
// omniORB 4.2.5 Echo server (a child process). The clients are the same raw
// GIOP 1.2 socket loop for all, one thread each, connected one by one before
// the clock starts (each makes a first call, so that the listen backlog never
// overflows). An iteration lets every client call for a window of time;
// its time is the window divided by the calls of all clients, so the
// ratios compare time per call. The counters give the fewest and most
// calls of one client in a window: a client with none fails the run.
//
// QEL_LOAD_BENCH_MS sets the window (default 100 ms, three per row) and
// QEL_LOAD_BENCH_THREADS the number of threads running our pool servers'
// reactor (default min(N, cores)). The counter cpu_us gives the server's
// CPU time per call: the process's less the clients' threads' for our
// servers in this process, the child's for the others (read from /proc, in
// clock ticks: use windows of a few hundred milliseconds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Arg_Vector.h"
#include "support/Echo_Peer_Process.h"
#include "Echo_Stub.h"
#include "support/Echo_Test_Server.h"
#include "Echo_Skeleton.h"
#include "support/GIOP_Client.h"
#include "support/Key_Adapter.h"
#include "support/Ratio_Report.h"
#include "support/Readme_Server.h"
#include "support/Run_Until_Shutdown.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/orb/Default_Server_Strategy_Factory.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/orb/Thread_Lane_Resources_Manager.h"

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds window() {
  const char *ms = std::getenv("QEL_LOAD_BENCH_MS");
  const long n = ms != nullptr ? std::strtol(ms, nullptr, 10) : 0;
  return std::chrono::milliseconds(n > 0 ? n : 100);
}

class Adder : public POA_Demo::Echo {
public:
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    return static_cast<CORBA::Long>(static_cast<uint32_t>(a) +
                                    static_cast<uint32_t>(b));
  }
  void ping() override {}
  void shutdown() override {}
};

// Our ORB serving the Echo servant on 127.0.0.1 behind the tests' key
// adapter (under "echo"), its reactor run by `threads` threads;
// `concurrency` is the server strategy's "-ORBConcurrency".
class Our_Server {
public:
  Our_Server(const char *concurrency, unsigned threads) {
    static std::atomic<int> made{0};
    const std::string id = "load-server-" + std::to_string(++made);
    qel_test::Arg_Vector args{"load-server", "-ORBListenEndpoints",
                              "iiop://127.0.0.1:0",
                              "-ORBDottedDecimalAddresses", "1"};
    int argc = args.argc();
    orb_ = CORBA::ORB_init(argc, args.argv(), id.c_str());
    if (orb_ == nullptr)
      return;
    ZOT_ORB_Core &core = *orb_->orb_core();
    auto *const factory = dynamic_cast<ZOT_Default_Server_Strategy_Factory *>(
        core.server_factory());
    if (factory == nullptr)
      return;
    std::string option("-ORBConcurrency"), value(concurrency);
    char *words[] = {&option[0], &value[0], nullptr};
    factory->parse_args(2, words);
    auto *const adapter = new qel_test::Key_Adapter;
    adapter->add("echo", &servant_);
    core.adapter_registry().insert(adapter);
    if (core.thread_lane_resources_manager()->open_default_resources() != 0)
      return;
    const auto *const iiop = dynamic_cast<ZOT_IIOP_Acceptor *>(
        core.lane_resources()->acceptor_registry()->get_acceptor(
            IOP::TAG_INTERNET_IOP));
    if (iiop == nullptr)
      return;
    port_ = iiop->default_address().get_port_number();
    for (unsigned i = 0; i < threads; ++i)
      pool_.emplace_back([this] { zot_test::run_until_shutdown(orb_); });
  }
  // After the clients closed: a connection's own thread ends then.
  ~Our_Server() {
    if (orb_ == nullptr)
      return;
    orb_->shutdown(false);
    for (std::thread &t : pool_)
      t.join();
    orb_->destroy();
    CORBA::release(orb_);
  }
  Our_Server(const Our_Server &) = delete;
  Our_Server &operator=(const Our_Server &) = delete;

  unsigned short port() const { return port_; }
  std::string key() const { return "echo"; }
  // The server's threads share the process with the clients.
  bool in_process() const { return true; }
  double child_cpu_seconds() const { return 0; }

private:
  Adder servant_;
  CORBA::ORB_ptr orb_ = nullptr;
  unsigned short port_ = 0;
  std::vector<std::thread> pool_;
};

// A server in a process of its own: README.md's or omniORB's.
template <class Child> struct Child_Server {
  Child &child;
  unsigned short port() const { return child.port(); }
  std::string key() const { return child.key(); }
  bool in_process() const { return false; }
  double child_cpu_seconds() const { return child.cpu_seconds(); }
};

class Omni_Server {
public:
  Omni_Server() : peer_(QEL_OMNI_ECHO_SERVER) {}
  unsigned short port() const { return peer_.ior().empty() ? 0 : peer_.port(); }
  std::string key() const { return "Echo"; }
  double cpu_seconds() const {
    return qel_bench::process_cpu_seconds(peer_.pid());
  }

private:
  zot_test::Echo_Peer_Process peer_;
};

// A server that names no key of its own: "echo".
template <class Server> struct Our_Key {
  Server &server;
  unsigned short port() const { return server.opened() ? server.port() : 0; }
  std::string key() const { return "echo"; }
  bool in_process() const { return true; }
  double child_cpu_seconds() const { return 0; }
};

double cpu_seconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Window {
  uint64_t calls = 0, fewest = 0, most = 0;
  double seconds = 0;
  // CPU time of the process and of the clients' threads in the window.
  double process_cpu = 0, client_cpu = 0;
};

// `n` clients of the server on `port`, each connected and answered once
// before the next connects.
class Clients {
public:
  Clients(unsigned short port, const std::string &key, int n)
      : request_(qel_bench::add_request(key)) {
    for (int i = 0; i < n && port != 0; ++i) {
      const int fd = qel_bench::connected(port);
      if (fd == -1)
        return;
      fds_.push_back(fd);
      if (!call(fd, reply_))
        return;
    }
    ready_ = port != 0;
  }
  ~Clients() {
    for (const int fd : fds_)
      ::close(fd);
  }
  Clients(const Clients &) = delete;
  Clients &operator=(const Clients &) = delete;

  bool ready() const { return ready_ && !fds_.empty(); }

  // Every client calls until the window is over; false when a call failed.
  bool run(std::chrono::milliseconds span, Window &w) {
    std::vector<uint64_t> calls(fds_.size(), 0);
    std::vector<double> cpu(fds_.size(), 0);
    std::atomic<size_t> waiting{fds_.size()};
    std::atomic<bool> go{false}, stop{false}, failed{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < fds_.size(); ++i)
      threads.emplace_back([&, i] {
        std::vector<unsigned char> reply;
        --waiting;
        while (!go.load(std::memory_order_acquire))
          std::this_thread::yield();
        uint64_t made = 0;
        const double cpu_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        while (!stop.load(std::memory_order_relaxed)) {
          if (!call(fds_[i], reply)) {
            failed = true;
            break;
          }
          ++made;
        }
        calls[i] = made;
        cpu[i] = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu_start;
      });
    while (waiting.load() != 0)
      std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(span);
    stop = true;
    for (std::thread &t : threads)
      t.join();
    w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    w.process_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
    w.client_cpu = 0;
    for (const double c : cpu)
      w.client_cpu += c;
    w.calls = 0;
    for (const uint64_t c : calls)
      w.calls += c;
    w.fewest = *std::min_element(calls.begin(), calls.end());
    w.most = *std::max_element(calls.begin(), calls.end());
    return !failed;
  }

private:
  bool call(int fd, std::vector<unsigned char> &reply) const {
    return qel_bench::send_all(fd, request_.data(), request_.size()) &&
           qel_bench::recv_message(fd, reply) == qel_bench::add_reply_size &&
           reply[7] == qel_test::giop_reply;
  }

  qel_test::Bytes request_;
  std::vector<unsigned char> reply_;
  std::vector<int> fds_;
  bool ready_ = false;
};

// Iterations of `n` clients calling `server`'s add(); time per call.
template <class Server>
void load(benchmark::State &state, Server &server, int n) {
  Clients clients(server.port(), server.key(), n);
  if (!clients.ready()) {
    state.SkipWithError("the clients could not connect and call");
    return;
  }
  const std::chrono::milliseconds span = window();
  uint64_t fewest = UINT64_MAX, most = 0, calls = 0;
  double server_cpu = 0;
  for (auto _ : state) {
    Window w;
    const double child_start = server.child_cpu_seconds();
    if (!clients.run(span, w) || w.calls == 0) {
      state.SkipWithError("a call failed");
      return;
    }
    if (w.fewest == 0) {
      state.SkipWithError("a client was starved");
      return;
    }
    state.SetIterationTime(w.seconds / static_cast<double>(w.calls));
    fewest = std::min(fewest, w.fewest);
    most = std::max(most, w.most);
    calls += w.calls;
    server_cpu += server.in_process()
                      ? w.process_cpu - w.client_cpu
                      : server.child_cpu_seconds() - child_start;
  }
  if (calls != 0)
    state.counters["cpu_us"] = server_cpu * 1e6 / static_cast<double>(calls);
  state.counters["min_calls"] = static_cast<double>(fewest);
  state.counters["max_calls"] = static_cast<double>(most);
}

unsigned pool_size(int clients) {
  const char *threads = std::getenv("QEL_LOAD_BENCH_THREADS");
  const long n = threads != nullptr ? std::strtol(threads, nullptr, 10) : 0;
  if (n > 0)
    return static_cast<unsigned>(n);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(static_cast<unsigned>(clients), cores);
}

// The README's server, run by as many threads.
void readme(benchmark::State &state, int n) {
  qel_bench::Readme_Server child(pool_size(n));
  if (!child.opened()) {
    state.SkipWithError("the README's server did not start");
    return;
  }
  Child_Server<qel_bench::Readme_Server> server{child};
  load(state, server, n);
}

void pool(benchmark::State &state, int n) {
  Our_Server server("reactive", pool_size(n));
  load(state, server, n);
}

// One thread runs the reactor, which only accepts.
void per_connection(benchmark::State &state, int n) {
  Our_Server server("thread-per-connection", 1);
  load(state, server, n);
}

// The tests' server: a select reactor run by one thread.
void select_reactor(benchmark::State &state, int n) {
  zot_test::Echo_Test_Server server;
  Our_Key<zot_test::Echo_Test_Server> keyed{server};
  load(state, keyed, n);
}

void omni(benchmark::State &state, int n) {
  if (*QEL_OMNI_ECHO_SERVER == '\0' ||
      ::access(QEL_OMNI_ECHO_SERVER, X_OK) != 0) {
    state.SkipWithError("omniORB's Echo server was not built");
    return;
  }
  Omni_Server child;
  Child_Server<Omni_Server> server{child};
  load(state, server, n);
}

struct Row {
  int clients;
  const char *readme, *pool, *per_connection, *select, *omni;
};

const Row rows[] = {
    {1, "BM_readme_add_N1", "BM_pool_add_N1", "BM_per_connection_add_N1",
     "BM_select_add_N1", "BM_omni_add_N1"},
    {8, "BM_readme_add_N8", "BM_pool_add_N8", "BM_per_connection_add_N8",
     "BM_select_add_N8", "BM_omni_add_N8"},
    {64, "BM_readme_add_N64", "BM_pool_add_N64", "BM_per_connection_add_N64",
     "BM_select_add_N64", "BM_omni_add_N64"},
};

const qel_bench::Pair pairs[] = {
    {"BM_readme_add_N1", "BM_omni_add_N1"},
    {"BM_readme_add_N8", "BM_omni_add_N8"},
    {"BM_readme_add_N64", "BM_omni_add_N64"},
    {"BM_pool_add_N1", "BM_omni_add_N1"},
    {"BM_per_connection_add_N1", "BM_omni_add_N1"},
    {"BM_select_add_N1", "BM_omni_add_N1"},
    {"BM_pool_add_N8", "BM_omni_add_N8"},
    {"BM_per_connection_add_N8", "BM_omni_add_N8"},
    {"BM_select_add_N8", "BM_omni_add_N8"},
    {"BM_pool_add_N64", "BM_omni_add_N64"},
    {"BM_per_connection_add_N64", "BM_omni_add_N64"},
    {"BM_select_add_N64", "BM_omni_add_N64"},
};

} // namespace

int main(int argc, char **argv) {
  for (const Row &r : rows)
    for (benchmark::internal::Benchmark *b :
         {benchmark::RegisterBenchmark(r.readme, readme, r.clients),
          benchmark::RegisterBenchmark(r.pool, pool, r.clients),
          benchmark::RegisterBenchmark(r.per_connection, per_connection,
                                       r.clients),
          benchmark::RegisterBenchmark(r.select, select_reactor, r.clients),
          benchmark::RegisterBenchmark(r.omni, omni, r.clients)})
      b->UseManualTime()->Iterations(3);
  return qel_bench::run_with_ratios(argc, argv, pairs, "add() call");
}
