// What one event costs a reactor: one socket pair whose read end stays
// readable, one handler that reads one byte, one handle_events() per event
// with a caller's time-out (as a server loop runs it), against a bare
// one-shot epoll loop doing the same read (epoll_wait for one event, read,
// re-arm).
//
// Instruction counts: `Reactor_Event_Bench --kernel=KIND [--events=N]`
// runs N events (default 100000) of one loop inside run_kernel(), so that
//   valgrind --tool=callgrind --toggle-collect='*run_kernel*'
//     build/bench/Reactor_Event_Bench --kernel=select_reactor
// counts only the loop; the instructions divided by N are the cost of one
// event. KIND is one of the names in `loops` below.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qel/Dev_Poll_Reactor.h"
#include "qel/Event_Handler.h"
#include "qel/Select_Reactor.h"
#include "qel/TP_Reactor.h"
#include "qel/Time_Value.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short
const size_t chunk = 4096;   // bytes written per refill

// A socket pair whose read end stays readable: one byte is read per event,
// and the pair is refilled as it runs dry (one write per 4096 events).
class Ready_Pair {
public:
  ~Ready_Pair() {
    for (int fd : fds_)
      if (fd != -1)
        ::close(fd);
  }

  bool open() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) == -1)
      return false;
    const int flags = ::fcntl(fds_[0], F_GETFL);
    return flags != -1 && ::fcntl(fds_[0], F_SETFL, flags | O_NONBLOCK) != -1 &&
           refill();
  }

  // Reads one byte; false when none was there.
  bool consume() {
    char byte;
    if (::read(fds_[0], &byte, 1) != 1)
      return false;
    return --left_ != 0 || refill();
  }

  int read_end() const { return fds_[0]; }

private:
  bool refill() {
    static const char bytes[chunk] = {};
    if (::write(fds_[1], bytes, chunk) != static_cast<ssize_t>(chunk))
      return false;
    left_ = chunk;
    return true;
  }

  int fds_[2] = {-1, -1};
  size_t left_ = 0;
};

// One event loop over one ready pair.
class Event_Loop {
public:
  virtual ~Event_Loop() = default;
  // False when the loop cannot be set up.
  virtual bool open() = 0;
  // Runs `events` events; false when one failed.
  virtual bool run(long events) = 0;
};

class Byte_Reader : public QEL_Event_Handler {
public:
  explicit Byte_Reader(Ready_Pair &pair) : pair_(pair) {}
  int get_handle() const override { return pair_.read_end(); }
  int handle_input(int) override {
    ++events;
    return pair_.consume() ? 0 : -1;
  }
  long events = 0;

private:
  Ready_Pair &pair_;
};

// A reactor of the select family, driven as a server's loop drives it.
template <class REACTOR> class Reactor_Loop : public Event_Loop {
public:
  ~Reactor_Loop() override { reactor_.close(); }
  bool open() override {
    return reactor_.initialized() && pair_.open() &&
           reactor_.register_handler(&reader_, QEL_Event_Handler::READ_MASK) !=
               -1;
  }
  bool run(long events) override {
    const long wanted = reader_.events + events;
    while (reader_.events < wanted) {
      QEL_Time_Value max_wait(60);
      if (reactor_.handle_events(&max_wait) <= 0)
        return false;
    }
    return true;
  }

private:
  Ready_Pair pair_;
  Byte_Reader reader_{pair_};
  REACTOR reactor_;
};

// The physical limit of a handle that one thread at a time may serve.
class Bare_Epoll_Loop : public Event_Loop {
public:
  ~Bare_Epoll_Loop() override {
    if (epoll_ != -1)
      ::close(epoll_);
  }
  bool open() override {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event = {};
    event.events = EPOLLIN | EPOLLONESHOT;
    return epoll_ != -1 && pair_.open() &&
           ::epoll_ctl(epoll_, EPOLL_CTL_ADD, pair_.read_end(), &event) == 0;
  }
  bool run(long events) override {
    for (long i = 0; i < events; ++i) {
      epoll_event event;
      if (::epoll_wait(epoll_, &event, 1, 60000) != 1 || !pair_.consume())
        return false;
      event.events = EPOLLIN | EPOLLONESHOT;
      if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, pair_.read_end(), &event) != 0)
        return false;
    }
    return true;
  }

private:
  Ready_Pair pair_;
  int epoll_ = -1;
};

// The loops by name: another reactor joins by adding a line.
struct Loop_Kind {
  const char *name;
  Event_Loop *(*make)();
};
template <class LOOP> Event_Loop *make_loop() {
  return new LOOP;
}
const Loop_Kind loops[] = {
    {"bare_epoll", &make_loop<Bare_Epoll_Loop>},
    {"select_reactor", &make_loop<Reactor_Loop<QEL_Select_Reactor>>},
    {"tp_reactor", &make_loop<Reactor_Loop<QEL_TP_Reactor>>},
    {"epoll_reactor", &make_loop<Reactor_Loop<QEL_Dev_Poll_Reactor>>},
};

std::unique_ptr<Event_Loop> open_loop(const std::string &kind) {
  for (const Loop_Kind &k : loops)
    if (kind == k.name) {
      std::unique_ptr<Event_Loop> loop(k.make());
      return loop->open() ? std::move(loop) : nullptr;
    }
  return nullptr;
}

void BM_Event(benchmark::State &state, const std::string &kind) {
  std::unique_ptr<Event_Loop> loop = open_loop(kind);
  if (!loop) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state)
    if (!loop->run(1)) {
      state.SkipWithError("an event failed");
      return;
    }
}

// Kept out of line: callgrind's --toggle-collect names it.
__attribute__((noinline)) bool run_kernel(Event_Loop &loop, long events) {
  return loop.run(events);
}

// `--kernel=KIND [--events=N]`: 0, 1 for a bad command line, 3 on failure.
int kernel_mode(int argc, char **argv) {
  std::string kind;
  long events = 100000;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kernel=", 9) == 0)
      kind = argv[i] + 9;
    else if (std::strncmp(argv[i], "--events=", 9) == 0)
      events = std::atol(argv[i] + 9);
    else
      events = -1;
  }
  if (events <= 0) {
    std::fprintf(stderr, "usage: --kernel=KIND [--events=N]\n");
    return 1;
  }
  std::unique_ptr<Event_Loop> loop = open_loop(kind);
  if (!loop) {
    std::fprintf(stderr, "%s: unknown kind or setup failed\n", kind.c_str());
    return 3;
  }
  // Warm: the first events fault in pages and resolve symbols.
  if (!loop->run(100) || !run_kernel(*loop, events)) {
    std::fprintf(stderr, "%s: an event failed\n", kind.c_str());
    return 3;
  }
  std::printf("%s: %ld events\n", kind.c_str(), events);
  return 0;
}

const qel_bench::Pair pairs[] = {
    {"BM_Event/select_reactor", "BM_Event/bare_epoll"},
    {"BM_Event/tp_reactor", "BM_Event/bare_epoll"},
    {"BM_Event/epoll_reactor", "BM_Event/bare_epoll"},
};

} // namespace

BENCHMARK_CAPTURE(BM_Event, bare_epoll, std::string("bare_epoll"))
    ->MinTime(min_time);
BENCHMARK_CAPTURE(BM_Event, select_reactor, std::string("select_reactor"))
    ->MinTime(min_time);
BENCHMARK_CAPTURE(BM_Event, tp_reactor, std::string("tp_reactor"))
    ->MinTime(min_time);
BENCHMARK_CAPTURE(BM_Event, epoll_reactor, std::string("epoll_reactor"))
    ->MinTime(min_time);

int main(int argc, char **argv) {
  if (argc > 1 && std::strncmp(argv[1], "--kernel=", 9) == 0)
    return kernel_mode(argc, argv);
  return qel_bench::run_with_ratios(argc, argv, pairs, "event");
}
