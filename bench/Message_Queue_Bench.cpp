// Message-queue throughput against a std::mutex + std::condition_variable
// deque bounded the same way (256 messages of 64 bytes, the default marks).
//
// Two threads: one producer, one consumer, a million messages per round.
// The blocks come from a ring of 512 made in advance: with at most 256
// queued and one consumer working in order, a block is done with long
// before its turn comes again, so both sides measure the queue alone.
//
// Four producers and four consumers: each message is a fresh block that
// its consumer releases, as in real use; messages per second.
//
// One thread: an enqueue followed at once by a dequeue, the lock never
// contended and nobody waiting: what every message pays on its own,
// against a std::mutex and a std::deque alone (nothing to signal when
// nobody can wait; target: at most 2x).
//
// CPU time of the whole process, all threads together.
//
// Instruction counts: `Message_Queue_Bench --kernels` runs the one-thread
// kernels once over 10^6 messages outside Google Benchmark; under
//   valgrind --tool=callgrind --toggle-collect='*::kernel_qel_queue(*'
//     Message_Queue_Bench --kernels
// (one command line) the instructions "Collected" are those of that one
// kernel; kernel_locked_deque is its baseline.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "qel/Message_Queue_T.h"
#include "support/Ratio_Report.h"

namespace {

constexpr size_t message_size = 64;
constexpr int two_thread_messages = 1000000;
constexpr int producers = 4, consumers = 4;
constexpr int per_producer = 100000;
// The bound of both queues, in messages.
constexpr size_t bound = QEL_Message_Queue_Base::DEFAULT_HWM / message_size;

typedef QEL_Message_Queue<QEL_MT_SYNCH> MT_Queue;

// The baseline: a bounded blocking queue in the standard library's terms.
class Std_Queue {
public:
  void push(QEL_Message_Block *mb) {
    std::unique_lock<std::mutex> guard(lock_);
    not_full_.wait(guard, [&] { return items_.size() < bound; });
    items_.push_back(mb);
    not_empty_.notify_one();
  }
  QEL_Message_Block *pop() {
    std::unique_lock<std::mutex> guard(lock_);
    not_empty_.wait(guard, [&] { return !items_.empty(); });
    QEL_Message_Block *mb = items_.front();
    items_.pop_front();
    not_full_.notify_one();
    return mb;
  }

private:
  std::mutex lock_;
  std::condition_variable not_empty_, not_full_;
  std::deque<QEL_Message_Block *> items_;
};

// The price of a lock and a list alone, for one thread that never waits.
class Locked_Deque {
public:
  void push(QEL_Message_Block *mb) {
    std::lock_guard<std::mutex> guard(lock_);
    items_.push_back(mb);
  }
  QEL_Message_Block *pop() {
    std::lock_guard<std::mutex> guard(lock_);
    if (items_.empty())
      return nullptr;
    QEL_Message_Block *mb = items_.front();
    items_.pop_front();
    return mb;
  }

private:
  std::mutex lock_;
  std::deque<QEL_Message_Block *> items_;
};

int push(MT_Queue &queue, QEL_Message_Block *mb) {
  return queue.enqueue_tail(mb);
}
QEL_Message_Block *pop(MT_Queue &queue) {
  QEL_Message_Block *mb = nullptr;
  return queue.dequeue_head(mb) == -1 ? nullptr : mb;
}
int push(Std_Queue &queue, QEL_Message_Block *mb) {
  queue.push(mb);
  return 0;
}
QEL_Message_Block *pop(Std_Queue &queue) {
  return queue.pop();
}
int push(Locked_Deque &queue, QEL_Message_Block *mb) {
  queue.push(mb);
  return 0;
}
QEL_Message_Block *pop(Locked_Deque &queue) {
  return queue.pop();
}

constexpr int kernel_messages = 1000000;

// Each message enqueued and dequeued at once; the number that came out as
// they went in.
template <class QUEUE>
int one_thread(QUEUE &queue, QEL_Message_Block *mb, int n) {
  int same = 0;
  for (int i = 0; i < n; ++i) {
    push(queue, mb);
    same += pop(queue) == mb;
  }
  return same;
}

__attribute__((noinline)) int kernel_qel_queue(MT_Queue &queue,
                                               QEL_Message_Block *mb, int n) {
  return one_thread(queue, mb, n);
}

__attribute__((noinline)) int
kernel_locked_deque(Locked_Deque &queue, QEL_Message_Block *mb, int n) {
  return one_thread(queue, mb, n);
}

int sequence_of(const QEL_Message_Block *mb) {
  int sequence;
  std::memcpy(&sequence, mb->rd_ptr(), sizeof sequence);
  return sequence;
}

void stamp(QEL_Message_Block *mb, int sequence) {
  mb->reset();
  mb->copy(reinterpret_cast<const char *>(&sequence), sizeof sequence);
  mb->wr_ptr(message_size - sizeof sequence);
}

template <class QUEUE> void two_threads(benchmark::State &state) {
  std::vector<QEL_Message_Block *> ring;
  for (size_t i = 0; i < 2 * bound; ++i)
    ring.push_back(new QEL_Message_Block(message_size));
  for (auto _ : state) {
    QUEUE queue;
    bool in_order = true;
    std::thread consumer([&] {
      for (int i = 0; i < two_thread_messages; ++i) {
        QEL_Message_Block *mb = pop(queue);
        if (mb == nullptr || sequence_of(mb) != i)
          in_order = false;
      }
    });
    for (int i = 0; i < two_thread_messages; ++i) {
      QEL_Message_Block *mb = ring[i % ring.size()];
      stamp(mb, i);
      push(queue, mb);
    }
    consumer.join();
    if (!in_order) {
      state.SkipWithError("messages lost or out of order");
      break;
    }
  }
  for (QEL_Message_Block *mb : ring)
    mb->release();
  state.SetItemsProcessed(state.iterations() * two_thread_messages);
}

void BM_QEL_queue_two_threads_1M(benchmark::State &state) {
  two_threads<MT_Queue>(state);
}
BENCHMARK(BM_QEL_queue_two_threads_1M)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime();

void BM_std_deque_two_threads_1M(benchmark::State &state) {
  two_threads<Std_Queue>(state);
}
BENCHMARK(BM_std_deque_two_threads_1M)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime();

template <class QUEUE>
void one_thread_rounds(benchmark::State &state,
                       int (*kernel)(QUEUE &, QEL_Message_Block *, int)) {
  QUEUE queue;
  QEL_Message_Block mb(message_size);
  mb.wr_ptr(message_size);
  for (auto _ : state)
    if (kernel(queue, &mb, kernel_messages) != kernel_messages)
      state.SkipWithError("messages lost");
  state.SetItemsProcessed(state.iterations() * kernel_messages);
}

void BM_QEL_queue_one_thread_1M(benchmark::State &state) {
  one_thread_rounds<MT_Queue>(state, kernel_qel_queue);
}
BENCHMARK(BM_QEL_queue_one_thread_1M)->Unit(benchmark::kMillisecond);

void BM_locked_deque_one_thread_1M(benchmark::State &state) {
  one_thread_rounds<Locked_Deque>(state, kernel_locked_deque);
}
BENCHMARK(BM_locked_deque_one_thread_1M)->Unit(benchmark::kMillisecond);

int run_kernels() {
  MT_Queue qel_queue;
  Locked_Deque locked_deque;
  QEL_Message_Block mb(message_size);
  mb.wr_ptr(message_size);
  const bool ok =
      kernel_qel_queue(qel_queue, &mb, kernel_messages) == kernel_messages &&
      kernel_locked_deque(locked_deque, &mb, kernel_messages) ==
          kernel_messages;
  std::printf("kernels %s\n", ok ? "agree" : "DISAGREE");
  return ok ? 0 : 1;
}

template <class QUEUE> void four_by_four(benchmark::State &state) {
  for (auto _ : state) {
    QUEUE queue;
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c)
      threads.emplace_back([&] {
        for (;;) {
          QEL_Message_Block *mb = pop(queue);
          if (mb == nullptr)
            return;
          const int sequence = sequence_of(mb);
          mb->release();
          if (sequence < 0)
            return;
        }
      });
    for (int p = 0; p < producers; ++p)
      threads.emplace_back([&] {
        for (int s = 0; s < per_producer; ++s) {
          QEL_Message_Block *mb = new QEL_Message_Block(message_size);
          stamp(mb, s);
          push(queue, mb);
        }
      });
    for (int p = 0; p < producers; ++p)
      threads[consumers + p].join();
    for (int c = 0; c < consumers; ++c) {
      QEL_Message_Block *end = new QEL_Message_Block(message_size);
      stamp(end, -1);
      push(queue, end);
    }
    for (int c = 0; c < consumers; ++c)
      threads[c].join();
  }
  state.SetItemsProcessed(state.iterations() * producers * per_producer);
}

void BM_QEL_queue_4x4_400k(benchmark::State &state) {
  four_by_four<MT_Queue>(state);
}
BENCHMARK(BM_QEL_queue_4x4_400k)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime();

void BM_std_deque_4x4_400k(benchmark::State &state) {
  four_by_four<Std_Queue>(state);
}
BENCHMARK(BM_std_deque_4x4_400k)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime();

const qel_bench::Pair pairs[] = {
    {"BM_QEL_queue_two_threads_1M", "BM_std_deque_two_threads_1M"},
    {"BM_QEL_queue_4x4_400k", "BM_std_deque_4x4_400k"},
    {"BM_QEL_queue_one_thread_1M", "BM_locked_deque_one_thread_1M"},
};

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--kernels") == 0)
    return run_kernels();
  return qel_bench::run_with_ratios(argc, argv, pairs, "round");
}
