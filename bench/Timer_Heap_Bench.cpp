// The reactors' timer heap with 10^5 live timers against the standard
// containers a timer queue could be built on: scheduling and cancelling
// against std::multimap insert and erase, expiry against std::priority_queue
// and std::multimap. Each pair does the same work on the same random times;
// after the usual table the run prints our time over the baseline's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <vector>

#include "qel/Timer_Heap.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short
const int live_timers = 100000;

QEL_Time_Value now;
QEL_Time_Value clock_now() {
  return now;
}

// Random delays up to a day, the same sequence for every benchmark.
class Delays {
public:
  Delays() : delays_(1 << 16) {
    std::mt19937 rng(42);
    for (QEL_Time_Value &d : delays_)
      d = QEL_Time_Value(static_cast<int32_t>(rng() % 86400),
                         static_cast<int32_t>(rng() % 1000000));
  }
  const QEL_Time_Value &next() { return delays_[i_++ & (delays_.size() - 1)]; }

private:
  std::vector<QEL_Time_Value> delays_;
  size_t i_ = 0;
};

class Counting_Handler : public QEL_Event_Handler {
public:
  int handle_timeout(const QEL_Time_Value &, const void *) override {
    ++calls;
    return 0;
  }
  long calls = 0;
};

struct Entry {
  QEL_Time_Value when;
  long id;
  bool operator>(const Entry &other) const { return when > other.when; }
};

// Schedules a new timer and cancels the oldest one by id.
void BM_QEL_Timer_Heap_schedule_cancel(benchmark::State &state) {
  now = QEL_Time_Value(1000);
  Delays delays;
  Counting_Handler handler;
  QEL_Timer_Heap heap(nullptr, nullptr, QEL_FPointer_Time_Policy(&clock_now));
  std::deque<long> ids;
  for (int i = 0; i < live_timers; ++i)
    ids.push_back(heap.schedule(&handler, nullptr, now + delays.next()));
  for (auto _ : state) {
    ids.push_back(heap.schedule(&handler, nullptr, now + delays.next()));
    benchmark::DoNotOptimize(heap.cancel(ids.front()));
    ids.pop_front();
  }
}
BENCHMARK(BM_QEL_Timer_Heap_schedule_cancel)->MinTime(min_time);

void BM_std_multimap_insert_erase(benchmark::State &state) {
  now = QEL_Time_Value(1000);
  Delays delays;
  typedef std::multimap<QEL_Time_Value, long> Timers;
  Timers timers;
  std::deque<Timers::iterator> ids;
  long id = 0;
  for (int i = 0; i < live_timers; ++i)
    ids.push_back(timers.insert({now + delays.next(), ++id}));
  for (auto _ : state) {
    ids.push_back(timers.insert({now + delays.next(), ++id}));
    timers.erase(ids.front());
    ids.pop_front();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_std_multimap_insert_erase)->MinTime(min_time);

// Expires the earliest timer through its upcall and schedules a new one.
void BM_QEL_Timer_Heap_expire_schedule(benchmark::State &state) {
  now = QEL_Time_Value(1000);
  Delays delays;
  Counting_Handler handler;
  QEL_Timer_Heap heap(nullptr, nullptr, QEL_FPointer_Time_Policy(&clock_now));
  for (int i = 0; i < live_timers; ++i)
    heap.schedule(&handler, nullptr, now + delays.next());
  for (auto _ : state) {
    now = heap.earliest_time();
    benchmark::DoNotOptimize(heap.expire(now));
    heap.schedule(&handler, nullptr, now + delays.next());
  }
}
BENCHMARK(BM_QEL_Timer_Heap_expire_schedule)->MinTime(min_time);

void BM_std_priority_queue_pop_push(benchmark::State &state) {
  now = QEL_Time_Value(1000);
  Delays delays;
  Counting_Handler handler;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> timers;
  long id = 0;
  for (int i = 0; i < live_timers; ++i)
    timers.push({now + delays.next(), ++id});
  for (auto _ : state) {
    now = timers.top().when;
    timers.pop();
    handler.handle_timeout(now, nullptr);
    timers.push({now + delays.next(), ++id});
  }
  benchmark::DoNotOptimize(handler.calls);
}
BENCHMARK(BM_std_priority_queue_pop_push)->MinTime(min_time);

void BM_std_multimap_pop_insert(benchmark::State &state) {
  now = QEL_Time_Value(1000);
  Delays delays;
  Counting_Handler handler;
  std::multimap<QEL_Time_Value, long> timers;
  long id = 0;
  for (int i = 0; i < live_timers; ++i)
    timers.insert({now + delays.next(), ++id});
  for (auto _ : state) {
    now = timers.begin()->first;
    timers.erase(timers.begin());
    handler.handle_timeout(now, nullptr);
    timers.insert({now + delays.next(), ++id});
  }
  benchmark::DoNotOptimize(handler.calls);
}
BENCHMARK(BM_std_multimap_pop_insert)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_Timer_Heap_schedule_cancel", "BM_std_multimap_insert_erase"},
    {"BM_QEL_Timer_Heap_expire_schedule", "BM_std_priority_queue_pop_push"},
    {"BM_QEL_Timer_Heap_expire_schedule", "BM_std_multimap_pop_insert"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "timer operation");
}
