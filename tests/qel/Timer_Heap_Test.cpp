/*
 * Checks the timer heap: ids, expiry order, recurring timers, cancellation, reference counts,
 * locking and failed allocations. Time is a global variable read through a fake clock, so a test
 * moves it by assignment and then calls expire(). Handlers record their upcalls and run callbacks
 * set by the test, while the heap's iterator gives a view of its array. Replaced array operators
 * share a switch that refuses memory and has to be off again when a test ends. A final test
 * compares random operations with a simple model.
 */
#include "qel/Timer_Heap.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Reactor_Timer_Interface.h"
#include "support/Other_Thread.h"

// The heap's arrays come from nothrow new[]; this program's own array
// operators count them and can refuse them, so growth failures are real.
// All array forms are replaced together, on malloc and free; kept out of
// line so the compiler does not pair an inlined free with a new[] call.
namespace {
// Only the nothrow form of new[] looks at this, so standard containers and the test framework
// still get memory while it is set.
bool refuse_array_new = false;
// Counts nothrow requests, refused ones included; a test compares the values before and after its
// calls.
long array_news = 0;
} // namespace

[[gnu::noinline]] void *operator new[](std::size_t size) {
  // malloc(0) may return null, which would look like a failure, so an empty array asks for one
  // byte.
  if (void *p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void *operator new[](std::size_t size,
                                       const std::nothrow_t &) noexcept {
  ++array_news;
  return refuse_array_new ? nullptr : std::malloc(size == 0 ? 1 : size);
}
// Arrays from both forms of new[] end up here or in the sized form, so the memory has to come from
// malloc in either case.
[[gnu::noinline]] void operator delete[](void *p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void *p, std::size_t) noexcept {
  std::free(p);
}
// The language calls this form when a constructor throws inside a nothrow new[] expression.
[[gnu::noinline]] void operator delete[](void *p,
                                         const std::nothrow_t &) noexcept {
  std::free(p);
}

namespace {

typedef QEL_Event_Handler::Reference_Counting_Policy RC_Policy;
typedef QEL_Timer_Node_T<QEL_Event_Handler *> Node;

// Growth fails while one of these lives.
struct Refuse_Growth {
  Refuse_Growth() { refuse_array_new = true; }
  // Runs even when a failed ASSERT leaves the test early. It clears the switch and does not
  // restore an earlier value, so these objects must not be nested.
  ~Refuse_Growth() { refuse_array_new = false; }
};

// The clock of every heap here.
QEL_Time_Value fake_now;
// A plain function carries no state of its own, which is why the time it returns is a global.
QEL_Time_Value fake_clock() {
  return fake_now;
}

QEL_Time_Value at(int32_t sec, int32_t usec = 0) {
  return QEL_Time_Value(sec, usec);
}

// The number travels inside the pointer, which is never dereferenced; tag_of() turns it back.
const void *tag(long n) {
  return reinterpret_cast<const void *>(n);
}
long tag_of(const void *act) {
  return reinterpret_cast<long>(act);
}

// Records its upcalls; what handle_timeout and handle_close do beyond that
// is up to each test.
class Recorder : public QEL_Event_Handler {
public:
  int handle_timeout(const QEL_Time_Value &now, const void *act) override {
    // The upcall is recorded before the callback runs, so the callback already sees it in the
    // lists. Without a callback the result is 0, which keeps a recurring timer going; -1 would
    // cancel the handler's timers.
    tags.push_back(tag_of(act));
    times.push_back(now);
    if (log != nullptr)
      log->push_back(tag_of(act));
    return on_timeout ? on_timeout(now, act) : 0;
  }
  int handle_close(int handle, unsigned long mask) override {
    closes.push_back({handle, mask});
    if (on_close)
      on_close();
    return 0;
  }

  std::vector<long> tags;
  std::vector<QEL_Time_Value> times;
  std::vector<std::pair<int, unsigned long>> closes;
  // Several handlers can share this list to record the order across them, which the separate tags
  // cannot show. It is not owned.
  std::vector<long> *log = nullptr;
  std::function<int(const QEL_Time_Value &, const void *)> on_timeout;
  std::function<void()> on_close;
};

// Deletes itself when its count reaches zero, and says so.
class Counted : public Recorder {
public:
  explicit Counted(bool *deleted) : deleted_(deleted) {
    // Counting has to be on before the first schedule, so that the heap's references keep the
    // object alive. The creator's own reference must be dropped with remove_reference().
    reference_counting_policy().value(RC_Policy::ENABLED);
  }
  ~Counted() override { *deleted_ = true; }

private:
  // Written by the destructor, so the flag has to outlive this object.
  bool *deleted_;
};

long count_of(QEL_Event_Handler *h) {
  // add_reference() returns the count including the new reference, so one is subtracted. The
  // caller must know that some reference exists, as otherwise the removal would delete the
  // handler.
  const long count = h->add_reference() - 1;
  h->remove_reference();
  return count;
}

// The reactors' heap with its lock in view.
class Heap : public QEL_Timer_Heap {
public:
  Heap()
      : QEL_Timer_Heap(nullptr, nullptr,
                       QEL_FPointer_Time_Policy(&fake_clock)) {}
  // The mutex is recursive, so the thread that holds it could lock it again; whether it is held
  // has to be asked from another thread.
  QEL_Recursive_Thread_Mutex &lock() { return this->mutex_; }
};

// The heap's slots in array order.
std::vector<Node *> slots(QEL_Timer_Heap &heap) {
  std::vector<Node *> nodes;
  // The nodes are copied out in one pass, so the caller may change the heap afterwards. A pointer
  // is good only as long as the heap keeps that node.
  for (auto &it = heap.iter(); !it.isdone(); it.next())
    nodes.push_back(it.item());
  return nodes;
}

// No parent later than its children.
bool is_heap(QEL_Timer_Heap &heap) {
  const std::vector<Node *> nodes = slots(heap);
  // The parent of slot i is slot (i - 1) / 2, so slots 5 and 6 are both compared with slot 2.
  // Equal times are allowed, and an empty heap passes.
  for (size_t i = 1; i < nodes.size(); ++i)
    if (nodes[i]->get_timer_value() < nodes[(i - 1) / 2]->get_timer_value())
      return false;
  return true;
}

// Handlers outlive the heap, whose destructor still talks to them.
class Timer_Heap_Test : public ::testing::Test {
protected:
  // The clock is shared by the tests and has to be reset. Starting at 1000 leaves room for timers
  // that are already due, such as one at 990.
  void SetUp() override { fake_now = at(1000); }

  // The time is absolute, and a null handler stands for the fixture's own. The result is the new
  // id, or -1 if the heap refuses the timer.
  long schedule(int32_t sec, long t = 0, Recorder *h = nullptr) {
    return heap.schedule(h ? h : &handler, tag(t), at(sec));
  }

  Recorder handler;
  Recorder other;
  // Members are destroyed in reverse order, so being last makes the heap go first. A handler local
  // to a test body is gone even earlier, and its timers have to leave the heap before that.
  Heap heap;
};

TEST_F(Timer_Heap_Test, IdsStartAtOneAndRiseWhileTheHeapGrows) {
  const long before = array_news;
  // Each timer is earlier than those before it, so every insert moves its node up to the root.
  for (long i = 1; i <= 30; ++i)
    ASSERT_EQ(i, schedule(2000 - i));
  EXPECT_EQ(before, array_news) << "no growth while 30 timers fit in 32";
  // The 31st would leave fewer than two free slots: both arrays double
  // before it goes in.
  ASSERT_EQ(31, schedule(2000));
  EXPECT_EQ(before + 2, array_news);
  // Seven different times give many equal keys. The earliest is 1500, at multiples of 7, and
  // replaces 1970 as the top.
  for (long i = 32; i <= 100; ++i)
    ASSERT_EQ(i, schedule(1500 + i % 7));
  EXPECT_EQ(100u, slots(heap).size());
  EXPECT_TRUE(is_heap(heap));
  EXPECT_EQ(at(1500), heap.earliest_time());
}

TEST_F(Timer_Heap_Test, FreedIdsComeBackOnlyWhenTheCursorWraps) {
  // Times rise with the ids, so id 1 is the earliest and the one remove_first() takes.
  for (long i = 1; i <= 29; ++i)
    ASSERT_EQ(i, schedule(2000 + i));
  // Id 1 goes into limbo: out of the heap, its id still taken.
  Node *limbo = heap.remove_first();
  ASSERT_NE(nullptr, limbo);
  EXPECT_EQ(1, limbo->get_timer_id());
  EXPECT_EQ(1, heap.cancel(2L));
  EXPECT_EQ(1, heap.cancel(5L));
  // Up to the end first, then the lowest free id (0, never handed out
  // yet), then the scan goes on past the id in limbo.
  std::vector<long> ids;
  for (int i = 0; i < 5; ++i)
    ids.push_back(schedule(3000));
  EXPECT_EQ((std::vector<long>{30, 31, 0, 2, 5}), ids);
  // This frees id 1, but the cursor does not go back for it.
  heap.return_node(limbo);
  // The heap grew meanwhile: fresh ids above the old end come next.
  EXPECT_EQ(32, schedule(3000));
}

TEST_F(Timer_Heap_Test, AFailedGrowthFillsTheHeapToTheLastIdThenItIsFull) {
  for (long i = 1; i <= 31; ++i) // the 31st grows the heap to 64
    ASSERT_EQ(i, schedule(2000));
  std::vector<long> ids;
  {
    // A refused growth is no error while slots are free: at 62 timers the heap tries to double,
    // fails, and still fills its last two slots.
    Refuse_Growth refuse;
    for (int i = 0; i < 33; ++i)
      ids.push_back(schedule(2000));
    // Every id is taken now; full is -1 with errno left alone.
    errno = EINTR;
    EXPECT_EQ(-1, schedule(2000));
    EXPECT_EQ(EINTR, errno);
  }
  std::vector<long> expected;
  for (long i = 32; i <= 63; ++i)
    expected.push_back(i);
  // Id 0, free since the start, stays known across the growth.
  expected.push_back(0);
  EXPECT_EQ(expected, ids);
  EXPECT_EQ(64u, slots(heap).size());
  // With memory back, the next insert grows the heap again.
  EXPECT_EQ(1, heap.cancel(40L));
  // With 63 timers only one slot is free, so this insert doubles the heap first and still takes
  // the id just freed. The next id is the first one past the old end.
  EXPECT_EQ(40, schedule(2000));
  EXPECT_EQ(64, schedule(2000));
  EXPECT_TRUE(is_heap(heap));
}

TEST_F(Timer_Heap_Test, EqualExpiryTimesExpireFirstInFirstOut) {
  // Groups of equal times, scheduled interleaved, some cancelled.
  std::vector<std::pair<int32_t, long>> expected;
  std::vector<long> ids;
  for (long i = 0; i < 40; ++i) {
    // The seconds cycle through 1000, 1003, 1002 and 1001, so timers with equal times are never
    // scheduled one right after the other.
    const int32_t sec = 1000 + (i * 7) % 4;
    ids.push_back(schedule(sec, i));
    if (i % 5 != 3)
      expected.push_back({sec, i});
  }
  for (long i = 3; i < 40; i += 5)
    ASSERT_EQ(1, heap.cancel(ids[i]));
  // The list was built in scheduling order, and a stable sort keeps that order within equal times,
  // which is exactly the order the heap has to follow.
  std::stable_sort(
      expected.begin(), expected.end(),
      [](const auto &a, const auto &b) { return a.first < b.first; });
  // 1003 is the latest of the four times, so the 32 timers left all expire in this one call.
  fake_now = at(1003);
  EXPECT_EQ(static_cast<int>(expected.size()), heap.expire());
  std::vector<long> order;
  for (const auto &e : expected)
    order.push_back(e.second);
  EXPECT_EQ(order, handler.tags);
}

TEST_F(Timer_Heap_Test, ALateRecurringTimerSkipsMissedPeriodsAndKeepsItsPhase) {
  // The next time is the first plus whole intervals, and the earliest such time after now: 100
  // with steps of 0.3 passes 100.9 and reaches 101.2 when the clock shows 100.95.
  struct Case {
    QEL_Time_Value first, interval, now, next;
  } cases[] = {
      {at(100), at(1), at(103, 500000), at(104)},
      {at(100), at(1), at(101), at(102)}, // on a period: strictly after
      {at(100), at(0, 300000), at(100, 950000), at(101, 200000)},
      {at(100, 250000), at(2), at(100, 250000), at(102, 250000)},
      {at(100), at(7200), at(100, 1), at(7300)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.first << " every " << c.interval << " at " << c.now);
    Recorder h;
    {
      Heap local;
      const long id = local.schedule(&h, tag(1), c.first, c.interval);
      // Moving the clock after scheduling makes the timer late by the chosen amount.
      fake_now = c.now;
      EXPECT_EQ(1, local.expire());
      EXPECT_EQ(c.next, local.earliest_time());
      EXPECT_EQ(0, local.expire()) << "due once, not once per missed period";
      ASSERT_EQ(1u, h.times.size());
      // The upcall receives the current time, not the time the timer was due.
      EXPECT_EQ(c.now, h.times[0]);
      // A recurring timer keeps its id when it is put back, so the first id still cancels it.
      EXPECT_EQ(1, local.cancel(id));
    }
  }
}

// Cancels through the handler's reactor, as the reactors do.
class Forwarding_Timer_Interface : public QEL_Reactor_Timer_Interface {
public:
  explicit Forwarding_Timer_Interface(QEL_Timer_Queue &queue) : queue_(queue) {}
  long schedule_timer(QEL_Event_Handler *, const void *, const QEL_Time_Value &,
                      const QEL_Time_Value &) override {
    return -1;
  }
  int reset_timer_interval(long, const QEL_Time_Value &) override { return -1; }
  int cancel_timer(long, const void **, int) override { return -1; }
  // This is the overload used when handle_timeout returns -1. The count shows whether the request
  // came this way or went straight to the queue.
  int cancel_timer(QEL_Event_Handler *h, int dont_call) override {
    ++calls;
    return queue_.cancel(h, dont_call);
  }
  int calls = 0;

private:
  QEL_Timer_Queue &queue_;
};

class Reactor_Bound : public Recorder {
public:
  QEL_Reactor_Timer_Interface *reactor_timer_interface() const override {
    return timers;
  }
  // Null means the handler has no reactor, and the heap then cancels on its own.
  QEL_Reactor_Timer_Interface *timers = nullptr;
};

TEST_F(Timer_Heap_Test, MinusOneFromHandleTimeoutDropsEveryTimerOfTheHandler) {
  for (bool through_reactor : {false, true}) {
    SCOPED_TRACE(through_reactor ? "through the reactor" : "on the queue");
    Reactor_Bound h;
    Forwarding_Timer_Interface reactor(heap);
    if (through_reactor)
      h.timers = &reactor;
    h.on_timeout = [](const QEL_Time_Value &, const void *) { return -1; };
    // The recurring one is due: it is back in the heap during the upcall.
    heap.schedule(&h, tag(1), at(999), at(5));
    heap.schedule(&h, tag(2), at(1500));
    heap.schedule(&h, tag(3), at(1600));
    const long others = heap.schedule(&other, tag(4), at(1700));
    // Only the timer at 999 is due. Its -1 also removes those at 1500 and 1600, and a single
    // handle_close covers all three.
    EXPECT_EQ(1, heap.expire());
    EXPECT_EQ(std::vector<long>{1}, h.tags);
    ASSERT_EQ(1u, h.closes.size());
    EXPECT_EQ(-1, h.closes[0].first);
    EXPECT_EQ(QEL_Event_Handler::TIMER_MASK, h.closes[0].second);
    EXPECT_EQ(through_reactor ? 1 : 0, reactor.calls);
    const std::vector<Node *> left = slots(heap);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(&other, left[0]->get_type());
    // Both rounds use the same heap, so the remaining timer has to go before the next one starts.
    EXPECT_EQ(1, heap.cancel(others));
  }
}

TEST_F(Timer_Heap_Test, CancelByOwnerClosesOnceEvenWithoutTimers) {
  // A second argument of 0 lets cancel call handle_close, even when there was nothing to remove; 1
  // suppresses the call.
  EXPECT_EQ(0, heap.cancel(&handler, 0));
  EXPECT_EQ(1u, handler.closes.size());
  EXPECT_EQ(0, heap.cancel(&handler, 1));
  EXPECT_EQ(1u, handler.closes.size());

  // Scattered through the heap so removals move nodes both ways.
  for (long i = 0; i < 60; ++i)
    schedule(1000 + (i * 37) % 61, i, i % 3 == 0 ? &handler : &other);
  // The handler owns the multiples of three, 20 of the 60 timers, yet handle_close is called once
  // for all of them.
  EXPECT_EQ(20, heap.cancel(&handler, 0));
  EXPECT_EQ(2u, handler.closes.size());
  EXPECT_TRUE(is_heap(heap));
  const std::vector<Node *> left = slots(heap);
  EXPECT_EQ(40u, left.size());
  for (Node *n : left)
    EXPECT_EQ(&other, n->get_type());
}

TEST_F(Timer_Heap_Test, CancelAndResetByIdAnswerOnlyForLiveTimers) {
  const long fired = schedule(900, 1);
  const long live = schedule(2000, 2);
  const long cancelled = schedule(2000, 3);
  ASSERT_EQ(1, heap.cancel(cancelled));
  ASSERT_EQ(1, heap.expire());
  // Besides the two dead ids, the list tries a negative one, the first past the initial 32 slots,
  // and one whose low 32 bits are zero, which would pass for id 0 if cut to an int.
  for (long id : {fired, cancelled, -1L, 32L, 1L << 40}) {
    SCOPED_TRACE(id);
    // A preset value shows that a failed cancel leaves the caller's pointer alone.
    const void *act = tag(99);
    EXPECT_EQ(0, heap.cancel(id, &act, 0));
    EXPECT_EQ(tag(99), act);
    EXPECT_EQ(-1, heap.reset_interval(id, at(1)));
  }
  EXPECT_TRUE(handler.closes.empty());

  // A one-shot made recurring keeps its expiry time.
  EXPECT_EQ(0, heap.reset_interval(live, at(10)));
  // The timer still fires at 2000 as first scheduled; only then does the new interval count,
  // giving 2010.
  fake_now = at(2000);
  EXPECT_EQ(1, heap.expire());
  EXPECT_EQ(at(2010), heap.earliest_time());
  const void *act = nullptr;
  EXPECT_EQ(1, heap.cancel(live, &act, 0));
  EXPECT_EQ(tag(2), act);
  EXPECT_EQ(1u, handler.closes.size());
  EXPECT_TRUE(heap.is_empty());
}

TEST_F(Timer_Heap_Test, CalculateTimeoutWaitsForTheEarliestTimerAtMost) {
  QEL_Time_Value two = at(2), ten = at(10), five = at(5), result;
  // A null maximum sets no limit, so with an empty heap the result is null as well. The form with
  // a result pointer copies the answer there, and returns null if given none.
  EXPECT_EQ(nullptr, heap.calculate_timeout(nullptr));
  EXPECT_EQ(&ten, heap.calculate_timeout(&ten));
  EXPECT_EQ(nullptr, heap.calculate_timeout(nullptr, &result));
  EXPECT_EQ(&result, heap.calculate_timeout(&ten, &result));
  EXPECT_EQ(ten, result);
  EXPECT_EQ(nullptr, heap.calculate_timeout(&ten, nullptr));

  // Five seconds from now, between the two limits of two and ten, so that each side wins once.
  schedule(1005);
  EXPECT_EQ(&two, heap.calculate_timeout(&two));
  EXPECT_EQ(&five, heap.calculate_timeout(&five)); // equal: the maximum
  QEL_Time_Value *left = heap.calculate_timeout(&ten);
  EXPECT_EQ(five, *left);
  EXPECT_EQ(five, *heap.calculate_timeout(nullptr));
  EXPECT_EQ(&result, heap.calculate_timeout(&two, &result));
  EXPECT_EQ(two, result);
  heap.calculate_timeout(&ten, &result);
  EXPECT_EQ(five, result);

  fake_now = at(1006); // overdue
  // A timer one second late gives zero, not a negative wait.
  EXPECT_EQ(QEL_Time_Value::zero, *heap.calculate_timeout(&ten));
  heap.calculate_timeout(&ten, &result);
  EXPECT_EQ(QEL_Time_Value::zero, result);
}

TEST_F(Timer_Heap_Test, UpcallsRunWithoutTheLockCancellationsWithIt) {
  // Both flags start with the wrong answer, so an upcall that never happens fails the test too.
  bool held_in_timeout = true, held_in_close = false;
  handler.on_timeout = [&](const QEL_Time_Value &now, const void *act) {
    held_in_timeout = qel_test::held_elsewhere(heap.lock());
    // Due already: dispatched by this same expire.
    if (tag_of(act) == 1)
      heap.schedule(&handler, tag(2), now);
    return 0;
  };
  handler.on_close = [&] {
    held_in_close = qel_test::held_elsewhere(heap.lock());
  };
  schedule(990, 1);
  EXPECT_EQ(2, heap.expire());
  EXPECT_EQ((std::vector<long>{1, 2}), handler.tags);
  EXPECT_FALSE(held_in_timeout);
  schedule(2000, 3);
  // Cancelling calls handle_close from inside the heap's operation, so the lock is still held
  // there, unlike during a timeout.
  heap.cancel(&handler, 0);
  EXPECT_TRUE(held_in_close);
}

// Runs between preinvoke and the upcall, as the reactors' token release.
class Step_Command : public QEL_Command_Base {
public:
  explicit Step_Command(std::function<void()> f) : f_(std::move(f)) {}
  int execute(void *) override {
    f_();
    return 0;
  }

private:
  std::function<void()> f_;
};

TEST_F(Timer_Heap_Test, ExpireSingleRunsTheCommandJustBeforeOneUpcall) {
  bool deleted = false;
  Counted *h = new Counted(&deleted);
  std::vector<std::string> steps;
  h->on_timeout = [&](const QEL_Time_Value &, const void *) {
    steps.push_back("timeout");
    return 0;
  };
  Step_Command command([&] {
    // The suffix appears only if the lock is held, and would then break the comparison below.
    steps.push_back("command refs=" + std::to_string(count_of(h)) +
                    (qel_test::held_elsewhere(heap.lock()) ? " locked" : ""));
  });
  heap.schedule(h, tag(1), at(990));
  heap.schedule(h, tag(2), at(995));
  heap.schedule(h, tag(3), at(2000));
  // Two timers are due, but each call handles one, the earliest first.
  EXPECT_EQ(1, heap.expire_single(command));
  // Creator, three timers, and the upcall's own reference.
  EXPECT_EQ((std::vector<std::string>{"command refs=5", "timeout"}), steps);
  EXPECT_EQ(1, heap.expire_single(command));
  EXPECT_EQ(0, heap.expire_single(command)); // the third is not due
  EXPECT_EQ((std::vector<long>{1, 2}), h->tags);
  // The two fired timers have given up their references; the creator's and that of the timer at
  // 2000 remain.
  EXPECT_EQ(2, count_of(h));
  h->remove_reference();
  EXPECT_FALSE(deleted);
  // The timer holds the last reference, so cancelling it deletes the handler. No handle_close is
  // requested.
  EXPECT_EQ(1, heap.cancel(h, 1));
  EXPECT_TRUE(deleted);
}

TEST_F(Timer_Heap_Test, ACountedHandlerHoldsOneReferencePerTimer) {
  bool deleted = false;
  Counted *h = new Counted(&deleted);
  long during = 0;
  h->on_timeout = [&](const QEL_Time_Value &, const void *) {
    // Overwritten by each upcall, so what remains is the count from the recurring timer at 995,
    // which fires second.
    during = count_of(h);
    return 0;
  };
  heap.schedule(h, tag(1), at(990));
  const long recurring = heap.schedule(h, tag(2), at(995), at(100));
  EXPECT_EQ(3, count_of(h));
  EXPECT_EQ(2, heap.expire());
  EXPECT_EQ(3, during); // creator, recurring timer, upcall
  EXPECT_EQ(2, count_of(h)) << "the one-shot's reference went, not the other";
  EXPECT_EQ(1, heap.cancel(recurring));
  EXPECT_EQ(1, count_of(h));
  h->remove_reference();
  EXPECT_TRUE(deleted);
}

TEST_F(Timer_Heap_Test, AHandlerCancellingItsTimersInTheUpcallOutlivesIt) {
  bool deleted = false;
  Counted *h = new Counted(&deleted);
  heap.schedule(h, tag(1), at(990), at(10));
  heap.schedule(h, tag(2), at(5000));
  h->remove_reference(); // only the timers keep it now
  bool alive_after_cancel = false;
  h->on_timeout = [&](const QEL_Time_Value &, const void *) {
    // Both timers are found, because the recurring one is already back in the heap during its own
    // upcall.
    EXPECT_EQ(2, heap.cancel(h, 1));
    // The reference taken for the upcall is the last one left, and it also keeps this callback
    // alive, since the handler stores it. The deleted flag is tested first so that a deleted
    // handler is not touched.
    alive_after_cancel = !deleted && count_of(h) == 1;
    return 0;
  };
  EXPECT_EQ(1, heap.expire());
  EXPECT_TRUE(alive_after_cancel);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(heap.is_empty());
}

TEST(Timer_Heap, DestructionClosesEachTimerAndDropsItsReference) {
  fake_now = at(1000);
  bool deleted = false;
  Counted *h = new Counted(&deleted);
  // Declared outside the block so that it still exists when the heap's destructor calls its
  // handle_close.
  Recorder plain;
  int closes_seen = 0;
  {
    Heap heap;
    // Cancelling from handle_close must not find the node being deleted.
    // The call goes through the interface: the heap is being destroyed.
    QEL_Timer_Queue &queue = heap;
    plain.on_close = [&] {
      ++closes_seen;
      // Passing 1 keeps the nested cancel from calling handle_close again, which would recurse.
      queue.cancel(&plain, 1);
    };
    heap.schedule(h, tag(1), at(2000));
    heap.schedule(h, tag(2), at(2000), at(1));
    for (long i = 0; i < 5; ++i)
      heap.schedule(&plain, tag(10 + i), at(1500 + i));
    // From here on only the two timers keep the handler alive, so its deletion shows that the heap
    // dropped both references.
    h->remove_reference();
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
  EXPECT_EQ(1, closes_seen) << "the others went with the first cancel";
  EXPECT_TRUE(plain.tags.empty());
}

// Runs 100 seconds ahead of the usual clock, so a timer at 1050 is due by this one and not by the
// other.
QEL_Time_Value later_clock() {
  return fake_now + at(100);
}

TEST_F(Timer_Heap_Test, TheClockIsTheTimePolicys) {
  EXPECT_EQ(fake_now, heap.gettimeofday());
  EXPECT_EQ(fake_now, heap.current_time());
  schedule(1050, 1);
  EXPECT_EQ(0, heap.expire());
  heap.gettimeofday(&later_clock);
  EXPECT_EQ(at(1100), heap.current_time());
  EXPECT_EQ(1, heap.expire());
  EXPECT_EQ(std::vector<long>{1}, handler.tags);
}

// A lock that fails when told to.
class Failing_Lock {
public:
  // With its flag set, a call fails the way a system lock does: it returns -1 and sets errno.
  int acquire() { return fail_acquire ? fail() : 0; }
  int release() { return fail_release ? fail() : 0; }
  int tryacquire() { return acquire(); }
  int remove() { return 0; }

  // Static because the heap creates its own lock object, which a test cannot reach.
  static bool fail_acquire, fail_release;

private:
  static int fail() {
    errno = EDEADLK;
    return -1;
  }
};
bool Failing_Lock::fail_acquire = false;
bool Failing_Lock::fail_release = false;

TEST(Timer_Heap, ALockFailureIsReportedNotIgnored) {
  fake_now = at(1000);
  Recorder h;
  QEL_Timer_Heap_T<QEL_Event_Handler *, QEL_Event_Handler_Handle_Timeout_Upcall,
                   Failing_Lock, QEL_FPointer_Time_Policy>
      heap(nullptr, nullptr, QEL_FPointer_Time_Policy(&fake_clock));
  const long id = heap.schedule(&h, tag(1), at(990));
  // A later timer stays: an empty heap answers without taking its lock.
  ASSERT_NE(-1L, heap.schedule(&h, tag(4), at(5000)));
  // The node is out of the heap but not given back, so return_node() has something to work on
  // further down.
  Node *first = heap.remove_first();
  QEL_Time_Value max = at(3), result;
  QEL_Noop_Command noop;
  QEL_Timer_Node_Dispatch_Info_T<QEL_Event_Handler *> info;

  // Without the lock, the calls that change the heap or expire timers return -1, which a caller
  // can tell from 0 for nothing found or nothing due.
  Failing_Lock::fail_acquire = true;
  EXPECT_EQ(-1, heap.schedule(&h, tag(2), at(990)));
  EXPECT_EQ(-1, heap.cancel(&h, 0));
  EXPECT_EQ(-1, heap.cancel(id));
  EXPECT_EQ(-1, heap.reset_interval(id, at(1)));
  EXPECT_EQ(-1, heap.expire());
  EXPECT_EQ(-1, heap.expire_single(noop));
  // With no access to the timers, the caller's own limit is the answer.
  EXPECT_EQ(&max, heap.calculate_timeout(&max));
  EXPECT_EQ(&max, heap.calculate_timeout(&max, &result));
  EXPECT_EQ(0, heap.dispatch_info(fake_now, info));
  heap.return_node(first); // not given back without the lock
  // The failed cancel must not have told the handler that its timers are gone.
  EXPECT_TRUE(h.closes.empty());
  Failing_Lock::fail_acquire = false;
  heap.return_node(first);

  // Unlocking for the upcall fails: the upcall is not made.
  heap.schedule(&h, tag(3), at(990));
  Failing_Lock::fail_release = true;
  EXPECT_EQ(-1, heap.expire());
  Failing_Lock::fail_release = false;
  EXPECT_TRUE(h.tags.empty());
}

TEST(Timer_Heap, AHeapWithoutItsArraysRefusesTimersSafely) {
  fake_now = at(1000);
  Recorder h;
  errno = 0;
  // Has to come before the heap, whose constructor already asks for its arrays. errno is cleared
  // first so that ENOMEM can only come from there.
  Refuse_Growth refuse;
  Heap heap;
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(-1, heap.schedule(&h, tag(1), at(990)));
  // Without arrays no id can be live, so this is the usual answer for an unknown id and not an
  // error.
  EXPECT_EQ(0, heap.cancel(1L));
  EXPECT_EQ(0, heap.expire());
  EXPECT_TRUE(heap.is_empty());
  EXPECT_EQ(nullptr, heap.get_first());
  EXPECT_TRUE(heap.iter().isdone());
}

TEST(Timer_Heap, CloseHandsEveryTimerToDeletion) {
  fake_now = at(1000);
  Recorder h;
  Heap heap;
  for (long i = 0; i < 4; ++i)
    heap.schedule(&h, tag(i), at(1500));
  EXPECT_EQ(0, heap.close());
  // One call per timer, unlike cancelling by handler, which closes once for the whole group.
  EXPECT_EQ(4u, h.closes.size());
  EXPECT_TRUE(heap.is_empty());
  // Still usable; freed ids wait for the cursor to wrap.
  EXPECT_EQ(5, heap.schedule(&h, tag(9), at(1500)));
}

// Random schedules, cancellations, interval changes, expiries and growth
// failures, against a multimap that keeps equal keys in insertion order.
class Model {
public:
  struct Timer {
    long id;
    long tag;
    int owner;
    // In microseconds; zero means the timer fires once.
    int64_t interval;
  };
  typedef std::multimap<int64_t, Timer> Pending;

  Pending pending;
  // Iterators of a multimap stay valid while other entries come and go, so they can be stored here
  // until their own entry is erased.
  std::map<long, Pending::iterator> by_id;
  size_t capacity = 32;

  void insert(int64_t when, const Timer &t, bool growth_refused) {
    // Mirrors the heap's rule for growing: with 30 timers and 32 slots, 30 + 2 reaches the
    // capacity and the 31st insert doubles it. If growth is refused, the capacity stays and the
    // remaining slots are used.
    if (pending.size() + 2 >= capacity && !growth_refused)
      capacity *= 2;
    by_id[t.id] = pending.insert({when, t});
  }
  Timer erase(long id) {
    // Throws for an unknown id, so callers pass only ids they have found in the model. The timer
    // is copied because erasing destroys the entry.
    auto it = by_id.at(id);
    Timer t = it->second;
    pending.erase(it);
    by_id.erase(id);
    return t;
  }
};

int64_t usecs(const QEL_Time_Value &tv) {
  // Widened before multiplying, since 2148 seconds in microseconds already exceed 32 bits.
  return static_cast<int64_t>(tv.sec()) * 1000000 + tv.usec();
}
QEL_Time_Value from_usecs(int64_t us) {
  // Division and remainder both cut toward zero, so the two parts agree in sign: -1500000 gives -1
  // and -500000.
  return at(static_cast<int32_t>(us / 1000000),
            static_cast<int32_t>(us % 1000000));
}

void run_against_model(unsigned seed) {
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  // The standard fixes the numbers this generator yields, but not those of its distributions, so a
  // plain remainder makes a seed repeat the same run on another library. n must be positive.
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  fake_now = at(1000);
  std::vector<long> log;
  Recorder owners[4];
  for (Recorder &r : owners)
    r.log = &log;
  Model model;
  Heap heap;
  long next_tag = 0;
  bool refused = false;

  for (int step = 0; step < 6000; ++step) {
    // Out of a hundred steps, on average 3 switch growth failure on or off, 47 schedule, 15 cancel
    // by id, 3 cancel by owner, 7 change an interval and 25 expire.
    const int op = pick(100);
    const int64_t now = usecs(fake_now);
    if (op < 3) {
      refused = !refused;
      refuse_array_new = refused;
    } else if (op < 50) {
      const int owner = pick(4);
      // Steps of 0.1 seconds within two seconds make equal expiry times common, which tests their
      // order.
      const int64_t when = now + 100000 * pick(20);
      const int64_t interval = pick(5) == 0 ? 100000 * (1 + pick(7)) : 0;
      const long t = next_tag++;
      // Taken before the call, because a full heap has to refuse the timer and leave the model as
      // it is.
      const bool full = model.pending.size() >= model.capacity;
      const long id = heap.schedule(&owners[owner], tag(t), from_usecs(when),
                                    from_usecs(interval));
      if (full) {
        ASSERT_EQ(-1, id) << "step " << step;
        continue;
      }
      ASSERT_GE(id, 0) << "step " << step;
      // The model grows only in the insert below, so the id is checked against the capacity from
      // before this timer.
      ASSERT_LT(static_cast<size_t>(id), model.capacity);
      ASSERT_EQ(0u, model.by_id.count(id)) << "id " << id << " is taken";
      model.insert(when, {id, t, owner, interval}, refused);
    } else if (op < 65) {
      // Ranges from -2 to one past the capacity, so ids outside the heap are tried as well. Three
      // times out of four a live id replaces it, if there is one.
      long id = pick(model.capacity + 4) - 2;
      if (!model.by_id.empty() && pick(4) != 0) {
        auto it = model.by_id.begin();
        std::advance(it, pick(static_cast<int>(model.by_id.size())));
        id = it->first;
      }
      const void *act = nullptr;
      const int expected = static_cast<int>(model.by_id.count(id));
      ASSERT_EQ(expected, heap.cancel(id, &act, 1)) << "id " << id;
      if (expected) {
        EXPECT_EQ(model.erase(id).tag, tag_of(act));
      }
    } else if (op < 68) {
      const int owner = pick(4);
      // The ids are collected first, since erasing from the model while walking it would
      // invalidate the loop's iterator.
      std::vector<long> ids;
      for (const auto &p : model.pending)
        if (p.second.owner == owner)
          ids.push_back(p.second.id);
      ASSERT_EQ(static_cast<int>(ids.size()), heap.cancel(&owners[owner], 1));
      for (long id : ids)
        model.erase(id);
    } else if (op < 75) {
      if (model.by_id.empty())
        continue;
      auto it = model.by_id.begin();
      std::advance(it, pick(static_cast<int>(model.by_id.size())));
      // Zero is among the choices and turns a recurring timer into one that fires once.
      const int64_t interval = 100000 * pick(4);
      ASSERT_EQ(0, heap.reset_interval(it->first, from_usecs(interval)));
      it->second->second.interval = interval;
    } else {
      const int64_t until = now + 50000 * pick(12);
      std::vector<long> expected;
      while (!model.pending.empty() && model.pending.begin()->first <= until) {
        const int64_t when = model.pending.begin()->first;
        // Erasing before inserting puts a recurring timer behind others already waiting for the
        // same new time, as the heap must do.
        const Model::Timer t = model.erase(model.pending.begin()->second.id);
        expected.push_back(t.tag);
        // The new time is the first period after until: due at 1.0 with interval 0.3 and until
        // 1.5, the remainder is 0.2 and the result 1.6. It is always later than until, so the loop
        // ends.
        if (t.interval > 0)
          model.insert(until + t.interval - (until - when) % t.interval, t,
                       refused);
      }
      fake_now = from_usecs(until);
      log.clear();
      ASSERT_EQ(static_cast<int>(expected.size()), heap.expire());
      ASSERT_EQ(expected, log) << "step " << step;
    }
    // The earliest time is asked for only when a timer exists.
    if (!model.pending.empty()) {
      ASSERT_EQ(from_usecs(model.pending.begin()->first), heap.earliest_time());
    }
    ASSERT_EQ(model.pending.empty(), heap.is_empty());
  }
  refuse_array_new = false;
  ASSERT_TRUE(is_heap(heap));
  // Comparing the sets of ids shows that no timer was lost or left behind at the end of the run.
  std::set<long> ids;
  for (Node *n : slots(heap))
    ids.insert(n->get_timer_id());
  std::set<long> model_ids;
  for (const auto &p : model.by_id)
    model_ids.insert(p.first);
  EXPECT_EQ(model_ids, ids);
}

TEST(Timer_Heap, RandomOperationsMatchAMultimapModel) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
    run_against_model(seed);
  // A failed ASSERT returns from the run before the switch is cleared there, and later tests need
  // their allocations to work.
  refuse_array_new = false;
}

} // namespace
