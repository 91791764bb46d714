// Events per second through the reactors against bare system loops doing
// the same reads.
//
// Select reactor: 1, 100 and 1000 socket pairs whose read ends stay
// readable; one round is one handle_events() that dispatches every pair
// once, each handler reading one byte. The baseline copies a prepared
// fd_set, calls select() and reads one byte from each ready handle: select's
// own scan is the physical limit. select() only takes handles below
// FD_SETSIZE, and 1000 pairs are 2000 descriptors, so each write end is
// moved to 1024 or above (it is never waited on) and the read ends keep the
// low numbers; the descriptor limit is raised at start for that.
//
// Thread-pool reactor: 64 readable pairs served by 1, 2, 4 and 8 threads,
// each handle_events() one event. The baseline is an epoll loop with the
// same threads, one event per epoll_wait() and EPOLLONESHOT re-armed after
// the read: like the pool, a handle is never served by two threads at once.
// A one-threaded epoll loop would be cheaper still, but it does not show
// what the extra threads cost or gain.
//
// The pairs are filled in advance with a chunk of bytes and refilled when
// drained, so no write sits in the timed path of either side. The ratio
// table compares CPU time per iteration (a round for select, one event for
// the pools; summed over the threads); the events/s counters are wall-clock
// throughput.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "qel/Event_Handler.h"
#include "qel/Select_Reactor.h"
#include "qel/TP_Reactor.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.2; // seconds per benchmark: the run stays short
const int pool_pairs = 64;   // enough ready handles for 8 threads
const size_t chunk = 4096;   // bytes written per refill

// A socket pair whose read end stays readable: one byte is read per event
// and the pair is refilled as it runs dry.
class Ready_Pair {
public:
  Ready_Pair() = default;
  ~Ready_Pair() { close_ends(); }
  Ready_Pair(const Ready_Pair &) = delete;
  Ready_Pair &operator=(const Ready_Pair &) = delete;

  // The read end non-blocking (a fault shows as an error, not a hang), the
  // write end at FD_SETSIZE or above. False when out of descriptors.
  bool open() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == -1)
      return false;
    read_end = fds[0];
    write_end = ::fcntl(fds[1], F_DUPFD_CLOEXEC, FD_SETSIZE);
    ::close(fds[1]);
    if (write_end == -1 || read_end >= FD_SETSIZE)
      return false;
    const int flags = ::fcntl(read_end, F_GETFL);
    return flags != -1 &&
           ::fcntl(read_end, F_SETFL, flags | O_NONBLOCK) != -1 && refill();
  }

  // Reads one byte; false when none was there.
  bool consume() {
    char byte;
    if (::read(read_end, &byte, 1) != 1)
      return false;
    return --left_ != 0 || refill();
  }

  int read_end = -1;
  int write_end = -1;

private:
  bool refill() {
    static const char bytes[chunk] = {};
    if (::write(write_end, bytes, chunk) != static_cast<ssize_t>(chunk))
      return false;
    left_ = chunk;
    return true;
  }

  void close_ends() {
    if (read_end != -1)
      ::close(read_end);
    if (write_end != -1)
      ::close(write_end);
  }

  size_t left_ = 0;
};

typedef std::vector<std::unique_ptr<Ready_Pair>> Pairs;

bool open_pairs(Pairs &pairs, int count) {
  for (int i = 0; i < count; ++i) {
    pairs.emplace_back(new Ready_Pair);
    if (!pairs.back()->open())
      return false;
  }
  return true;
}

// Reads the byte made ready for it; a failed read removes the handler.
// The one-thread loop counts its events in `count`; the pool has none.
class Byte_Reader : public QEL_Event_Handler {
public:
  Byte_Reader(Ready_Pair &pair, long *count) : pair_(pair), count_(count) {}
  int handle_input(int) override {
    if (count_ != nullptr)
      ++*count_;
    return pair_.consume() ? 0 : -1;
  }

private:
  Ready_Pair &pair_;
  long *count_;
};

typedef std::vector<std::unique_ptr<Byte_Reader>> Readers;

bool register_readers(QEL_Select_Reactor &reactor, Pairs &pairs,
                      Readers &readers, long *count = nullptr) {
  for (auto &pair : pairs) {
    readers.emplace_back(new Byte_Reader(*pair, count));
    if (reactor.register_handler(pair->read_end, readers.back().get(),
                                 QEL_Event_Handler::READ_MASK) == -1)
      return false;
  }
  return true;
}

void report_rate(benchmark::State &state, long events) {
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events),
                                                  benchmark::Counter::kIsRate);
}

// ------------------------------------------------------ one-thread select

void BM_QEL_Select_Reactor(benchmark::State &state, int pair_count) {
  Pairs pairs;
  Readers readers;
  long events = 0;
  QEL_Select_Reactor reactor; // closed before the handlers and pairs go
  if (!open_pairs(pairs, pair_count) ||
      !register_readers(reactor, pairs, readers, &events)) {
    state.SkipWithError("setup failed (descriptor limit?)");
    return;
  }
  long wanted = 0;
  for (auto _ : state) {
    wanted += pair_count;
    while (events < wanted)
      if (reactor.handle_events() == -1) {
        state.SkipWithError("handle_events failed");
        return;
      }
  }
  report_rate(state, events);
  reactor.close();
}
BENCHMARK_CAPTURE(BM_QEL_Select_Reactor, 1_pair, 1)->MinTime(min_time);
BENCHMARK_CAPTURE(BM_QEL_Select_Reactor, 100_pairs, 100)->MinTime(min_time);
BENCHMARK_CAPTURE(BM_QEL_Select_Reactor, 1000_pairs, 1000)->MinTime(min_time);

void BM_bare_select(benchmark::State &state, int pair_count) {
  Pairs pairs;
  if (!open_pairs(pairs, pair_count)) {
    state.SkipWithError("setup failed (descriptor limit?)");
    return;
  }
  std::vector<Ready_Pair *> by_handle(FD_SETSIZE, nullptr);
  fd_set wait_set;
  FD_ZERO(&wait_set);
  int max_handle = -1;
  for (auto &pair : pairs) {
    FD_SET(pair->read_end, &wait_set);
    by_handle[pair->read_end] = pair.get();
    max_handle = std::max(max_handle, pair->read_end);
  }
  long events = 0;
  for (auto _ : state) {
    fd_set ready = wait_set;
    const int found =
        ::select(max_handle + 1, &ready, nullptr, nullptr, nullptr);
    if (found <= 0) {
      state.SkipWithError("select failed");
      return;
    }
    for (int handle = 0; handle <= max_handle; ++handle)
      if (FD_ISSET(handle, &ready) && !by_handle[handle]->consume()) {
        state.SkipWithError("read failed");
        return;
      }
    events += found;
  }
  report_rate(state, events);
}
BENCHMARK_CAPTURE(BM_bare_select, 1_pair, 1)->MinTime(min_time);
BENCHMARK_CAPTURE(BM_bare_select, 100_pairs, 100)->MinTime(min_time);
BENCHMARK_CAPTURE(BM_bare_select, 1000_pairs, 1000)->MinTime(min_time);

// ------------------------------------------------------------ thread pools
//
// Every thread runs the same number of iterations and every iteration finds
// a ready handle, so no thread waits at the end; the fixtures are built
// before the threads start and torn down after they have all finished.

struct TP_Fixture {
  Pairs pairs;
  Readers readers;
  QEL_TP_Reactor reactor;
};
TP_Fixture *tp_fixture = nullptr;

void tp_teardown(const benchmark::State &) {
  if (tp_fixture != nullptr) {
    tp_fixture->reactor.deactivate(1);
    tp_fixture->reactor.close();
  }
  delete tp_fixture;
  tp_fixture = nullptr;
}

void tp_setup(const benchmark::State &state) {
  tp_fixture = new (std::nothrow) TP_Fixture;
  if (tp_fixture == nullptr)
    return;
  if (!open_pairs(tp_fixture->pairs, pool_pairs) ||
      !register_readers(tp_fixture->reactor, tp_fixture->pairs,
                        tp_fixture->readers))
    tp_teardown(state);
}

void BM_QEL_TP_Reactor(benchmark::State &state, int) {
  if (tp_fixture == nullptr) {
    state.SkipWithError("setup failed");
    return;
  }
  QEL_TP_Reactor &reactor = tp_fixture->reactor;
  long events = 0;
  for (auto _ : state) {
    const int result = reactor.handle_events();
    if (result == -1) {
      state.SkipWithError("handle_events failed");
      break;
    }
    events += result;
  }
  report_rate(state, events);
}

struct Epoll_Fixture {
  Pairs pairs;
  int epoll = -1;
  ~Epoll_Fixture() {
    if (epoll != -1)
      ::close(epoll);
  }
};
Epoll_Fixture *epoll_fixture = nullptr;

const uint32_t oneshot_read = EPOLLIN | EPOLLONESHOT;

void epoll_teardown(const benchmark::State &) {
  delete epoll_fixture;
  epoll_fixture = nullptr;
}

void epoll_setup(const benchmark::State &state) {
  epoll_fixture = new (std::nothrow) Epoll_Fixture;
  if (epoll_fixture == nullptr)
    return;
  epoll_fixture->epoll = ::epoll_create1(EPOLL_CLOEXEC);
  bool ok = epoll_fixture->epoll != -1 &&
            open_pairs(epoll_fixture->pairs, pool_pairs);
  for (size_t i = 0; ok && i < epoll_fixture->pairs.size(); ++i) {
    Ready_Pair *pair = epoll_fixture->pairs[i].get();
    epoll_event event = {};
    event.events = oneshot_read;
    event.data.ptr = pair;
    ok = ::epoll_ctl(epoll_fixture->epoll, EPOLL_CTL_ADD, pair->read_end,
                     &event) == 0;
  }
  if (!ok)
    epoll_teardown(state);
}

void BM_bare_epoll(benchmark::State &state, int) {
  if (epoll_fixture == nullptr) {
    state.SkipWithError("setup failed");
    return;
  }
  const int epoll = epoll_fixture->epoll;
  long events = 0;
  for (auto _ : state) {
    epoll_event event;
    if (::epoll_wait(epoll, &event, 1, -1) != 1) {
      state.SkipWithError("epoll_wait failed");
      break;
    }
    Ready_Pair *pair = static_cast<Ready_Pair *>(event.data.ptr);
    event.events = oneshot_read;
    if (!pair->consume() ||
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, pair->read_end, &event) != 0) {
      state.SkipWithError("read or re-arm failed");
      break;
    }
    ++events;
  }
  report_rate(state, events);
}

#define POOL_BENCHMARK(func, setup, teardown, name, threads)                   \
  BENCHMARK_CAPTURE(func, name, threads)                                       \
      ->Threads(threads)                                                       \
      ->Setup(setup)                                                           \
      ->Teardown(teardown)                                                     \
      ->UseRealTime()                                                          \
      ->MinTime(min_time)

POOL_BENCHMARK(BM_QEL_TP_Reactor, tp_setup, tp_teardown, 1_thread, 1);
POOL_BENCHMARK(BM_QEL_TP_Reactor, tp_setup, tp_teardown, 2_threads, 2);
POOL_BENCHMARK(BM_QEL_TP_Reactor, tp_setup, tp_teardown, 4_threads, 4);
POOL_BENCHMARK(BM_QEL_TP_Reactor, tp_setup, tp_teardown, 8_threads, 8);
POOL_BENCHMARK(BM_bare_epoll, epoll_setup, epoll_teardown, 1_thread, 1);
POOL_BENCHMARK(BM_bare_epoll, epoll_setup, epoll_teardown, 2_threads, 2);
POOL_BENCHMARK(BM_bare_epoll, epoll_setup, epoll_teardown, 4_threads, 4);
POOL_BENCHMARK(BM_bare_epoll, epoll_setup, epoll_teardown, 8_threads, 8);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_Select_Reactor/1_pair", "BM_bare_select/1_pair"},
    {"BM_QEL_Select_Reactor/100_pairs", "BM_bare_select/100_pairs"},
    {"BM_QEL_Select_Reactor/1000_pairs", "BM_bare_select/1000_pairs"},
    {"BM_QEL_TP_Reactor/1_thread", "BM_bare_epoll/1_thread"},
    {"BM_QEL_TP_Reactor/2_threads", "BM_bare_epoll/2_threads"},
    {"BM_QEL_TP_Reactor/4_threads", "BM_bare_epoll/4_threads"},
    {"BM_QEL_TP_Reactor/8_threads", "BM_bare_epoll/8_threads"},
};

// 1000 pairs with the write ends above FD_SETSIZE need about 2100
// descriptors.
void raise_descriptor_limit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

} // namespace

int main(int argc, char **argv) {
  raise_descriptor_limit();
  return qel_bench::run_with_ratios(
      argc, argv, pairs, "iteration (select: a round over all pairs)");
}
