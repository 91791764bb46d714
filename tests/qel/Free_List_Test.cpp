/*
 * Checks how QEL_Locked_Free_List creates, hands out, takes back and deletes nodes, in the pool
 * mode that allocates for itself and in the pure mode that only stores. Node counts its living
 * instances in a static, which the fixture clears before a test and expects to be zero after it,
 * so a leaked node fails the test. The lock is a template parameter, so the tests can use a null
 * mutex, one that fails on demand, or a real one shared by threads.
 */
#include "qel/Free_List.h"

#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Null_Mutex.h"
#include "qel/Thread_Mutex.h"

namespace {

// A record that counts how many of its kind are alive, so the tests see
// exactly what a list creates and deletes.
struct Node {
  static int live;
  Node() { ++live; }
  ~Node() { --live; }
  Node *get_next() const { return next; }
  void set_next(Node *n) { next = n; }
  Node *next = nullptr;
};
int Node::live = 0;

class Free_List : public ::testing::Test {
protected:
  void SetUp() override { Node::live = 0; }
  // Runs after the test body's locals are gone, so a list has already deleted what it held.
  void TearDown() override { EXPECT_EQ(0, Node::live); }
};

typedef QEL_Locked_Free_List<Node, QEL_Null_Mutex> Null_List;

TEST_F(Free_List, PoolModeCreatesOnDemandAtTheLowWaterMark) {
  // The numbers are the initial count, the low and high water marks and the increment. With 0
  // nodes held, remove makes one and hands it out, so the size is 0 again in both rounds.
  Null_List list(QEL_FREE_LIST_ALWAYS_ALLOC, 0, 1, 10, 1);
  for (int round = 0; round < 2; ++round) {
    Node *n = list.remove();
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(0u, list.size());
    delete n;
  }
}

TEST_F(Free_List, PoolModePreallocatesAndDeletesWhatItStillHolds) {
  {
    Null_List list(QEL_FREE_LIST_ALWAYS_ALLOC, 5, 0, 10, 3);
    EXPECT_EQ(5u, list.size());
    EXPECT_EQ(5, Node::live);
  }
  EXPECT_EQ(0, Node::live);
}

TEST_F(Free_List, AddAtTheHighWaterMarkDeletesTheObject) {
  Null_List list(QEL_FREE_LIST_ALWAYS_ALLOC, 2, 0, 2, 1);
  list.add(new Node);
  EXPECT_EQ(2u, list.size());
  EXPECT_EQ(2, Node::live);
}

TEST_F(Free_List, PureModeNeverCreatesNorDeletes) {
  // The caller owns what it stores.
  std::unique_ptr<Node> a(new Node), b(new Node);
  {
    // The initial count of 4 is ignored in this mode, so the first remove finds nothing.
    Null_List list(QEL_PURE_FREE_LIST, 4, 1, 1, 4);
    EXPECT_EQ(nullptr, list.remove());
    list.resize(3);
    EXPECT_EQ(0u, list.size());
    list.add(a.get());
    list.add(b.get()); // beyond the high-water mark: still stored
    EXPECT_EQ(2u, list.size());
    EXPECT_EQ(b.get(), list.remove());
    list.resize(0);
    EXPECT_EQ(1u, list.size());
  } // the destructor leaves a and b to their owner
  EXPECT_EQ(2, Node::live);
}

TEST_F(Free_List, ResizeGrowsAndShrinksInPoolMode) {
  Null_List list(QEL_FREE_LIST_ALWAYS_ALLOC, 3, 0, 100, 1);
  list.resize(7);
  EXPECT_EQ(7u, list.size());
  list.resize(2);
  EXPECT_EQ(2u, list.size());
  EXPECT_EQ(2, Node::live);
}

// A lock that can be made to fail: the list must then do nothing.
struct Failing_Lock {
  static bool fail;
  int acquire() { return fail ? (errno = EDEADLK, -1) : 0; }
  int tryacquire() { return acquire(); }
  int release() { return 0; }
};
bool Failing_Lock::fail = false;

TEST_F(Free_List, NothingHappensWhenTheLockCannotBeTaken) {
  Failing_Lock::fail = false;
  QEL_Locked_Free_List<Node, Failing_Lock> list(QEL_FREE_LIST_ALWAYS_ALLOC, 2,
                                                0, 10, 1);
  Failing_Lock::fail = true;
  Node *extra = new Node;
  list.add(extra);
  EXPECT_EQ(nullptr, list.remove());
  list.resize(8);
  EXPECT_EQ(2u, list.size());
  Failing_Lock::fail = false;
  delete extra; // add gave it back untouched
}

TEST_F(Free_List, ThreadsShareALockedListWithoutLosingObjects) {
  constexpr int kThreads = 4, kRounds = 20000;
  {
    // Other threads hold at most three of the 8 nodes, so a remove sees at least 5, above the low
    // mark of 2, and the threads never change the plain int Node::live.
    QEL_Locked_Free_List<Node, QEL_Thread_Mutex> list(
        QEL_FREE_LIST_ALWAYS_ALLOC, 8, 2, 64, 4);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&list] {
        for (int i = 0; i < kRounds; ++i) {
          Node *n = list.remove();
          ASSERT_NE(nullptr, n);
          list.add(n);
        }
      });
    for (std::thread &t : threads)
      t.join();
    EXPECT_LE(list.size(), 64u);
    EXPECT_EQ(static_cast<int>(list.size()), Node::live);
  }
}

} // namespace
