// Echo servers under load: how a user's server built on each reactor holds
// up against a bare epoll server, with the figures a user would look at.
//
// A load client (a forked process, so that the server's descriptors and
// system calls are its own) keeps C loopback connections busy with 64-byte
// ping-pong for a fixed time (1 s; QEL_LOAD_SECONDS changes it): every
// connection sends a request and waits for the whole echo before sending
// the next. The servers echo what they read:
// - bare_epoll: one thread, level-triggered epoll_wait() for up to 256
//   events, recv() and send() per ready socket; the baseline;
// - select_reactor, tp_reactor, epoll_reactor: handlers as a user writes
//   them (QEL_SOCK_Stream recv, then send_n), the loop run by 1 to 8
//   threads calling handle_events(); the thread-pool and epoll reactors
//   are made as the broker makes its reactor, with threads waiting to lead
//   queued last in, first out.
//
// Each benchmark is one run; its time per iteration is the time per
// answered request (wall clock), so the ratio table gives bare epoll's
// throughput over ours. Counters: req/s; p50 and p99 latency in us, where
// every request still unanswered at the end counts with its age; starved,
// the connections that got no reply at all; and per request the server's
// system calls and context switches (counted per server thread with
// perf_event_open, 0 when the system does not allow it) and CPU time.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <linux/perf_event.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qel/Dev_Poll_Reactor.h"
#include "qel/Event_Handler.h"
#include "qel/Select_Reactor.h"
#include "qel/TP_Reactor.h"
#include "support/Bare_Epoll_Echo.h"
#include "support/Echo_Handler.h"
#include "support/Ratio_Report.h"

namespace {

constexpr size_t message = 64;

double run_seconds() {
  const char *s = std::getenv("QEL_LOAD_SECONDS");
  const double v = s != nullptr ? std::atof(s) : 0.0;
  return v > 0 ? v : 1.0;
}

uint64_t now_ns() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<uint64_t>(ts.tv_nsec);
}

bool write_all(int fd, const void *p, size_t n) {
  const char *c = static_cast<const char *>(p);
  while (n > 0) {
    const ssize_t w = ::write(fd, c, n);
    if (w <= 0)
      return false;
    c += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool read_all(int fd, void *p, size_t n) {
  char *c = static_cast<char *>(p);
  while (n > 0) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 120000) != 1)
      return false;
    const ssize_t r = ::read(fd, c, n);
    if (r <= 0)
      return false;
    c += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// ------------------------------------------------------------------ client

struct Client_Result {
  int connected = 0;
  long replies = 0;
  int starved = 0;
  double p50_us = 0, p99_us = 0;
};

struct Connection {
  int fd = -1;
  size_t got = 0;
  uint64_t sent_ns = 0;
  long replies = 0;
  char buf[message];
};

// Ping-pong on `conns` until `deadline`; the latency of every reply, then
// the age of every request left unanswered, go to `latencies`.
void client_loop(std::vector<Connection> &conns, uint64_t deadline,
                 std::vector<uint64_t> &latencies) {
  static const char request[message] = {};
  const int ep = ::epoll_create1(0);
  for (size_t i = 0; i < conns.size(); ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, conns[i].fd, &ev);
    conns[i].sent_ns = now_ns();
    ::send(conns[i].fd, request, message, MSG_NOSIGNAL);
  }
  epoll_event events[256];
  for (uint64_t now = now_ns(); now < deadline; now = now_ns()) {
    const int wait_ms = static_cast<int>((deadline - now) / 1000000 + 1);
    const int n = ::epoll_wait(ep, events, 256, wait_ms);
    for (int e = 0; e < n; ++e) {
      Connection &c = conns[events[e].data.u64];
      const ssize_t r =
          ::recv(c.fd, c.buf + c.got, message - c.got, MSG_DONTWAIT);
      if (r <= 0)
        continue;
      c.got += static_cast<size_t>(r);
      if (c.got < message)
        continue;
      const uint64_t t = now_ns();
      if (t < deadline) {
        latencies.push_back(t - c.sent_ns);
        ++c.replies;
      }
      c.got = 0;
      c.sent_ns = now_ns();
      ::send(c.fd, request, message, MSG_NOSIGNAL);
    }
  }
  for (Connection &c : conns)
    latencies.push_back(deadline > c.sent_ns ? deadline - c.sent_ns : 0);
  ::close(ep);
}

double percentile_us(std::vector<uint64_t> &v, double p) {
  if (v.empty())
    return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * v.size()));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return static_cast<double>(v[k]) / 1000.0;
}

// The child's whole life: connect, say so, wait for the go, load the
// server, report, wait for leave to close.
int client_process(const sockaddr_in &server, int connections, double seconds,
                   int control, int report) {
  std::vector<Connection> conns(static_cast<size_t>(connections));
  Client_Result result;
  for (Connection &c : conns) {
    c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (c.fd == -1 ||
        ::connect(c.fd, reinterpret_cast<const sockaddr *>(&server),
                  sizeof server) == -1)
      break;
    const int one = 1;
    ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++result.connected;
  }
  write_all(report, &result.connected, sizeof result.connected);
  char go;
  if (result.connected != connections || !read_all(control, &go, 1))
    return 1;

  const int threads = connections < 2 ? 1 : 2;
  std::vector<std::vector<Connection>> shares(static_cast<size_t>(threads));
  for (size_t i = 0; i < conns.size(); ++i)
    shares[i % shares.size()].push_back(conns[i]);
  std::vector<std::vector<uint64_t>> latencies(shares.size());
  const uint64_t deadline = now_ns() + static_cast<uint64_t>(seconds * 1e9);
  std::vector<std::thread> workers;
  for (size_t t = 0; t < shares.size(); ++t) {
    latencies[t].reserve(1 << 20);
    workers.emplace_back(client_loop, std::ref(shares[t]), deadline,
                         std::ref(latencies[t]));
  }
  for (std::thread &w : workers)
    w.join();

  std::vector<uint64_t> all;
  for (auto &l : latencies)
    all.insert(all.end(), l.begin(), l.end());
  for (const auto &share : shares)
    for (const Connection &c : share) {
      result.replies += c.replies;
      if (c.replies == 0)
        ++result.starved;
    }
  result.p50_us = percentile_us(all, 0.50);
  result.p99_us = percentile_us(all, 0.99);
  write_all(report, &result, sizeof result);
  read_all(control, &go, 1);
  // A reset leaves no TIME_WAIT behind for the next run's ports.
  const linger reset = {1, 0};
  for (Connection &c : conns) {
    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(c.fd);
  }
  return 0;
}

// ---------------------------------------------------------- server meters

// The tracepoint id of system call entry; -1 when it cannot be read.
long syscall_tracepoint() {
  static const long id = [] {
    for (const char *path :
         {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
          "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
      std::ifstream in(path);
      long v = -1;
      if (in >> v)
        return v;
    }
    return -1L;
  }();
  return id;
}

int open_counter(uint32_t type, uint64_t config) {
  perf_event_attr attr{};
  attr.size = sizeof attr;
  attr.type = type;
  attr.config = config;
  attr.exclude_hv = 1;
  return static_cast<int>(
      ::syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

uint64_t read_counter(int fd) {
  uint64_t v = 0;
  if (fd == -1 || ::read(fd, &v, sizeof v) != sizeof v)
    return 0;
  return v;
}

// What one server thread costs: opened by the thread itself, read by the
// bench's thread.
struct Thread_Meter {
  void start() {
    const long tp = syscall_tracepoint();
    syscalls =
        tp < 0 ? -1
               : open_counter(PERF_TYPE_TRACEPOINT, static_cast<uint64_t>(tp));
    switches = open_counter(PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CONTEXT_SWITCHES);
    ::pthread_getcpuclockid(::pthread_self(), &clock);
    timespec ts;
    ::clock_gettime(clock, &ts);
    cpu_start = ts.tv_sec * 1e9 + ts.tv_nsec;
    ready.store(true);
  }
  void read(double &calls, double &ctxsw, double &cpu_ns) const {
    calls += static_cast<double>(read_counter(syscalls));
    ctxsw += static_cast<double>(read_counter(switches));
    timespec ts;
    ::clock_gettime(clock, &ts);
    cpu_ns += ts.tv_sec * 1e9 + ts.tv_nsec - cpu_start;
  }
  ~Thread_Meter() {
    if (syscalls != -1)
      ::close(syscalls);
    if (switches != -1)
      ::close(switches);
  }
  int syscalls = -1, switches = -1;
  clockid_t clock{};
  double cpu_start = 0;
  std::atomic<bool> ready{false};
};

// ----------------------------------------------------------------- servers

class Server {
public:
  virtual ~Server() = default;
  // Serves the accepted connections on `threads` threads, each measured.
  virtual bool start(const std::vector<int> &conns, int threads) = 0;
  virtual void stop() = 0;
  void measure(double &calls, double &ctxsw, double &cpu_ns) const {
    for (const auto &m : meters_)
      m->read(calls, ctxsw, cpu_ns);
  }

protected:
  template <class F> void spawn(int threads, F loop) {
    for (int i = 0; i < threads; ++i) {
      meters_.emplace_back(new Thread_Meter);
      Thread_Meter *m = meters_.back().get();
      threads_.emplace_back([m, loop] {
        m->start();
        loop();
      });
    }
    for (const auto &m : meters_)
      while (!m->ready.load())
        std::this_thread::yield();
  }
  void join() {
    for (std::thread &t : threads_)
      t.join();
    threads_.clear();
  }
  std::vector<std::unique_ptr<Thread_Meter>> meters_;
  std::vector<std::thread> threads_;
};

class Bare_Epoll_Server : public Server {
public:
  bool start(const std::vector<int> &conns, int threads) override {
    if (!echo_.open(conns))
      return false;
    spawn(threads, [this] { echo_.run(); });
    return true;
  }
  void stop() override {
    echo_.stop();
    join();
  }

private:
  qel_bench::Bare_Epoll_Echo echo_;
};

// The reactors as the broker makes its own: threads waiting to lead queue
// last in, first out, so that the thread most recently busy (still awake,
// its cache warm) leads next.
template <class R> struct Maker {
  static R make() { return R(); }
};
template <> struct Maker<QEL_TP_Reactor> {
  static QEL_TP_Reactor make() {
    return QEL_TP_Reactor(nullptr, nullptr, true, 0);
  }
};
template <> struct Maker<QEL_Dev_Poll_Reactor> {
  static QEL_Dev_Poll_Reactor make() {
    return QEL_Dev_Poll_Reactor(nullptr, nullptr, 0, nullptr, 1, 0);
  }
};

using qel_bench::Echo_Handler;

template <class REACTOR> class Reactor_Server : public Server {
public:
  bool start(const std::vector<int> &conns, int threads) override {
    if (!reactor_.initialized())
      return false;
    for (int fd : conns) {
      handlers_.emplace_back(new Echo_Handler(fd));
      if (reactor_.register_handler(handlers_.back().get(),
                                    QEL_Event_Handler::READ_MASK) == -1)
        return false;
    }
    spawn(threads, [this] {
      // The select reactor runs in its owner thread only.
      reactor_.owner(QEL_OS::thr_self());
      while (reactor_.handle_events() >= 0) {
      }
    });
    return true;
  }
  void stop() override {
    reactor_.deactivate(1);
    join();
    reactor_.close();
  }

private:
  REACTOR reactor_{Maker<REACTOR>::make()};
  std::vector<std::unique_ptr<Echo_Handler>> handlers_;
};

std::unique_ptr<Server> make_server(const std::string &kind) {
  if (kind == "bare_epoll")
    return std::unique_ptr<Server>(new Bare_Epoll_Server);
  if (kind == "select_reactor")
    return std::unique_ptr<Server>(new Reactor_Server<QEL_Select_Reactor>);
  if (kind == "tp_reactor")
    return std::unique_ptr<Server>(new Reactor_Server<QEL_TP_Reactor>);
  return std::unique_ptr<Server>(new Reactor_Server<QEL_Dev_Poll_Reactor>);
}

// ------------------------------------------------------------- one run

void run_load(benchmark::State &state, std::string kind, int threads,
              int connections) {
  const double seconds = run_seconds();
  for (auto _ : state) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof addr;
    if (listener == -1 ||
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) ||
        ::listen(listener, 4096) ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len)) {
      state.SkipWithError("no listening socket");
      return;
    }
    int control[2], report[2];
    if (::pipe(control) || ::pipe(report)) {
      state.SkipWithError("no pipes");
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(listener);
      ::close(control[1]);
      ::close(report[0]);
      ::_exit(
          client_process(addr, connections, seconds, control[0], report[1]));
    }
    ::close(control[0]);
    ::close(report[1]);

    std::vector<int> conns;
    int connected = 0;
    bool ok = child > 0 && read_all(report[0], &connected, sizeof connected) &&
              connected == connections;
    while (ok && static_cast<int>(conns.size()) < connections) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      ok = fd != -1;
      if (ok)
        conns.push_back(fd);
    }
    std::unique_ptr<Server> server = make_server(kind);
    ok = ok && server->start(conns, threads);
    Client_Result result;
    ok = ok && write_all(control[1], "g", 1) &&
         read_all(report[0], &result, sizeof result);
    double calls = 0, ctxsw = 0, cpu_ns = 0;
    if (ok)
      server->measure(calls, ctxsw, cpu_ns);
    write_all(control[1], "b", 1);
    if (child > 0)
      ::waitpid(child, nullptr, 0);
    server->stop();
    for (int fd : conns)
      ::close(fd);
    ::close(listener);
    ::close(control[1]);
    ::close(report[0]);

    if (!ok || result.replies == 0) {
      state.SkipWithError(ok ? "no request was answered" : "the run failed");
      return;
    }
    const double replies = static_cast<double>(result.replies);
    state.SetIterationTime(seconds / replies);
    state.counters["req/s"] = replies / seconds;
    state.counters["p50_us"] = result.p50_us;
    state.counters["p99_us"] = result.p99_us;
    state.counters["starved"] = result.starved;
    state.counters["syscalls/req"] = calls / replies;
    state.counters["ctxsw/req"] = ctxsw / replies;
    state.counters["cpu_us/req"] = cpu_ns / 1000.0 / replies;
  }
}

// ------------------------------------------------------------ the table

struct Config {
  const char *kind;
  int threads;
};

const Config reactors[] = {
    {"select_reactor", 1}, {"tp_reactor", 1},    {"tp_reactor", 2},
    {"tp_reactor", 4},     {"epoll_reactor", 1}, {"epoll_reactor", 2},
    {"epoll_reactor", 4},  {"epoll_reactor", 8},
};
const int loads[] = {1, 10, 100, 500};
// Beyond what select() can take: the epoll reactor only.
const int big_load = 2000;

constexpr size_t pair_count =
    sizeof loads / sizeof loads[0] * (sizeof reactors / sizeof reactors[0]) + 4;

std::string bare_name(int c) {
  return "Load/bare_epoll/C:" + std::to_string(c);
}

std::string our_name(const Config &r, int c) {
  return std::string("Load/") + r.kind +
         "/threads:" + std::to_string(r.threads) + "/C:" + std::to_string(c);
}

void add(const std::string &name, const char *kind, int threads, int c) {
  benchmark::RegisterBenchmark(name.c_str(), run_load, std::string(kind),
                               threads, c)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char **argv) {
  // Two thousand connections take four thousand descriptors and more.
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  static std::vector<std::string> names;
  names.reserve(2 * pair_count);
  static qel_bench::Pair pairs[pair_count];
  size_t p = 0;
  auto pair_up = [&](const Config &r, int c) {
    names.push_back(our_name(r, c));
    add(names.back(), r.kind, r.threads, c);
    pairs[p].ours = names.back().c_str();
    names.push_back(bare_name(c));
    pairs[p].baseline = names.back().c_str();
    ++p;
  };
  for (int c : loads) {
    add(bare_name(c), "bare_epoll", 1, c);
    for (const Config &r : reactors)
      pair_up(r, c);
  }
  add(bare_name(big_load), "bare_epoll", 1, big_load);
  for (const Config &r : reactors)
    if (std::strcmp(r.kind, "epoll_reactor") == 0)
      pair_up(r, big_load);
  return qel_bench::run_with_ratios(argc, argv, pairs, "answered request");
}
