// The proactor's timers against the reactor's.
//
// - schedule_cancel: schedule a 10 s timer and cancel it by id, through
//   the proactor facade (its timer heap, plus the wake-up of its timer
//   thread) and through the epoll reactor (its timer heap, same
//   template), nobody running either loop;
// - one_ms: schedule a 1 ms timer and wait until its callback ran, with
//   one event-loop thread: the proactor's timer thread posts the expiry
//   to the signal proactor (the facade's default), whose loop thread then
//   calls back; the reactor's loop thread expires and calls back itself.
//   The time per iteration is 1 ms plus the expiry-to-callback latency.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "qel/Dev_Poll_Reactor.h"
#include "qel/Event_Handler.h"
#include "qel/Handler.h"
#include "qel/Proactor.h"
#include "support/Ratio_Report.h"
#include "support/Real_Time_Signals.h"

namespace {

class Proactor_Timer : public QEL_Handler {
public:
  void handle_time_out(const QEL_Time_Value &, const void *) override {
    fired.fetch_add(1, std::memory_order_release);
  }
  std::atomic<long> fired{0};
};

class Reactor_Timer : public QEL_Event_Handler {
public:
  int handle_timeout(const QEL_Time_Value &, const void *) override {
    fired.fetch_add(1, std::memory_order_release);
    return 0;
  }
  std::atomic<long> fired{0};
};

template <class T> void wait_for(const T &timer, long n) {
  while (timer.fired.load(std::memory_order_acquire) < n)
    std::this_thread::yield();
}

void BM_schedule_cancel_proactor(benchmark::State &state) {
  QEL_Proactor proactor;
  Proactor_Timer timer;
  const QEL_Time_Value delay(10);
  for (auto _ : state)
    proactor.cancel_timer(proactor.schedule_timer(timer, nullptr, delay));
}
BENCHMARK(BM_schedule_cancel_proactor);

void BM_schedule_cancel_reactor(benchmark::State &state) {
  QEL_Dev_Poll_Reactor reactor;
  Reactor_Timer timer;
  const QEL_Time_Value delay(10);
  for (auto _ : state)
    reactor.cancel_timer(reactor.schedule_timer(&timer, nullptr, delay));
}
BENCHMARK(BM_schedule_cancel_reactor);

void BM_one_ms_proactor(benchmark::State &state) {
  QEL_Proactor proactor;
  Proactor_Timer timer;
  std::thread loop([&] { proactor.proactor_run_event_loop(); });
  const QEL_Time_Value delay(0, 1000);
  long n = 0;
  for (auto _ : state) {
    proactor.schedule_timer(timer, nullptr, delay);
    wait_for(timer, ++n);
  }
  proactor.proactor_end_event_loop();
  loop.join();
}
BENCHMARK(BM_one_ms_proactor)->UseRealTime();

void BM_one_ms_reactor(benchmark::State &state) {
  QEL_Dev_Poll_Reactor reactor;
  Reactor_Timer timer;
  std::thread loop([&] {
    while (reactor.handle_events() >= 0) {
    }
  });
  const QEL_Time_Value delay(0, 1000);
  long n = 0;
  for (auto _ : state) {
    reactor.schedule_timer(&timer, nullptr, delay);
    wait_for(timer, ++n);
  }
  reactor.deactivate(1);
  loop.join();
}
BENCHMARK(BM_one_ms_reactor)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_schedule_cancel_proactor", "BM_schedule_cancel_reactor"},
    {"BM_one_ms_proactor", "BM_one_ms_reactor"},
};

} // namespace

int main(int argc, char **argv) {
  qel_bench::block_real_time_signals();
  return qel_bench::run_with_ratios(argc, argv, pairs, "operation");
}
