// Multi-threaded dispatch: an echo server (64-byte requests, 100 loopback
// connections) run by a reactor's loop on several threads, against a bare
// epoll loop on one thread in the same run.
//
// The load comes from a forked client process (four threads, each keeping
// its share of the connections in 64-byte ping-pong), so getrusage() of
// this process is the server's CPU alone. A run lasts QEL_MT_ECHO_SECONDS
// (default 1) or until 10 million requests were answered, whichever comes
// first. Two figures per server, each its own benchmark with the figure as
// its manual time, so that the ratio table gives both with their spread:
// - cpu_per_req: server CPU (user + system) per answered request;
// - time_per_req: wall time per answered request, the inverse of the
//   throughput (a ratio of 1.43 is 0.7x the baseline's throughput).
// Counters: req/s, cpu_us/req and starved (connections never answered).
//
// Servers are named KIND/threads:N; a reactor joins by adding a line to
// `servers` below. bare_epoll is the shared bare echo loop (level-triggered,
// up to 256 events a wait), on one thread the baseline.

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

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qel/Event_Handler.h"
#include "qel/Dev_Poll_Reactor.h"
#include "qel/TP_Reactor.h"
#include "support/Bare_Epoll_Echo.h"
#include "support/Echo_Handler.h"
#include "support/Ratio_Report.h"

namespace {

constexpr size_t message = 64;
constexpr int connections = 100;
constexpr int client_threads = 4;
constexpr long max_requests = 10000000;

double run_seconds() {
  const char *s = std::getenv("QEL_MT_ECHO_SECONDS");
  const double v = s != nullptr ? std::atof(s) : 0.0;
  return v > 0 && v <= 60 ? v : 1.0;
}

double now_s() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double cpu_s() {
  rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Whole transfers over the control pipes; a 60 s poll only detects hangs.
bool transfer(int fd, void *p, size_t n, bool out) {
  char *c = static_cast<char *>(p);
  while (n > 0) {
    pollfd pf{fd, static_cast<short>(out ? POLLOUT : POLLIN), 0};
    if (::poll(&pf, 1, 60000) != 1)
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

struct Load_Result {
  long replies = 0;
  int starved = 0;
  double seconds = 0;
};

// Ping-pong on `fds` until `deadline` or until `budget` replies; the
// replies per connection go to `replies`.
void ping_pong(const std::vector<int> &fds, double deadline, long budget,
               std::vector<long> &replies) {
  static const char request[message] = {};
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<size_t> got(fds.size(), 0);
  for (size_t i = 0; i < fds.size(); ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &ev);
    (void)::send(fds[i], request, message, MSG_NOSIGNAL);
  }
  long total = 0;
  epoll_event events[64];
  while (total < budget && now_s() < deadline) {
    const int n = ::epoll_wait(ep, events, 64, 100);
    for (int e = 0; e < n; ++e) {
      const size_t i = events[e].data.u64;
      char buf[message];
      const ssize_t r = ::recv(fds[i], buf, message - got[i], MSG_DONTWAIT);
      if (r <= 0 || (got[i] += static_cast<size_t>(r)) < message)
        continue;
      got[i] = 0;
      ++replies[i];
      ++total;
      (void)::send(fds[i], request, message, MSG_NOSIGNAL);
    }
  }
  ::close(ep);
}

// The child: connect, report, wait for the go, load, report, wait to end.
int client(const sockaddr_in &server, double seconds, int control, int report) {
  std::vector<int> fds;
  for (int i = 0; i < connections; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1 || ::connect(fd, reinterpret_cast<const sockaddr *>(&server),
                              sizeof server) == -1)
      return 1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fds.push_back(fd);
  }
  char go = 0;
  if (!transfer(report, &go, 1, true) || !transfer(control, &go, 1, false))
    return 1;
  std::vector<std::vector<int>> shares(client_threads);
  std::vector<std::vector<long>> replies(client_threads);
  for (size_t i = 0; i < fds.size(); ++i)
    shares[i % client_threads].push_back(fds[i]);
  const double start = now_s();
  std::vector<std::thread> threads;
  for (int t = 0; t < client_threads; ++t) {
    replies[t].assign(shares[t].size(), 0);
    threads.emplace_back(ping_pong, std::cref(shares[t]), start + seconds,
                         max_requests / client_threads, std::ref(replies[t]));
  }
  for (std::thread &t : threads)
    t.join();
  Load_Result result;
  result.seconds = now_s() - start;
  for (const auto &share : replies)
    for (long r : share) {
      result.replies += r;
      result.starved += r == 0 ? 1 : 0;
    }
  if (!transfer(report, &result, sizeof result, true))
    return 1;
  (void)transfer(control, &go, 1, false);
  const linger reset = {1, 0}; // no TIME_WAIT left for the next run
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
  // Serves `conns` on `threads` threads.
  virtual bool start(const std::vector<int> &conns, int threads) = 0;
  virtual void stop() = 0;

protected:
  template <class F> void spawn(int threads, F loop) {
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back(loop);
  }
  void join() {
    for (std::thread &t : threads_)
      t.join();
    threads_.clear();
  }

private:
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

using qel_bench::Echo_Handler;

// REACTOR's loop on every thread; `make` builds the reactor as the broker
// does.
template <class REACTOR> class Reactor_Server : public Server {
public:
  explicit Reactor_Server(REACTOR *reactor) : reactor_(reactor) {}
  bool start(const std::vector<int> &conns, int threads) override {
    if (!reactor_->initialized())
      return false;
    for (int fd : conns) {
      handlers_.emplace_back(new Echo_Handler(fd));
      if (reactor_->register_handler(handlers_.back().get(),
                                     QEL_Event_Handler::READ_MASK) == -1)
        return false;
    }
    spawn(threads, [this] {
      while (reactor_->handle_events() >= 0) {
      }
    });
    return true;
  }
  void stop() override {
    reactor_->deactivate(1);
    join();
    reactor_->close();
  }

private:
  std::unique_ptr<REACTOR> reactor_;
  std::vector<std::unique_ptr<Echo_Handler>> handlers_;
};

struct Server_Kind {
  const char *name;
  Server *(*make)();
};
const Server_Kind servers[] = {
    {"bare_epoll", [] { return static_cast<Server *>(new Bare_Epoll_Server); }},
    // Followers queue last in, first out, as the broker makes them.
    {"tp_reactor",
     [] {
       return static_cast<Server *>(new Reactor_Server<QEL_TP_Reactor>(
           new QEL_TP_Reactor(nullptr, nullptr, true, 0)));
     }},
    {"epoll_reactor",
     [] {
       return static_cast<Server *>(new Reactor_Server<QEL_Dev_Poll_Reactor>(
           new QEL_Dev_Poll_Reactor(nullptr, nullptr, 0, nullptr, 1, 0)));
     }},
};

std::unique_ptr<Server> make_server(const std::string &kind) {
  for (const Server_Kind &k : servers)
    if (kind == k.name)
      return std::unique_ptr<Server>(k.make());
  return nullptr;
}

// ------------------------------------------------------------- one run

struct Run_Figures {
  Load_Result load;
  double cpu = 0;
};

// Accepts the client's connections, serves them, measures. An empty
// string, or why it failed.
std::string run_once(const std::string &kind, int threads, Run_Figures &out) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int control[2] = {-1, -1}, report[2] = {-1, -1};
  if (listener == -1 ||
      ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) ||
      ::listen(listener, connections) ||
      ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) ||
      ::pipe2(control, O_CLOEXEC) || ::pipe2(report, O_CLOEXEC))
    return "no listening socket or pipes";
  const double seconds = run_seconds();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(listener);
    ::_exit(client(addr, seconds, control[0], report[1]));
  }
  ::close(control[0]);
  ::close(report[1]);
  std::vector<int> conns;
  std::unique_ptr<Server> server = make_server(kind);
  char go = 'g';
  bool ok = child > 0 && server != nullptr;
  while (ok && static_cast<int>(conns.size()) < connections) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ok = fd != -1;
    if (ok)
      conns.push_back(fd);
  }
  ok =
      ok && transfer(report[0], &go, 1, false) && server->start(conns, threads);
  const double cpu_start = cpu_s();
  ok = ok && transfer(control[1], &go, 1, true) &&
       transfer(report[0], &out.load, sizeof out.load, false);
  out.cpu = cpu_s() - cpu_start;
  (void)transfer(control[1], &go, 1, true);
  if (child > 0)
    ::waitpid(child, nullptr, 0);
  if (server != nullptr)
    server->stop();
  for (int fd : conns)
    ::close(fd);
  for (int fd : {listener, control[1], report[0]})
    ::close(fd);
  if (!ok)
    return "the run failed";
  return out.load.replies > 0 ? "" : "no request was answered";
}

// `cpu` picks the figure given as the benchmark's time.
void BM_MT_Echo(benchmark::State &state, const std::string &kind, int threads,
                bool cpu) {
  for (auto _ : state) {
    Run_Figures f;
    const std::string failure = run_once(kind, threads, f);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    const double replies = static_cast<double>(f.load.replies);
    state.SetIterationTime((cpu ? f.cpu : f.load.seconds) / replies);
    state.counters["req/s"] = replies / f.load.seconds;
    state.counters["cpu_us/req"] = f.cpu * 1e6 / replies;
    state.counters["starved"] = f.load.starved;
  }
}

std::string bench_name(const char *figure, const char *kind, int threads) {
  return std::string("MT_Echo/") + figure + "/" + kind +
         "/threads:" + std::to_string(threads);
}

struct Config {
  const char *kind;
  int threads;
};
// Each against bare_epoll on one thread.
const Config ours[] = {{"tp_reactor", 4},
                       {"tp_reactor", 1},
                       {"epoll_reactor", 4},
                       {"epoll_reactor", 1},
                       {"bare_epoll", 4}};
const char *const figures[] = {"cpu_per_req", "time_per_req"};
constexpr size_t pair_count = 2 * (sizeof ours / sizeof ours[0]);

} // namespace

int main(int argc, char **argv) {
  static std::vector<std::string> names;
  names.reserve(4 * pair_count);
  static qel_bench::Pair pairs[pair_count];
  auto add = [](const char *figure, const Config &c) {
    names.push_back(bench_name(figure, c.kind, c.threads));
    benchmark::RegisterBenchmark(names.back().c_str(), BM_MT_Echo,
                                 std::string(c.kind), c.threads,
                                 figure == figures[0])
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    return names.back().c_str();
  };
  size_t p = 0;
  for (const char *figure : figures) {
    const char *baseline = add(figure, Config{"bare_epoll", 1});
    for (const Config &c : ours)
      pairs[p++] = {add(figure, c), baseline};
  }
  return qel_bench::run_with_ratios(argc, argv, pairs, "answered request");
}
