// What one event costs in the epoll reactor's loop against a bare one-shot
// epoll loop doing the same read, on one thread: one socket pair whose read
// end stays readable, one handler that reads one byte per event. The bare
// loop waits for one event, reads the byte and re-arms the handle, as the
// reactor must to keep a handle with one thread at a time.
//
// The reactor is driven both ways a user drives it: without a time-out,
// and with one, which the reactor keeps counting down.
//
// The pair is filled in advance with a chunk of bytes and refilled when it
// runs dry, so no write sits in the timed path of either side.
//
// Instructions per event (user space): QEL_BENCH_EVENTS=N makes every
// benchmark run exactly N iterations; run one benchmark at a time under
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*BM_*'
// with --benchmark_filter=<its name>, for two values of N, and divide the
// difference of the totals by the difference of the N.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/Dev_Poll_Reactor.h"
#include "qel/Event_Handler.h"
#include "qel/Time_Value.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.2; // seconds per benchmark: the run stays short

// A socket pair whose read end stays readable: one byte is read per event
// and the pair is refilled as it runs dry.
class Ready_Pair {
public:
  Ready_Pair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0,
                     fds_) == -1)
      fds_[0] = fds_[1] = -1;
    else if (!refill())
      close_ends();
  }
  ~Ready_Pair() { close_ends(); }
  Ready_Pair(const Ready_Pair &) = delete;
  Ready_Pair &operator=(const Ready_Pair &) = delete;

  bool ok() const { return fds_[0] != -1; }
  int read_end() const { return fds_[0]; }

  // Reads one byte; false when none was there.
  bool consume() {
    char byte;
    if (::read(fds_[0], &byte, 1) != 1)
      return false;
    return --left_ != 0 || refill();
  }

private:
  static constexpr size_t chunk = 4096;

  bool refill() {
    static const char bytes[chunk] = {};
    if (::write(fds_[1], bytes, chunk) != static_cast<ssize_t>(chunk))
      return false;
    left_ = chunk;
    return true;
  }

  void close_ends() {
    for (int &fd : fds_)
      if (fd != -1) {
        ::close(fd);
        fd = -1;
      }
  }

  int fds_[2];
  size_t left_ = 0;
};

class Byte_Reader : public QEL_Event_Handler {
public:
  explicit Byte_Reader(Ready_Pair &pair) : pair_(pair) {}
  int get_handle() const override { return pair_.read_end(); }
  int handle_input(int) override { return pair_.consume() ? 0 : -1; }

private:
  Ready_Pair &pair_;
};

// `timed`: each call gets a time-out (never reached) to count down.
void BM_QEL_Dev_Poll_Reactor(benchmark::State &state, bool timed) {
  Ready_Pair pair;
  Byte_Reader reader(pair);
  QEL_Dev_Poll_Reactor reactor; // closed before the handler and pair go
  if (!pair.ok() || !reactor.initialized() ||
      reactor.register_handler(&reader, QEL_Event_Handler::READ_MASK) == -1) {
    state.SkipWithError("setup failed");
    return;
  }
  QEL_Time_Value tv(3600);
  for (auto _ : state) {
    const int result =
        timed ? reactor.handle_events(tv) : reactor.handle_events();
    if (result != 1) {
      state.SkipWithError("handle_events dispatched nothing");
      break;
    }
  }
  reactor.close();
}

void BM_bare_oneshot_epoll(benchmark::State &state) {
  Ready_Pair pair;
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event armed{};
  armed.events = EPOLLIN | EPOLLONESHOT;
  armed.data.ptr = &pair;
  if (!pair.ok() || epoll == -1 ||
      ::epoll_ctl(epoll, EPOLL_CTL_ADD, pair.read_end(), &armed) != 0) {
    state.SkipWithError("setup failed");
    if (epoll != -1)
      ::close(epoll);
    return;
  }
  for (auto _ : state) {
    epoll_event event;
    if (::epoll_wait(epoll, &event, 1, -1) != 1) {
      state.SkipWithError("epoll_wait failed");
      break;
    }
    Ready_Pair *ready = static_cast<Ready_Pair *>(event.data.ptr);
    if (!ready->consume() ||
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, ready->read_end(), &armed) != 0) {
      state.SkipWithError("read or re-arm failed");
      break;
    }
  }
  ::close(epoll);
}

const qel_bench::Pair pairs[] = {
    {"BM_QEL_Dev_Poll_Reactor/no_timeout", "BM_bare_oneshot_epoll"},
    {"BM_QEL_Dev_Poll_Reactor/timeout", "BM_bare_oneshot_epoll"},
};

} // namespace

int main(int argc, char **argv) {
  const char *events = std::getenv("QEL_BENCH_EVENTS");
  const long fixed = events != nullptr ? std::atol(events) : 0;
  for (benchmark::internal::Benchmark *b :
       {benchmark::RegisterBenchmark("BM_QEL_Dev_Poll_Reactor/no_timeout",
                                     BM_QEL_Dev_Poll_Reactor, false),
        benchmark::RegisterBenchmark("BM_QEL_Dev_Poll_Reactor/timeout",
                                     BM_QEL_Dev_Poll_Reactor, true),
        benchmark::RegisterBenchmark("BM_bare_oneshot_epoll",
                                     BM_bare_oneshot_epoll)}) {
    if (fixed > 0)
      b->Iterations(fixed);
    else
      b->MinTime(min_time);
  }
  return qel_bench::run_with_ratios(argc, argv, pairs, "event");
}
