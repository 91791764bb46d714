// A 64-byte echo server on the epoll reactor run by several threads,
// against a bare single-thread epoll echo loop, under the same load.
//
// A load client (a forked process, so that the server process's CPU time
// is the server's alone) keeps 100 connections over 127.0.0.1 busy with
// ping-pong: every connection sends 64 bytes and waits for the whole echo
// before sending again. A run ends after QEL_ECHO_SECONDS (default 0.5 s)
// or 2 million answered requests, whichever comes first.
// - bare_epoll: one thread, level-triggered epoll_wait() for up to 256
//   events, recv() and send() per ready socket;
// - epoll_reactor/threads:N: handlers as a user writes them (recv, then
//   send everything back) on a QEL_Dev_Poll_Reactor whose loop N threads
//   run with handle_events().
//
// Each benchmark is one run, reported twice: Echo_CPU gives the server's
// CPU time (getrusage, user + system) per answered request, Echo_Wall the
// wall time per answered request, so the ratio of the Echo_Wall pair is
// the bare loop's throughput over ours (1 / ratio is our share of it).
// Counters: req/s; starved, the connections that got no reply at all;
// min_share, the fewest replies one connection got over the mean.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qel/Dev_Poll_Reactor.h"
#include "qel/Event_Handler.h"
#include "support/Bare_Epoll_Echo.h"
#include "support/Ratio_Report.h"

namespace {

constexpr size_t message = 64;
constexpr int connections = 100;
constexpr long max_requests = 2000000;

double run_seconds() {
  const char *s = std::getenv("QEL_ECHO_SECONDS");
  const double v = s != nullptr ? std::atof(s) : 0.0;
  return v > 0 ? v : 0.5;
}

uint64_t now_ns() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<uint64_t>(ts.tv_nsec);
}

double process_cpu_ns() {
  rusage usage;
  if (::getrusage(RUSAGE_SELF, &usage) != 0)
    return 0;
  const auto ns = [](const timeval &tv) {
    return static_cast<double>(tv.tv_sec) * 1e9 +
           static_cast<double>(tv.tv_usec) * 1e3;
  };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Moves exactly `n` bytes over a control pipe; false on failure or after
// two minutes without progress.
bool transfer(int fd, void *p, size_t n, bool out) {
  char *c = static_cast<char *>(p);
  while (n > 0) {
    pollfd pf{fd, static_cast<short>(out ? POLLOUT : POLLIN), 0};
    if (::poll(&pf, 1, 120000) != 1)
      return false;
    const ssize_t r = out ? ::write(fd, c, n) : ::read(fd, c, n);
    if (r <= 0)
      return false;
    c += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// ------------------------------------------------------------------ client

struct Client_Result {
  long replies = 0;
  long fewest = 0; // replies of the least served connection
  int starved = 0;
};

// Ping-pong on `fds` until the deadline or until `answered` reaches the
// limit; replies per connection go to `replies`.
void client_loop(const std::vector<int> &fds, uint64_t deadline,
                 std::atomic<long> &answered, std::vector<long> &replies) {
  static const char request[message] = {};
  std::vector<size_t> got(fds.size(), 0);
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  for (size_t i = 0; i < fds.size(); ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &ev);
    ::send(fds[i], request, message, MSG_NOSIGNAL);
  }
  epoll_event events[256];
  char buf[message];
  while (now_ns() < deadline && answered.load() < max_requests) {
    const int n = ::epoll_wait(ep, events, 256, 10);
    for (int e = 0; e < n; ++e) {
      const size_t i = events[e].data.u64;
      const ssize_t r = ::recv(fds[i], buf, message - got[i], MSG_DONTWAIT);
      if (r <= 0)
        continue;
      got[i] += static_cast<size_t>(r);
      if (got[i] < message)
        continue;
      got[i] = 0;
      ++replies[i];
      answered.fetch_add(1, std::memory_order_relaxed);
      ::send(fds[i], request, message, MSG_NOSIGNAL);
    }
  }
  ::close(ep);
}

// The child's whole life: connect, say so, wait for the go, load the
// server, report, wait for leave to close.
int client_process(const sockaddr_in &server, int control, int report) {
  std::vector<int> fds;
  for (int i = 0; i < connections; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1 || ::connect(fd, reinterpret_cast<const sockaddr *>(&server),
                              sizeof server) == -1)
      break;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fds.push_back(fd);
  }
  int connected = static_cast<int>(fds.size());
  char go;
  if (!transfer(report, &connected, sizeof connected, true) ||
      connected != connections || !transfer(control, &go, 1, false))
    return 1;

  // Two load threads: one could not keep a fast server busy.
  std::vector<std::vector<int>> shares(2);
  for (size_t i = 0; i < fds.size(); ++i)
    shares[i % 2].push_back(fds[i]);
  std::vector<std::vector<long>> replies(2);
  std::atomic<long> answered{0};
  const uint64_t deadline =
      now_ns() + static_cast<uint64_t>(run_seconds() * 1e9);
  std::vector<std::thread> loaders;
  for (size_t t = 0; t < shares.size(); ++t) {
    replies[t].assign(shares[t].size(), 0);
    loaders.emplace_back(client_loop, std::cref(shares[t]), deadline,
                         std::ref(answered), std::ref(replies[t]));
  }
  for (std::thread &t : loaders)
    t.join();

  Client_Result result;
  result.fewest = max_requests;
  for (const auto &share : replies)
    for (long r : share) {
      result.replies += r;
      result.fewest = std::min(result.fewest, r);
      result.starved += r == 0 ? 1 : 0;
    }
  transfer(report, &result, sizeof result, true);
  transfer(control, &go, 1, false);
  // A reset leaves no TIME_WAIT behind for the next run's ports.
  const linger reset = {1, 0};
  for (int fd : fds) {
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  return 0;
}

// ----------------------------------------------------------------- servers

class Server {
public:
  virtual ~Server() = default;
  virtual bool start(const std::vector<int> &conns, int threads) = 0;
  virtual void stop() = 0;
};

class Bare_Epoll_Server : public Server {
public:
  bool start(const std::vector<int> &conns, int) override {
    if (!echo_.open(conns))
      return false;
    thread_ = std::thread([this] { echo_.run(); });
    return true;
  }
  void stop() override {
    if (thread_.joinable()) {
      echo_.stop();
      thread_.join();
    }
  }

private:
  qel_bench::Bare_Epoll_Echo echo_;
  std::thread thread_;
};

// What a user writes: read what came, send it all back.
class Echo_Handler : public QEL_Event_Handler {
public:
  explicit Echo_Handler(int handle) : handle_(handle) {}
  int get_handle() const override { return handle_; }
  int handle_input(int h) override {
    char buf[4096];
    const ssize_t n = ::recv(h, buf, sizeof buf, 0);
    if (n <= 0)
      return -1;
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t s = ::send(h, buf + sent, n - sent, MSG_NOSIGNAL);
      if (s <= 0)
        return -1;
      sent += s;
    }
    return 0;
  }
  int handle_close(int, unsigned long) override { return 0; }

private:
  int handle_;
};

class Reactor_Server : public Server {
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
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this] {
        while (reactor_.handle_events() >= 0) {
        }
      });
    return true;
  }
  void stop() override {
    reactor_.deactivate(1);
    for (std::thread &t : threads_)
      t.join();
    reactor_.close();
  }

private:
  std::vector<std::unique_ptr<Echo_Handler>> handlers_;
  QEL_Dev_Poll_Reactor reactor_;
  std::vector<std::thread> threads_;
};

// ------------------------------------------------------------- one run

struct Outcome {
  Client_Result client;
  double cpu_ns = 0, wall_ns = 0;
};

int listen_loopback(sockaddr_in &addr) {
  addr = sockaddr_in();
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t len = sizeof addr;
  if (listener != -1 &&
      (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) ||
       ::listen(listener, 1024) ||
       ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len))) {
    ::close(listener);
    return -1;
  }
  return listener;
}

bool run_once(Server &server, int threads, Outcome &outcome) {
  sockaddr_in addr;
  const int listener = listen_loopback(addr);
  int control[2], report[2];
  if (listener == -1 || ::pipe2(control, O_CLOEXEC) ||
      ::pipe2(report, O_CLOEXEC))
    return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(listener);
    ::_exit(client_process(addr, control[0], report[1]));
  }
  ::close(control[0]);
  ::close(report[1]);

  std::vector<int> conns;
  int connected = 0;
  bool ok = child > 0 &&
            transfer(report[0], &connected, sizeof connected, false) &&
            connected == connections;
  while (ok && static_cast<int>(conns.size()) < connections) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ok = fd != -1;
    if (ok)
      conns.push_back(fd);
  }
  ok = ok && server.start(conns, threads);
  const double cpu_start = process_cpu_ns();
  const uint64_t wall_start = now_ns();
  ok = ok && transfer(control[1], const_cast<char *>("g"), 1, true) &&
       transfer(report[0], &outcome.client, sizeof outcome.client, false);
  outcome.cpu_ns = process_cpu_ns() - cpu_start;
  outcome.wall_ns = static_cast<double>(now_ns() - wall_start);
  transfer(control[1], const_cast<char *>("b"), 1, true);
  if (child > 0)
    ::waitpid(child, nullptr, 0);
  server.stop();
  for (int fd : conns)
    ::close(fd);
  for (int fd : {listener, control[1], report[0]})
    ::close(fd);
  return ok && outcome.client.replies > 0;
}

// `threads` 0: the bare loop. `cpu`: report CPU rather than wall time.
void BM_echo(benchmark::State &state, int threads, bool cpu) {
  for (auto _ : state) {
    std::unique_ptr<Server> server;
    if (threads == 0)
      server.reset(new Bare_Epoll_Server);
    else
      server.reset(new Reactor_Server);
    Outcome outcome;
    if (!run_once(*server, threads, outcome)) {
      state.SkipWithError("the run failed");
      return;
    }
    const double replies = static_cast<double>(outcome.client.replies);
    state.SetIterationTime((cpu ? outcome.cpu_ns : outcome.wall_ns) / 1e9 /
                           replies);
    state.counters["req/s"] = replies / (outcome.wall_ns / 1e9);
    state.counters["starved"] = outcome.client.starved;
    state.counters["min_share"] =
        static_cast<double>(outcome.client.fewest) * connections / replies;
  }
}

const char *const names[][2] = {
    {"Echo_CPU/bare_epoll", "Echo_Wall/bare_epoll"},
    {"Echo_CPU/epoll_reactor/threads:1", "Echo_Wall/epoll_reactor/threads:1"},
    {"Echo_CPU/epoll_reactor/threads:2", "Echo_Wall/epoll_reactor/threads:2"},
    {"Echo_CPU/epoll_reactor/threads:4", "Echo_Wall/epoll_reactor/threads:4"},
};

const qel_bench::Pair pairs[] = {
    {names[1][0], names[0][0]}, {names[2][0], names[0][0]},
    {names[3][0], names[0][0]}, {names[1][1], names[0][1]},
    {names[2][1], names[0][1]}, {names[3][1], names[0][1]},
};

} // namespace

int main(int argc, char **argv) {
  const int threads[] = {0, 1, 2, 4};
  for (size_t i = 0; i < sizeof threads / sizeof threads[0]; ++i)
    for (int cpu = 0; cpu < 2; ++cpu)
      benchmark::RegisterBenchmark(names[i][cpu == 0 ? 1 : 0], BM_echo,
                                   threads[i], cpu != 0)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
  return qel_bench::run_with_ratios(argc, argv, pairs, "answered request");
}
