#include "qel/Priority_Reactor.h"

#include <algorithm>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Fresh_Process.h"
#include "support/Reactor_Harness.h"

namespace {

typedef QEL_Event_Handler EH;
using qel_test::Socket_Pair;

// Notes its upcalls, in order, in a journal shared by all handlers.
class Ranked_Handler : public QEL_Event_Handler {
public:
  Ranked_Handler(std::string name, int priority, int handle,
                 std::vector<std::string> *journal)
      : name_(std::move(name)), handle_(handle), journal_(journal) {
    this->priority(priority);
  }
  int get_handle() const override { return handle_; }
  int handle_input(int h) override {
    char c;
    (void)::recv(h, &c, 1, MSG_DONTWAIT);
    journal_->push_back(name_);
    if (on_input)
      on_input();
    return 0;
  }
  int handle_output(int) override {
    journal_->push_back(name_ + ".out");
    return 0;
  }
  std::function<void()> on_input;

private:
  std::string name_;
  int handle_;
  std::vector<std::string> *journal_;
};

class Priority_Reactor_Test : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(reactor.initialized()); }
  void TearDown() override { reactor.close(); }

  // A handler with `priority` on the next socket pair, registered for
  // `mask`; its pair is made readable.
  Ranked_Handler &add(const std::string &name, int priority,
                      unsigned long mask = EH::READ_MASK) {
    pairs.emplace_back(new Socket_Pair);
    handlers.emplace_back(
        new Ranked_Handler(name, priority, pairs.back()->fd[0], &journal));
    EXPECT_EQ(0, reactor.register_handler(handlers.back().get(), mask));
    pairs.back()->put();
    return *handlers.back();
  }
  // Runs the loop until `n` upcalls have been journalled.
  void run_until(size_t n) {
    while (journal.size() < n) {
      QEL_Time_Value tv(5);
      ASSERT_GT(reactor.handle_events(tv), 0);
    }
  }

  std::vector<std::string> journal;
  std::vector<std::unique_ptr<Socket_Pair>> pairs;
  std::vector<std::unique_ptr<Ranked_Handler>> handlers;
  QEL_Priority_Reactor reactor;
};

TEST_F(Priority_Reactor_Test, HigherPriorityGoesFirstWhateverTheHandle) {
  // The lower handle has the lower priority: the select reactor's own order
  // would be the other way round.
  add("low", 2);
  add("high", 9);
  add("mid", 5);
  run_until(3);
  EXPECT_EQ((std::vector<std::string>{"high", "mid", "low"}), journal);
}

TEST_F(Priority_Reactor_Test, EqualPrioritiesGoInHandleOrder) {
  add("a", 4);
  add("b", 4);
  add("c", 4);
  run_until(3);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), journal);
}

TEST_F(Priority_Reactor_Test, PrioritiesOutOfRangeCountAsTheLowest) {
  add("eleven", 11);
  add("minus one", -1);
  add("one", 1);
  add("ten", 10);
  run_until(4);
  EXPECT_EQ((std::vector<std::string>{"ten", "one", "eleven", "minus one"}),
            journal);
}

TEST_F(Priority_Reactor_Test, WritesOfAnyPriorityGoBeforeReads) {
  add("reader", 10);
  add("writer", 0, EH::WRITE_MASK);
  QEL_Time_Value tv(5);
  ASSERT_GT(reactor.handle_events(tv), 0);
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ("writer.out", journal.front());
  reactor.remove_handler(handlers.back().get(), EH::WRITE_MASK | EH::DONT_CALL);
}

// Owned by the application, which frees it as its registration goes.
class Freed_On_Close : public Ranked_Handler {
public:
  using Ranked_Handler::Ranked_Handler;
  int handle_close(int, unsigned long) override {
    delete this;
    return 0;
  }
};

TEST_F(Priority_Reactor_Test, HandlerRemovedWhileQueuedIsNotCalled) {
  // Queued behind the killer; a call after its removal would touch freed
  // memory.
  Socket_Pair victim_pair;
  auto *victim = new Freed_On_Close("victim", 2, victim_pair.fd[0], &journal);
  ASSERT_EQ(0, reactor.register_handler(victim, EH::READ_MASK));
  victim_pair.put();
  Ranked_Handler &killer = add("killer", 9);
  killer.on_input = [&] {
    EXPECT_EQ(0, reactor.remove_handler(victim_pair.fd[0], EH::READ_MASK));
  };
  QEL_Time_Value tv(5);
  ASSERT_GT(reactor.handle_events(tv), 0);
  tv = QEL_Time_Value::zero;
  reactor.handle_events(tv);
  EXPECT_EQ((std::vector<std::string>{"killer"}), journal);
}

TEST_F(Priority_Reactor_Test, WalkEndsWhenTheActiveCountIsReached) {
  // Three notifications dispatched in the same pass count against the
  // handles select() reported: only the highest of the four sockets is
  // dispatched now, the rest are found again by the next select().
  add("p1", 1);
  add("p3", 3);
  add("p7", 7);
  add("p9", 9);
  qel_test::Scripted_Handler notified(&reactor, -1);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(0, reactor.notify(&notified));
  QEL_Time_Value tv(5);
  ASSERT_GT(reactor.handle_events(tv), 0);
  EXPECT_EQ(3, notified.notifications);
  EXPECT_EQ((std::vector<std::string>{"p9"}), journal);
  run_until(4);
  EXPECT_EQ((std::vector<std::string>{"p9", "p7", "p3", "p1"}), journal);
}

// Writable once: its registration goes after the first upcall.
class Write_Once : public QEL_Event_Handler {
public:
  explicit Write_Once(int handle) : handle_(handle) { priority(handle % 11); }
  int get_handle() const override { return handle_; }
  int handle_output(int) override {
    ++calls;
    return -1;
  }
  int calls = 0;

private:
  int handle_;
};

TEST(Priority_Reactor_Load, AFullSetOfReadyHandlesIsServed) {
  // Nearly every descriptor number select() can report must be free: no
  // test before may hold any.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  // As many handles as select() can report, all writable at once: the
  // buckets must hold every one of them. The reactor goes first, while
  // its handlers still exist, however the test ends.
  std::vector<std::unique_ptr<Socket_Pair>> pairs;
  std::vector<std::unique_ptr<Write_Once>> handlers;
  QEL_Priority_Reactor reactor;
  ASSERT_TRUE(reactor.initialized());
  for (;;) {
    std::unique_ptr<Socket_Pair> p(new Socket_Pair);
    if (p->fd[0] == -1 || p->fd[1] >= QEL_Handle_Set::MAXSIZE)
      break;
    for (int h : p->fd) {
      handlers.emplace_back(new Write_Once(h));
      ASSERT_EQ(
          0, reactor.register_handler(handlers.back().get(), EH::WRITE_MASK));
    }
    pairs.push_back(std::move(p));
  }
  ASSERT_GT(handlers.size(), 1013u);
  auto served = [&] {
    size_t n = 0;
    for (const auto &h : handlers)
      n += h->calls;
    return n;
  };
  for (int round = 0; round < 10 && served() < handlers.size(); ++round) {
    QEL_Time_Value tv(5);
    ASSERT_GT(reactor.handle_events(tv), 0);
  }
  for (const auto &h : handlers)
    EXPECT_EQ(1, h->calls);
  reactor.close();
}

} // namespace
