// What freeing the output queue of a connection costs when the connection
// closes with many small replies in it, per reply, as the queue grows from
// 10^3 to 10^6 replies. Each reply is queued as the server queues one that
// its client does not read: a node from the lane's message-buffer
// allocator (by default the pool allocator over the heap pool,
// QEL_Malloc with a thread mutex) over a copy of a 28-octet reply, made
// among the nodes of the requests that came in the same read (15 to a
// read), which the same allocator gives and takes back. The queue is
// freed in its order, oldest first, as closing the connection frees it.
// The baseline is the same queue with every node from the heap
// (-ORBUseLocalMemoryPool 0). Only the freeing is timed; ns_per_reply is
// the time over the replies.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "qel/Allocator.h"
#include "qel/Allocator_Adapter_T.h"
#include "qel/Local_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Message_Block.h"
#include "qel/Thread_Mutex.h"
#include "support/Ratio_Report.h"
#include "zot/giop/Queued_Data.h"
#include "zot/transport/Synch_Queued_Message.h"

namespace {

typedef QEL_Allocator_Adapter<
    QEL_Malloc<QEL_Local_Memory_Pool, QEL_Thread_Mutex>>
    Pool_Allocator;

constexpr size_t reply_size = 28;
constexpr int requests_per_read = 15;

// The queue of `replies` replies, each made with `allocator` as the server
// makes a reply its client leaves unread.
std::vector<ZOT_Queued_Message *> queue_of(size_t replies,
                                           QEL_Allocator &allocator) {
  QEL_Message_Block reply(reply_size);
  reply.wr_ptr(reply_size);
  std::vector<ZOT_Queued_Message *> queue;
  queue.reserve(replies);
  void *incoming[requests_per_read];
  while (queue.size() < replies) {
    // The requests of one read but the first wait in nodes of their own.
    for (int r = 1; r < requests_per_read; ++r)
      incoming[r] = allocator.malloc(sizeof(ZOT_Queued_Data));
    for (int r = 0; r < requests_per_read && queue.size() < replies; ++r) {
      ZOT_Synch_Queued_Message sent_in_part(&reply, nullptr);
      queue.push_back(sent_in_part.clone(&allocator));
      if (r > 0)
        allocator.free(incoming[r]);
    }
  }
  return queue;
}

template <class ALLOCATOR, size_t REPLIES>
void free_queue(benchmark::State &state) {
  double seconds = 0;
  for (auto _ : state) {
    std::unique_ptr<ALLOCATOR> allocator(new ALLOCATOR);
    std::vector<ZOT_Queued_Message *> queue = queue_of(REPLIES, *allocator);
    const auto start = std::chrono::steady_clock::now();
    for (ZOT_Queued_Message *message : queue)
      message->destroy();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    state.SetIterationTime(took);
    seconds += took;
  }
  state.counters["ns_per_reply"] =
      seconds * 1e9 /
      (static_cast<double>(state.iterations()) * static_cast<double>(REPLIES));
}

template <size_t REPLIES> void BM_Queue_Free_Pool(benchmark::State &state) {
  free_queue<Pool_Allocator, REPLIES>(state);
}
template <size_t REPLIES> void BM_Queue_Free_Heap(benchmark::State &state) {
  free_queue<QEL_New_Allocator, REPLIES>(state);
}

#define QUEUE_FREE(REPLIES)                                                    \
  BENCHMARK_TEMPLATE(BM_Queue_Free_Pool, REPLIES)->UseManualTime();            \
  BENCHMARK_TEMPLATE(BM_Queue_Free_Heap, REPLIES)->UseManualTime()
QUEUE_FREE(1000);
QUEUE_FREE(10000);
QUEUE_FREE(100000);
QUEUE_FREE(1000000);

#define PAIR(REPLIES)                                                          \
  { "BM_Queue_Free_Pool<" #REPLIES ">", "BM_Queue_Free_Heap<" #REPLIES ">" }

const qel_bench::Pair pairs[] = {PAIR(1000), PAIR(10000), PAIR(100000),
                                 PAIR(1000000)};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "queue freed");
}
