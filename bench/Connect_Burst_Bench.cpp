// 200 clients connecting at the same moment to our ORB's IIOP listener (an
// ORB as ORB_init makes it, its reactor run by two threads), beside a raw
// listener with the platform's longest queue of pending connections that
// one thread accepts in a loop. An iteration starts 200 non-blocking
// connects at once and ends when every one is established; its time is
// that span. A connect whose SYN the kernel dropped because the queue of
// pending connections was full waits about a second for its
// retransmission: the counters give the slowest connect of the run and how
// many connects waited a second or more (none should).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Arg_Vector.h"
#include "support/Ratio_Report.h"
#include "support/Run_Until_Shutdown.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/orb/Thread_Lane_Resources_Manager.h"
#include "zot/transport/Acceptor_Registry.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int burst = 200;

// Our ORB listening on 127.0.0.1, run by two threads.
class Our_Server {
public:
  Our_Server() {
    qel_test::Arg_Vector args{"burst-server", "-ORBListenEndpoints",
                              "iiop://127.0.0.1:0",
                              "-ORBDottedDecimalAddresses", "1"};
    int argc = args.argc();
    orb_ = CORBA::ORB_init(argc, args.argv(), "burst-server");
    if (orb_ == nullptr)
      return;
    ZOT_ORB_Core &core = *orb_->orb_core();
    if (core.thread_lane_resources_manager()->open_default_resources() != 0)
      return;
    const auto *const iiop = dynamic_cast<ZOT_IIOP_Acceptor *>(
        core.lane_resources()->acceptor_registry()->get_acceptor(
            IOP::TAG_INTERNET_IOP));
    if (iiop == nullptr)
      return;
    port_ = iiop->default_address().get_port_number();
    for (int i = 0; i < 2; ++i)
      pool_.emplace_back([this] { zot_test::run_until_shutdown(orb_); });
  }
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

private:
  CORBA::ORB_ptr orb_ = nullptr;
  unsigned short port_ = 0;
  std::vector<std::thread> pool_;
};

// A listener with the longest queue the platform allows; one thread
// accepts and keeps the connections until the listener goes.
class Raw_Server {
public:
  Raw_Server() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ == -1 ||
        ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd == -1) {
          if (errno == EINTR || errno == ECONNABORTED)
            continue;
          return; // the listener was shut down
        }
        if (stop_.load()) {
          ::close(fd);
          return;
        }
        accepted_.push_back(fd);
        if (accepted_.size() >= 4 * burst) {
          for (const int f : accepted_)
            ::close(f);
          accepted_.clear();
        }
      }
    });
  }
  ~Raw_Server() {
    stop_ = true;
    if (listener_ != -1)
      ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable())
      thread_.join();
    for (const int f : accepted_)
      ::close(f);
    if (listener_ != -1)
      ::close(listener_);
  }
  Raw_Server(const Raw_Server &) = delete;
  Raw_Server &operator=(const Raw_Server &) = delete;
  unsigned short port() const { return port_; }

private:
  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> accepted_;
  std::thread thread_;
};

struct Burst {
  double seconds = 0;
  double slowest = 0;
  int late = 0; // connects of a second or more
  bool ok = false;
};

// `burst` non-blocking connects to `port` started together; each one's
// time runs until its socket is writable.
Burst connect_burst(unsigned short port) {
  Burst b;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  std::vector<pollfd> fds;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < burst; ++i) {
    const int fd =
        ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd == -1)
      break;
    fds.push_back({fd, POLLOUT, 0});
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 &&
        errno != EINPROGRESS)
      break;
  }
  size_t pending = fds.size();
  bool failed = fds.size() != static_cast<size_t>(burst);
  while (!failed && pending != 0) {
    if (::poll(fds.data(), fds.size(), 10000) <= 0) {
      failed = true;
      break;
    }
    const double at =
        std::chrono::duration<double>(Clock::now() - start).count();
    for (pollfd &p : fds) {
      if (p.fd < 0 || p.revents == 0)
        continue;
      int error = 0;
      socklen_t len = sizeof error;
      if ((p.revents & (POLLERR | POLLHUP)) != 0 ||
          ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 ||
          error != 0)
        failed = true;
      b.slowest = std::max(b.slowest, at);
      b.late += at >= 1.0 ? 1 : 0;
      ::close(p.fd);
      p.fd = -1;
      --pending;
    }
  }
  b.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const pollfd &p : fds)
    if (p.fd >= 0)
      ::close(p.fd);
  b.ok = !failed;
  return b;
}

template <class Server> void run_bursts(benchmark::State &state) {
  Server server;
  if (server.port() == 0) {
    state.SkipWithError("the server did not open");
    return;
  }
  double slowest = 0;
  int late = 0;
  for (auto _ : state) {
    const Burst b = connect_burst(server.port());
    if (!b.ok) {
      state.SkipWithError("a connect failed");
      return;
    }
    state.SetIterationTime(b.seconds);
    slowest = std::max(slowest, b.slowest);
    late += b.late;
  }
  state.counters["slowest_ms"] = slowest * 1e3;
  state.counters["waited_1s"] = late;
}

void BM_Ours_Connect_Burst(benchmark::State &state) {
  run_bursts<Our_Server>(state);
}
void BM_Raw_Connect_Burst(benchmark::State &state) {
  run_bursts<Raw_Server>(state);
}
BENCHMARK(BM_Ours_Connect_Burst)->UseManualTime()->Iterations(20);
BENCHMARK(BM_Raw_Connect_Burst)->UseManualTime()->Iterations(20);

const qel_bench::Pair pairs[] = {
    {"BM_Ours_Connect_Burst", "BM_Raw_Connect_Burst"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "burst");
}
