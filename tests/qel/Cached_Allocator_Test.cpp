/*
 * Checks a fixed pool of chunks from the outside: where the chunks lie, the order in which freed
 * ones return, and what happens when the pool is exhausted or cannot be made. Several tests drain
 * the pool at the end, because a lost chunk then shows as an early null. Where errno matters it is
 * preset, so that an untouched value can be told from a written one.
 */
#include "qel/Cached_Allocator_T.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Null_Mutex.h"
#include "qel/Thread_Mutex.h"
#include "qel/Unbounded_Queue.h"

// Requests the heap cannot serve must come back as null, also under the
// sanitizers, whose allocators otherwise end the program.
extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" const char *__tsan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

struct Twelve {
  int32_t words[3];
};
static_assert(sizeof(Twelve) == 12, "a 12-byte item");

typedef QEL_Cached_Allocator<Twelve, QEL_Null_Mutex> Cache;

char *take(QEL_Allocator &a, size_t n = sizeof(Twelve)) {
  return static_cast<char *>(a.malloc(n));
}

TEST(Cached_Allocator, HandsOutPackedChunksHighestFirstUntilExhausted) {
  // Twelve bytes round up to 16 because a free chunk stores an 8-byte link in the same space and
  // has to stay aligned for it.
  EXPECT_EQ(16u, sizeof(QEL_Cached_Mem_Pool_Node<Twelve>));
  Cache a(4);
  // Sizes up to the item's are all served.
  char *first = take(a, 12);
  // A braced list is evaluated left to right, so the vector keeps the order of the takes, which
  // the 16-byte steps down checked below rely on. The request for 0 bytes uses up a chunk too.
  std::vector<char *> rest = {take(a, 1), take(a, 0), take(a, 12)};
  ASSERT_NE(nullptr, first);
  char *previous = first;
  for (char *p : rest) {
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(previous - 16, p);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 8);
    previous = p;
  }
  errno = EDOM;
  EXPECT_EQ(nullptr, take(a, 1));
  EXPECT_EQ(EDOM, errno);
}

TEST(Cached_Allocator, RefusesMoreThanOneItemWithoutErrno) {
  Cache a(2);
  errno = EDOM;
  // Thirteen bytes would fit the 16-byte chunk; the limit is the size of the item, not of the
  // chunk.
  EXPECT_EQ(nullptr, a.malloc(sizeof(Twelve) + 1));
  EXPECT_EQ(nullptr, a.calloc(sizeof(Twelve) + 1, 'x'));
  EXPECT_EQ(EDOM, errno);
  // Nothing was taken by the refusals.
  EXPECT_NE(nullptr, take(a));
  EXPECT_NE(nullptr, take(a));
}

TEST(Cached_Allocator, AFreedChunkIsTheNextHandedOut) {
  Cache a(3);
  char *x = take(a), *y = take(a), *z = take(a);
  a.free(y);
  EXPECT_EQ(y, take(a));
  a.free(x);
  a.free(z);
  EXPECT_EQ(z, take(a));
  EXPECT_EQ(x, take(a));
  EXPECT_EQ(nullptr, take(a));
  a.free(nullptr);
  EXPECT_EQ(nullptr, take(a));
}

TEST(Cached_Allocator, CallocFillsTheWholeItemOfAReusedChunk) {
  Cache a(1);
  char *p = take(a);
  std::memset(p, 0, sizeof(Twelve));
  a.free(p); // the free list now links through the chunk's first word
  // Only 5 bytes are requested, yet all 12 must carry the fill. Otherwise bytes 5 to 7 would keep
  // part of the link and bytes 8 to 11 the zeros.
  ASSERT_EQ(p, a.calloc(5, '\x6b'));
  for (size_t i = 0; i < sizeof(Twelve); ++i)
    EXPECT_EQ('\x6b', p[i]) << i;
}

TEST(Cached_Allocator, ArraysNamesSyncAndProtectAreNotSupported) {
  Cache a(4);
  errno = 0;
  EXPECT_EQ(nullptr, a.calloc(1, 4, '\0'));
  EXPECT_EQ(EOPNOTSUPP, errno);
  void *p = nullptr;
  for (int r :
       {a.remove(), a.bind("x", p), a.find("x"), a.sync(), a.protect()}) {
    EXPECT_EQ(-1, r);
  }
  EXPECT_EQ(EOPNOTSUPP, errno);
  // The array request took no chunk.
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(nullptr, take(a));
}

TEST(Cached_Allocator, ItemsSmallerThanALinkGetALinkSizedChunk) {
  QEL_Cached_Allocator<char, QEL_Null_Mutex> a(3);
  char *p = take(a, 1), *q = take(a, 1), *r = take(a, 1);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(p - 8, q);
  EXPECT_EQ(q - 8, r);
  EXPECT_EQ(nullptr, take(a, 2));
}

TEST(Cached_Allocator, APoolThatCannotBeMadeLeavesAnEmptyAllocator) {
  struct Case {
    const char *what;
    size_t n_chunks;
  };
  // With 16-byte chunks and a 64-bit size_t the first count needs 2^64 bytes, which wraps to 0 and
  // could pass for a tiny request. The second needs 2^63 - 16 bytes, which does not wrap, so the
  // heap itself has to refuse.
  for (const Case &c : {Case{"size wraps", SIZE_MAX / 16 + 1},
                        Case{"heap refuses", SIZE_MAX / 32}}) {
    SCOPED_TRACE(c.what);
    errno = 0;
    Cache a(c.n_chunks);
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ(nullptr, take(a, 1));
  }
}

TEST(Cached_Allocator, AThreadMutexKeepsConcurrentUsersApart) {
  // Four threads holding two chunks each need at most 8 of the 64, so they contend without running
  // the pool dry.
  const size_t n_chunks = 64;
  QEL_Cached_Allocator<Twelve, QEL_Thread_Mutex> a(n_chunks);
  const int n_threads = 4;
  std::vector<int> clashes(n_threads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < n_threads; ++t) {
    threads.emplace_back([&a, &clashes, t] {
      for (int i = 0; i < 5000; ++i) {
        Twelve *mine[2] = {static_cast<Twelve *>(a.malloc(sizeof(Twelve))),
                           static_cast<Twelve *>(a.malloc(sizeof(Twelve)))};
        for (Twelve *p : mine)
          if (p != nullptr)
            p->words[0] = p->words[1] = p->words[2] = t;
        for (Twelve *p : mine) {
          // Another thread holding the same chunk would have written it.
          if (p != nullptr && (p->words[0] != t || p->words[2] != t))
            ++clashes[t];
          a.free(p);
        }
      }
    });
  }
  for (std::thread &th : threads)
    th.join();
  EXPECT_EQ(std::vector<int>(n_threads, 0), clashes);

  // Every chunk came back, once.
  std::set<void *> chunks;
  // A lost chunk would put a null into the set, and a chunk freed twice would come out twice and
  // leave fewer than 64 entries.
  for (size_t i = 0; i < n_chunks; ++i)
    chunks.insert(a.malloc(1));
  EXPECT_EQ(n_chunks, chunks.size());
  EXPECT_EQ(0u, chunks.count(nullptr));
  EXPECT_EQ(nullptr, a.malloc(1));
}

// The use the framework makes of it: the node store of a queue.
TEST(Cached_Allocator, ServesTheNodesOfAQueueAndReportsExhaustion) {
  QEL_Cached_Allocator<QEL_Node<int>, QEL_Null_Mutex> a(3);
  {
    QEL_Unbounded_Queue<int> q(&a); // the dummy takes one chunk
    EXPECT_EQ(0, q.enqueue_tail(1));
    EXPECT_EQ(0, q.enqueue_tail(2));
    errno = 0;
    // The dummy and two items fill the three chunks, so this enqueue fails and must leave the size
    // at 2. The dequeue below releases the chunk that the retry needs.
    EXPECT_EQ(-1, q.enqueue_tail(3));
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ(2u, q.size());
    int item = 0;
    EXPECT_EQ(0, q.dequeue_head(item));
    EXPECT_EQ(1, item);
    EXPECT_EQ(0, q.enqueue_tail(3));
    std::vector<int> seen(q.begin(), q.end());
    EXPECT_EQ((std::vector<int>{2, 3}), seen);
  }
  // The queue gave every chunk back.
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(nullptr, a.malloc(1));
}

} // namespace
