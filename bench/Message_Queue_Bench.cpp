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
// CPU time of the whole process, all threads together.

#include <benchmark/benchmark.h>

#include <condition_variable>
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
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "round");
}
