// The cost of a reactor notification against the raw socket-pair traffic
// underneath it. Two pairs: one thread that notifies its own select reactor
// and runs one round of its loop, against write, select() and read on a
// socket pair; and a round trip between two threads (a notification to the
// other thread's reactor, whose upcall notifies back), against a one-byte
// ping-pong over a socket pair with select() on both sides. The round trips
// count the CPU time of the whole process, both threads together.

#include <benchmark/benchmark.h>

#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "qel/Event_Handler.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Select_Reactor.h"
#include "qel/Time_Value.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short

class Flag_Handler : public QEL_Event_Handler {
public:
  int handle_input(int) override {
    fired = true;
    return 0;
  }
  bool fired = false;
};

// Runs until the loop has dispatched the handler; false when it failed.
bool run_until_fired(QEL_Select_Reactor &reactor, Flag_Handler &handler) {
  while (!handler.fired)
    if (reactor.handle_events() == -1)
      return false;
  handler.fired = false;
  return true;
}

void BM_QEL_notify_dispatch_same_thread(benchmark::State &state) {
  QEL_Select_Reactor reactor;
  Flag_Handler handler;
  for (auto _ : state) {
    reactor.notify(&handler, QEL_Event_Handler::READ_MASK);
    if (!run_until_fired(reactor, handler)) {
      state.SkipWithError("handle_events failed");
      break;
    }
  }
}
BENCHMARK(BM_QEL_notify_dispatch_same_thread)->MinTime(min_time);

// What one wake-up needs at the least: a byte written, select() seeing it,
// the byte read.
bool wait_readable(int handle) {
  fd_set read_set;
  FD_ZERO(&read_set);
  FD_SET(handle, &read_set);
  return ::select(handle + 1, &read_set, nullptr, nullptr, nullptr) == 1;
}

void BM_raw_socketpair_write_select_read(benchmark::State &state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == -1) {
    state.SkipWithError("socketpair failed");
    return;
  }
  char byte = 'x';
  for (auto _ : state) {
    if (::write(fds[1], &byte, 1) != 1 || !wait_readable(fds[0]) ||
        ::read(fds[0], &byte, 1) != 1) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_raw_socketpair_write_select_read)->MinTime(min_time);

// The far side's upcall answers by notifying the near side's reactor.
class Echo_Handler : public QEL_Event_Handler {
public:
  Echo_Handler(QEL_Select_Reactor &back, QEL_Event_Handler &answer)
      : back_(back), answer_(answer) {}
  int handle_input(int) override {
    back_.notify(&answer_, QEL_Event_Handler::READ_MASK);
    return 0;
  }

private:
  QEL_Select_Reactor &back_;
  QEL_Event_Handler &answer_;
};

void BM_QEL_notify_round_trip(benchmark::State &state) {
  QEL_Select_Reactor near_side;
  Flag_Handler answer;
  Echo_Handler echo(near_side, answer);
  QEL_Select_Reactor far_side; // outlives the thread that runs it
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::thread far_thread([&] {
    far_side.owner(QEL_OS::thr_self());
    running = true;
    while (!stop)
      far_side.handle_events();
  });
  while (!running)
    std::this_thread::yield();
  QEL_Select_Reactor *const far = &far_side;

  for (auto _ : state) {
    far->notify(&echo, QEL_Event_Handler::READ_MASK);
    if (!run_until_fired(near_side, answer)) {
      state.SkipWithError("handle_events failed");
      break;
    }
  }
  stop = true;
  far->notify(); // a bare wake-up lets the loop see `stop`
  far_thread.join();
}
BENCHMARK(BM_QEL_notify_round_trip)->MinTime(min_time)->MeasureProcessCPUTime();

void BM_raw_socketpair_ping_pong(benchmark::State &state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == -1) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread far_thread([&] {
    char byte = 0;
    while (wait_readable(fds[1]) && ::read(fds[1], &byte, 1) == 1 &&
           byte != 'q')
      if (::write(fds[1], &byte, 1) != 1)
        break;
  });
  char byte = 'p';
  for (auto _ : state) {
    if (::write(fds[0], &byte, 1) != 1 || !wait_readable(fds[0]) ||
        ::read(fds[0], &byte, 1) != 1) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  byte = 'q';
  if (::write(fds[0], &byte, 1) != 1)
    ::shutdown(fds[0], SHUT_RDWR); // the far side then reads the end
  far_thread.join();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_raw_socketpair_ping_pong)
    ->MinTime(min_time)
    ->MeasureProcessCPUTime();

const qel_bench::Pair pairs[] = {
    {"BM_QEL_notify_dispatch_same_thread",
     "BM_raw_socketpair_write_select_read"},
    {"BM_QEL_notify_round_trip", "BM_raw_socketpair_ping_pong"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "notification");
}
