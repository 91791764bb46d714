#include "qel/Select_Reactor.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Priority_Reactor.h"
#include "qel/Reactor.h"
#include "support/Child_Process.h"
#include "support/Mask_Changes.h"
#include "support/Reactor_Harness.h"

namespace {

typedef QEL_Event_Handler EH;
using qel_test::Socket_Pair;
typedef std::vector<std::string> Journal;

// Reads whatever is waiting on a handle, without blocking.
void drain(int handle) {
  char buf[256];
  while (::recv(handle, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

// Records its upcalls as "<kind> <handle>" in a shared journal; each
// upcall's result comes from a script (0 when none is set).
class Test_Handler : public QEL_Event_Handler {
public:
  typedef std::function<int(int)> Upcall;

  explicit Test_Handler(Journal *journal = nullptr, int handle = -1)
      : journal_(journal), handle_(handle) {}

  int get_handle() const override { return handle_; }

  int handle_input(int h) override { return upcall("in", h, on_input); }
  int handle_output(int h) override { return upcall("out", h, on_output); }
  int handle_exception(int h) override {
    return upcall("exc", h, on_exception);
  }
  int handle_close(int h, unsigned long mask) override {
    closes.emplace_back(h, mask);
    if (on_close)
      on_close(h);
    return 0;
  }

  Upcall on_input, on_output, on_exception, on_close;
  std::vector<std::pair<int, unsigned long>> closes;
  int calls = 0;

private:
  int upcall(const char *kind, int h, const Upcall &script) {
    ++calls;
    if (journal_ != nullptr)
      journal_->push_back(std::string(kind) + " " + std::to_string(h));
    return script ? script(h) : 0;
  }

  Journal *journal_;
  int handle_;
};

// A handler whose life follows its reference count; deletions are counted.
class Select_Counted_Handler : public Test_Handler {
public:
  explicit Select_Counted_Handler(int *deleted, int handle = -1)
      : Test_Handler(nullptr, handle), deleted_(deleted) {
    reference_counting_policy().value(Reference_Counting_Policy::ENABLED);
  }
  ~Select_Counted_Handler() override { ++*deleted_; }

private:
  int *deleted_;
};

long select_count_of(QEL_Event_Handler *h) {
  const long count = h->add_reference() - 1;
  h->remove_reference();
  return count;
}

// Exposes what the tests need to see of the reactor's insides.
class Probe_Reactor : public QEL_Select_Reactor {
public:
  using QEL_Select_Reactor::QEL_Select_Reactor;
  int width() const { return handler_rep_.max_handlep1(); }
};

class Select_Reactor_Test : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(reactor_.initialized()); }

  // One round that must not wait.
  int poll() {
    QEL_Time_Value zero(QEL_Time_Value::zero);
    return reactor_.handle_events(&zero);
  }

  // A handler for `handle` that outlives the reactor, which closes every
  // registered handler when it goes.
  Test_Handler &make(int handle) {
    handlers_.emplace_back(new Test_Handler(&journal_, handle));
    return *handlers_.back();
  }

  Journal journal_;
  std::vector<std::unique_ptr<Test_Handler>> handlers_;
  Probe_Reactor reactor_;
};

// ------------------------------------------------------------ registration

TEST_F(Select_Reactor_Test, OpensForTheSelectLimitOwnedByItsCreator) {
  EXPECT_EQ(static_cast<size_t>(FD_SETSIZE), reactor_.size());
  QEL_thread_t owner{};
  EXPECT_EQ(0, reactor_.owner(&owner));
  EXPECT_NE(0, QEL_OS::thr_equal(owner, QEL_OS::thr_self()));
  EXPECT_NE(nullptr, reactor_.timer_queue());
  // A second open of an open reactor fails.
  EXPECT_EQ(-1, reactor_.open(64));
  // The notify pipe is the only registration so far.
  EXPECT_GT(reactor_.width(), 0);
}

TEST_F(Select_Reactor_Test, SameHandlerMergesMasksWithOneReference) {
  Socket_Pair p;
  int deleted = 0;
  Select_Counted_Handler *h = new Select_Counted_Handler(&deleted, p.fd[0]);
  Test_Handler other(nullptr, p.fd[0]);

  ASSERT_EQ(0, reactor_.register_handler(h, EH::READ_MASK));
  ASSERT_EQ(0, reactor_.register_handler(p.fd[0], h, EH::WRITE_MASK));
  EXPECT_EQ(2, select_count_of(h)); // the creator's and the reactor's
  EXPECT_EQ(static_cast<int>(EH::READ_MASK | EH::WRITE_MASK),
            reactor_.mask_ops(p.fd[0], 0, QEL_Reactor::GET_MASK));

  errno = 1234;
  EXPECT_EQ(-1, reactor_.register_handler(&other, EH::EXCEPT_MASK));
  EXPECT_EQ(1234, errno);
  EXPECT_EQ(static_cast<int>(EH::READ_MASK | EH::WRITE_MASK),
            reactor_.mask_ops(p.fd[0], 0, QEL_Reactor::GET_MASK));

  QEL_Event_Handler_var found(reactor_.find_handler(p.fd[0]));
  EXPECT_EQ(h, found.handler());
  found.reset();
  EXPECT_EQ(0, reactor_.remove_handler(h, EH::READ_MASK | EH::WRITE_MASK |
                                              EH::DONT_CALL));
  EXPECT_EQ(1, select_count_of(h));
  EXPECT_EQ(0, h->remove_reference());
  EXPECT_EQ(1, deleted);
}

TEST_F(Select_Reactor_Test, RefusesBadHandlesAndHandlers) {
  Test_Handler h;
  struct Case {
    int handle;
    QEL_Event_Handler *handler;
  } cases[] = {
      {-1, &h}, // the handler has no handle either
      {static_cast<int>(reactor_.size()), &h}, // the table's size
      {FD_SETSIZE, &h},                        // beyond what select() can watch
      {5000, &h},
      {3, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.handle);
    errno = 0;
    EXPECT_EQ(-1,
              reactor_.register_handler(c.handle, c.handler, EH::READ_MASK));
    EXPECT_EQ(EINVAL, errno);
  }
  EXPECT_EQ(-1, reactor_.register_handler(3, 4, &h, EH::READ_MASK));
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(-1, reactor_.remove_handler(900, EH::READ_MASK));
  EXPECT_EQ(-1, reactor_.suspend_handler(900));
  EXPECT_EQ(-1, reactor_.mask_ops(900, EH::READ_MASK, QEL_Reactor::ADD_MASK));
}

// A table asked for more than select() can watch is cut to FD_SETSIZE.
TEST(Select_Reactor_Size, TableIsCappedAtTheSelectLimit) {
  QEL_Select_Reactor big(100000);
  if (!big.initialized())
    GTEST_SKIP() << "the descriptor limit cannot reach FD_SETSIZE here";
  EXPECT_EQ(static_cast<size_t>(FD_SETSIZE), big.size());
  Test_Handler h;
  errno = 0;
  EXPECT_EQ(-1, big.register_handler(FD_SETSIZE, &h, EH::READ_MASK));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(Select_Reactor_Test, MasksMapToTheirSets) {
  Socket_Pair a, b;
  Test_Handler &ha = make(a.fd[0]), &hb = make(b.fd[0]);
  ASSERT_EQ(0, reactor_.register_handler(&ha, EH::ACCEPT_MASK));
  ASSERT_EQ(0, reactor_.register_handler(&hb, EH::CONNECT_MASK));
  EXPECT_EQ(static_cast<int>(EH::READ_MASK),
            reactor_.mask_ops(&ha, 0, QEL_Reactor::GET_MASK));
  EXPECT_EQ(static_cast<int>(EH::RWE_MASK),
            reactor_.mask_ops(&hb, 0, QEL_Reactor::GET_MASK));

  // SET makes the bits exactly the given ones; the result is the old mask.
  EXPECT_EQ(static_cast<int>(EH::READ_MASK),
            reactor_.mask_ops(&ha, EH::WRITE_MASK, QEL_Reactor::SET_MASK));
  EXPECT_EQ(static_cast<int>(EH::WRITE_MASK),
            reactor_.mask_ops(&ha, 0, QEL_Reactor::GET_MASK));
  EXPECT_EQ(0, reactor_.handler(a.fd[0], EH::WRITE_MASK));
  EXPECT_EQ(-1, reactor_.handler(a.fd[0], EH::READ_MASK));
  EXPECT_EQ(static_cast<int>(EH::WRITE_MASK),
            reactor_.cancel_wakeup(&ha, EH::WRITE_MASK));
  EXPECT_EQ(0, reactor_.schedule_wakeup(&ha, EH::EXCEPT_MASK));
  EXPECT_EQ(static_cast<int>(EH::EXCEPT_MASK),
            reactor_.mask_ops(&ha, 0, QEL_Reactor::GET_MASK));
  EXPECT_EQ(-1, reactor_.mask_ops(&ha, EH::READ_MASK, 99));
}

// ----------------------------------------------------------------- removal

TEST_F(Select_Reactor_Test, PartialRemovalKeepsTheSlotAndTheReference) {
  Socket_Pair p;
  int deleted = 0;
  Select_Counted_Handler *h = new Select_Counted_Handler(&deleted, p.fd[0]);
  ASSERT_EQ(0, reactor_.register_handler(h, EH::READ_MASK | EH::WRITE_MASK));

  EXPECT_EQ(0, reactor_.remove_handler(h, EH::READ_MASK));
  ASSERT_EQ(1U, h->closes.size());
  EXPECT_EQ(std::make_pair(p.fd[0], EH::READ_MASK), h->closes[0]);
  EXPECT_EQ(2, select_count_of(h));
  EXPECT_EQ(0, reactor_.handler(p.fd[0], EH::WRITE_MASK));

  // DONT_CALL: the rest goes silently, and with it the reactor's reference.
  EXPECT_EQ(0, reactor_.remove_handler(h, EH::WRITE_MASK | EH::DONT_CALL));
  EXPECT_EQ(1U, h->closes.size());
  EXPECT_EQ(1, select_count_of(h));
  EXPECT_EQ(nullptr, reactor_.find_handler(p.fd[0]));
  EXPECT_EQ(-1, reactor_.remove_handler(p.fd[0], EH::READ_MASK));
  h->remove_reference();
  EXPECT_EQ(1, deleted);
}

// An application-owned handler usually deletes itself in handle_close; the
// reactor must not look at it afterwards.
TEST_F(Select_Reactor_Test, HandlerDeletingItselfInHandleClose) {
  Socket_Pair p;
  int deleted = 0;
  struct Self_Deleting : Test_Handler {
    Self_Deleting(int *deleted, int handle)
        : Test_Handler(nullptr, handle), deleted_(deleted) {}
    ~Self_Deleting() override { ++*deleted_; }
    int handle_close(int, unsigned long) override {
      delete this;
      return 0;
    }
    int *deleted_;
  };
  ASSERT_EQ(0, reactor_.register_handler(new Self_Deleting(&deleted, p.fd[0]),
                                         EH::READ_MASK));
  EXPECT_EQ(0, reactor_.remove_handler(p.fd[0], EH::READ_MASK));
  EXPECT_EQ(1, deleted);
  EXPECT_EQ(nullptr, reactor_.find_handler(p.fd[0]));
}

TEST_F(Select_Reactor_Test, RemovingTheLargestHandleNarrowsTheWait) {
  Socket_Pair a, b, c;
  Test_Handler &ha = make(a.fd[0]), &hb = make(b.fd[0]), &hc = make(c.fd[0]);
  ASSERT_EQ(0, reactor_.register_handler(&ha, EH::READ_MASK));
  ASSERT_EQ(0, reactor_.register_handler(&hb, EH::READ_MASK));
  ASSERT_EQ(0, reactor_.register_handler(&hc, EH::READ_MASK));
  ASSERT_EQ(0, reactor_.suspend_handler(&hb)); // suspended still counts
  EXPECT_EQ(c.fd[0] + 1, reactor_.width());
  EXPECT_EQ(0, reactor_.remove_handler(&hc, EH::READ_MASK));
  EXPECT_EQ(b.fd[0] + 1, reactor_.width());
  EXPECT_EQ(0, reactor_.remove_handler(&hb, EH::READ_MASK));
  EXPECT_EQ(a.fd[0] + 1, reactor_.width());
}

// ---------------------------------------------------------------- dispatch

// Write, then exception, then read, each in ascending handle order.
TEST_F(Select_Reactor_Test, DispatchOrderIsWriteExceptionRead) {
  // Urgent data needs TCP: a loopback connection for the exception set.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr *>(&addr), len));
  ASSERT_EQ(0, ::listen(listener, 1));
  ASSERT_EQ(0,
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len));
  Socket_Pair a, b;
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(0, ::connect(client, reinterpret_cast<sockaddr *>(&addr), len));
  const int server = ::accept(listener, nullptr, nullptr);
  ASSERT_GT(server, b.fd[0]);
  ASSERT_GT(b.fd[0], a.fd[0]);

  Test_Handler &ha = make(a.fd[0]), &hb = make(b.fd[0]), &hc = make(server);
  for (Test_Handler *h : {&ha, &hb}) {
    h->on_input = [](int fd) {
      drain(fd);
      return 0;
    };
  }
  hc.on_exception = [](int fd) {
    char c;
    return ::recv(fd, &c, 1, MSG_OOB) == 1 ? 0 : -1;
  };
  ASSERT_EQ(0, reactor_.register_handler(&ha, EH::READ_MASK | EH::WRITE_MASK));
  ASSERT_EQ(0, reactor_.register_handler(&hb, EH::READ_MASK | EH::WRITE_MASK));
  ASSERT_EQ(0, reactor_.register_handler(&hc, EH::EXCEPT_MASK));
  a.put();
  b.put();
  const char urgent = '!';
  ASSERT_EQ(1, ::send(client, &urgent, 1, MSG_OOB));
  // Everything is there before the round starts.
  pollfd arrived = {server, POLLPRI, 0};
  ASSERT_EQ(1, ::poll(&arrived, 1, 60000));

  EXPECT_EQ(5, poll());
  const std::string A = std::to_string(a.fd[0]), B = std::to_string(b.fd[0]),
                    C = std::to_string(server);
  EXPECT_EQ((Journal{"out " + A, "out " + B, "exc " + C, "in " + A, "in " + B}),
            journal_);
  reactor_.remove_handler(&hc, EH::EXCEPT_MASK | EH::DONT_CALL);
  ::close(server);
  ::close(client);
  ::close(listener);
}

TEST_F(Select_Reactor_Test, UpcallRemovingAnotherReadyHandlerSuppressesIt) {
  Socket_Pair a, b;
  Test_Handler &ha = make(a.fd[0]), &hb = make(b.fd[0]);
  ha.on_input = [&](int fd) {
    drain(fd);
    return reactor_.remove_handler(&hb, EH::READ_MASK);
  };
  ASSERT_EQ(0, reactor_.register_handler(&ha, EH::READ_MASK));
  ASSERT_EQ(0, reactor_.register_handler(&hb, EH::READ_MASK));
  a.put();
  b.put();
  EXPECT_EQ(1, poll());
  EXPECT_EQ(Journal{"in " + std::to_string(a.fd[0])}, journal_);
  ASSERT_EQ(1U, hb.closes.size());
  EXPECT_EQ(EH::READ_MASK, hb.closes[0].second);
  EXPECT_EQ(0, poll()); // hb is gone, though its data is still there
}

// A positive result is served from the ready set: the handle has no data
// left, so only that can bring the second call.
TEST_F(Select_Reactor_Test, PositiveResultCallsAgainWithoutWaiting) {
  Socket_Pair p;
  Test_Handler &h = make(p.fd[0]);
  std::vector<int> results = {1, 1, 0};
  h.on_input = [&](int fd) {
    drain(fd);
    const int r = results.front();
    results.erase(results.begin());
    return r;
  };
  ASSERT_EQ(0, reactor_.register_handler(&h, EH::READ_MASK));
  p.put();
  EXPECT_EQ(1, poll());
  EXPECT_EQ(1, poll());
  QEL_Time_Value tv(30);
  EXPECT_EQ(1, reactor_.handle_events(&tv));
  EXPECT_GT(tv, QEL_Time_Value(20)); // it did not wait
  EXPECT_EQ(3, h.calls);
  EXPECT_EQ(0, poll());
  EXPECT_EQ(3, h.calls);
}

TEST_F(Select_Reactor_Test, NegativeResultRemovesOnlyTheDispatchedEvent) {
  Socket_Pair p;
  Test_Handler &h = make(p.fd[0]);
  h.on_input = [](int) { return -1; };
  ASSERT_EQ(0, reactor_.register_handler(&h, EH::READ_MASK | EH::WRITE_MASK));
  p.put();
  EXPECT_EQ(2, poll()); // output and input
  ASSERT_EQ(1U, h.closes.size());
  EXPECT_EQ(std::make_pair(p.fd[0], EH::READ_MASK), h.closes[0]);
  EXPECT_EQ(static_cast<int>(EH::WRITE_MASK),
            reactor_.mask_ops(&h, 0, QEL_Reactor::GET_MASK));
}

// A counting handler that removes itself lives until its upcall is over.
TEST_F(Select_Reactor_Test, CountingHandlerOutlivesItsLastUpcall) {
  Socket_Pair p;
  int deleted = 0;
  Select_Counted_Handler *h = new Select_Counted_Handler(&deleted, p.fd[0]);
  int deleted_during_upcall = -1;
  h->on_input = [&](int) {
    reactor_.remove_handler(p.fd[0], EH::READ_MASK);
    deleted_during_upcall = deleted;
    return -1; // already removed: must not remove anything else
  };
  ASSERT_EQ(0, reactor_.register_handler(h, EH::READ_MASK));
  h->remove_reference(); // the reactor's is the only one left
  p.put();
  EXPECT_EQ(1, poll());
  EXPECT_EQ(0, deleted_during_upcall);
  EXPECT_EQ(1, deleted);
}

// A removed registration leaves nothing in the ready set: the handle may be
// reused by another handler, which must not get a call it did not ask for.
TEST_F(Select_Reactor_Test, RemovalForgetsPendingReadyEvents) {
  Socket_Pair *p = new Socket_Pair;
  Test_Handler &h = make(p->fd[0]);
  h.on_input = [](int fd) {
    drain(fd);
    return 1;
  };
  ASSERT_EQ(0, reactor_.register_handler(&h, EH::READ_MASK));
  p->put();
  EXPECT_EQ(1, poll());
  EXPECT_EQ(0, reactor_.remove_handler(&h, EH::READ_MASK | EH::DONT_CALL));
  delete p;
  Socket_Pair q; // likely reuses the handle
  Test_Handler &fresh = make(q.fd[0]);
  ASSERT_EQ(0, reactor_.register_handler(&fresh, EH::READ_MASK));
  EXPECT_EQ(0, poll());
  EXPECT_EQ(0, fresh.calls);
  EXPECT_EQ(1, h.calls);
}

// ready_ops sets events by hand; they are dispatched without select().
TEST_F(Select_Reactor_Test, ReadyOpsDispatchWithoutData) {
  Socket_Pair p;
  Test_Handler &h = make(p.fd[0]);
  ASSERT_EQ(0, reactor_.register_handler(&h, EH::READ_MASK));
  EXPECT_EQ(0, reactor_.ready_ops(&h, EH::READ_MASK, QEL_Reactor::ADD_MASK));
  EXPECT_EQ(static_cast<int>(EH::READ_MASK),
            reactor_.ready_ops(&h, 0, QEL_Reactor::GET_MASK));
  EXPECT_EQ(1, poll());
  EXPECT_EQ(1, h.calls);
}

TEST_F(Select_Reactor_Test, SuspensionHoldsEventsAndResumptionRestoresMasks) {
  Socket_Pair a, b;
  Test_Handler &ha = make(a.fd[0]), &hb = make(b.fd[0]);
  ha.on_input = [&](int fd) {
    drain(fd);
    return reactor_.suspend_handler(&hb);
  };
  ASSERT_EQ(0, reactor_.register_handler(&ha, EH::READ_MASK));
  ASSERT_EQ(0, reactor_.register_handler(&hb, EH::READ_MASK | EH::EXCEPT_MASK));
  a.put();
  b.put();
  EXPECT_EQ(1, poll());
  EXPECT_EQ(0, hb.calls);
  EXPECT_EQ(0, poll()); // suspended: its data waits
  // Masks changed while suspended apply on resumption.
  EXPECT_EQ(static_cast<int>(EH::READ_MASK | EH::EXCEPT_MASK),
            reactor_.mask_ops(&hb, EH::EXCEPT_MASK, QEL_Reactor::CLR_MASK));
  EXPECT_EQ(0, reactor_.resume_handler(&hb));
  EXPECT_EQ(static_cast<int>(EH::READ_MASK),
            reactor_.mask_ops(&hb, 0, QEL_Reactor::GET_MASK));
  hb.on_input = [](int fd) {
    drain(fd);
    return 0;
  };
  EXPECT_EQ(1, poll());
  EXPECT_EQ(1, hb.calls);

  ha.on_input = hb.on_input;
  EXPECT_EQ(0, reactor_.suspend_handlers());
  a.put();
  b.put();
  EXPECT_EQ(0, poll());
  EXPECT_EQ(0, reactor_.resume_handlers());
  EXPECT_EQ(2, poll());
}

// A suspension belongs to the handle, not to its masks: masks that went
// while it was suspended, and came back, come back suspended, and the
// resumption watches them again. A registration that went for good takes
// its suspension with it.
template <class REACTOR> void suspension_outlasts_mask_changes() {
  for (const qel_test::Mask_Change &change : qel_test::mask_changes) {
    SCOPED_TRACE(change.name);
    REACTOR reactor;
    Socket_Pair p;
    Test_Handler h(nullptr, p.fd[0]);
    ASSERT_EQ(0, reactor.register_handler(&h, EH::READ_MASK));
    p.put();
    ASSERT_EQ(0, reactor.suspend_handler(&h));
    EXPECT_TRUE(change.apply(reactor, &h));
    QEL_Time_Value zero(QEL_Time_Value::zero);
    EXPECT_EQ(0, reactor.handle_events(&zero));
    EXPECT_EQ(0, h.calls);
    ASSERT_EQ(0, reactor.resume_handler(&h));
    EXPECT_EQ(static_cast<int>(EH::READ_MASK),
              reactor.mask_ops(&h, 0, QEL_Reactor::GET_MASK));
    zero = QEL_Time_Value::zero;
    EXPECT_EQ(1, reactor.handle_events(&zero));
    EXPECT_EQ(1, h.calls);

    ASSERT_EQ(0, reactor.suspend_handler(&h));
    ASSERT_NE(-1, reactor.cancel_wakeup(&h, EH::READ_MASK));
    ASSERT_EQ(0, reactor.remove_handler(&h, EH::READ_MASK | EH::DONT_CALL));
    Test_Handler next(nullptr, p.fd[0]);
    ASSERT_EQ(0, reactor.register_handler(&next, EH::READ_MASK));
    zero = QEL_Time_Value::zero;
    EXPECT_EQ(1, reactor.handle_events(&zero));
    EXPECT_EQ(1, next.calls);
    reactor.remove_handler(&next, EH::ALL_EVENTS_MASK | EH::DONT_CALL);
  }
}

TEST(Select_Reactor_Suspension, OutlastsEveryMaskChange) {
  suspension_outlasts_mask_changes<QEL_Select_Reactor>();
}

TEST(Select_Reactor_Suspension, OutlastsEveryMaskChangeByPriority) {
  suspension_outlasts_mask_changes<QEL_Priority_Reactor>();
}

// A handle closed behind the reactor's back is found and removed.
TEST_F(Select_Reactor_Test, ClosedHandleIsRemovedAndTheLoopGoesOn) {
  Socket_Pair p, q;
  Test_Handler &gone = make(p.fd[0]), &alive = make(q.fd[0]);
  ASSERT_EQ(0, reactor_.register_handler(&gone, EH::READ_MASK));
  ASSERT_EQ(0, reactor_.register_handler(&alive, EH::READ_MASK));
  const int handle = p.fd[0];
  p.close(0);
  q.put();
  EXPECT_EQ(1, poll());
  ASSERT_EQ(1U, gone.closes.size());
  EXPECT_EQ(std::make_pair(handle, EH::ALL_EVENTS_MASK), gone.closes[0]);
  EXPECT_EQ(1, alive.calls);
}

TEST_F(Select_Reactor_Test, CloseClosesEveryHandlerOnce) {
  Socket_Pair a, b;
  Test_Handler &ha = make(a.fd[0]), &hb = make(b.fd[0]);
  ASSERT_EQ(0, reactor_.register_handler(&ha, EH::READ_MASK));
  ASSERT_EQ(0, reactor_.register_handler(&hb, EH::WRITE_MASK));
  ASSERT_EQ(0, reactor_.suspend_handler(&hb));
  EXPECT_EQ(0, reactor_.close());
  EXPECT_FALSE(reactor_.initialized());
  EXPECT_EQ(nullptr, reactor_.timer_queue());
  EXPECT_EQ(0, reactor_.close());
  for (Test_Handler *h : {&ha, &hb}) {
    ASSERT_EQ(1U, h->closes.size());
    EXPECT_EQ(EH::ALL_EVENTS_MASK, h->closes[0].second);
  }
  EXPECT_EQ(-1L, reactor_.schedule_timer(&ha, nullptr, QEL_Time_Value(1)));
  EXPECT_EQ(ESHUTDOWN, errno);
  EXPECT_EQ(0, reactor_.cancel_timer(&ha));
  EXPECT_EQ(-1, reactor_.notify());
  errno = 0;
  EXPECT_EQ(-1, poll()); // an event loop ends instead of spinning
  EXPECT_EQ(ESHUTDOWN, errno);
  // It can be opened again.
  EXPECT_EQ(0, reactor_.open(64));
  EXPECT_TRUE(reactor_.initialized());
}

// ------------------------------------------------------------------ timers

class Timeout_Handler : public Test_Handler {
public:
  int handle_timeout(const QEL_Time_Value &, const void *) override {
    ++timeouts;
    return 0;
  }
  int timeouts = 0;
};

// The wait lasts until the timer, and what is left of the caller's limit
// comes back (loose bounds: the point is the bookkeeping, not the clock).
TEST_F(Select_Reactor_Test, TimerInsideAWaitLeavesTheRestOfTheLimit) {
  Timeout_Handler h;
  ASSERT_NE(-1L,
            reactor_.schedule_timer(&h, nullptr, QEL_Time_Value(0, 50000)));
  QEL_Time_Value tv(1);
  for (int round = 0; round < 100 && h.timeouts == 0; ++round)
    ASSERT_NE(-1, reactor_.handle_events(&tv));
  EXPECT_EQ(1, h.timeouts);
  EXPECT_LT(tv, QEL_Time_Value(0, 990000));
  EXPECT_GT(tv, QEL_Time_Value(0, 500000));
}

// The pass that waits for a timer also runs it: the time handed to the
// timers is taken after the wait, not before it.
TEST_F(Select_Reactor_Test, TimerDueDuringTheWaitFiresInThatPass) {
  Timeout_Handler h;
  ASSERT_NE(-1L,
            reactor_.schedule_timer(&h, nullptr, QEL_Time_Value(0, 30000)));
  QEL_Time_Value tv(30);
  EXPECT_EQ(1, reactor_.handle_events(&tv));
  EXPECT_EQ(1, h.timeouts);
  EXPECT_LT(tv, QEL_Time_Value(29, 990000));
  EXPECT_GT(tv, QEL_Time_Value(25));
}

// The time of the upcalls is the caller's too: a loop that always finds
// work still ends when its limit is used up.
TEST_F(Select_Reactor_Test, UpcallTimeCountsAgainstTheLimit) {
  Socket_Pair sp;
  ASSERT_TRUE(sp.ok());
  Test_Handler &h = make(sp[0]);
  h.on_input = [](int) {
    // Busy for 20 ms, leaving the byte unread: the handle stays ready.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
    return 0;
  };
  ASSERT_EQ(0, reactor_.register_handler(&h, EH::READ_MASK));
  sp.put();
  QEL_Time_Value tv(0, 100000);
  int passes = 0;
  while (tv > QEL_Time_Value::zero && passes < 1000) {
    ASSERT_EQ(1, reactor_.handle_events(&tv));
    ++passes;
  }
  // Each pass costs at least 20 ms of the 100: a loaded machine makes
  // passes longer, never more of them.
  EXPECT_LE(passes, 6);
  reactor_.remove_handler(sp[0], EH::ALL_EVENTS_MASK | EH::DONT_CALL);
}

TEST_F(Select_Reactor_Test, WorkPendingSeesADueTimer) {
  Timeout_Handler h;
  const long id =
      reactor_.schedule_timer(&h, nullptr, QEL_Time_Value(0, 10000));
  ASSERT_NE(-1L, id);
  EXPECT_EQ(1, reactor_.work_pending(QEL_Time_Value(30)));
  EXPECT_EQ(0, h.timeouts); // nothing dispatched
  EXPECT_EQ(1, reactor_.cancel_timer(id));
  ASSERT_NE(-1L, reactor_.schedule_timer(&h, nullptr, QEL_Time_Value(60)));
  EXPECT_EQ(0, reactor_.work_pending(QEL_Time_Value(0, 1000)));
  reactor_.deactivate(1);
  EXPECT_EQ(0, reactor_.work_pending(QEL_Time_Value(30)));
  EXPECT_EQ(1, reactor_.cancel_timer(&h));
}

// -------------------------------------------------------------- threads

// Waits until another thread holds the reactor's token (the owner sits in
// select()); tryacquire never wakes it.
void until_token_taken_elsewhere(QEL_Reactor_Impl &reactor) {
  while (reactor.lock().tryacquire() == 0)
    reactor.lock().release(), std::this_thread::yield();
}

TEST_F(Select_Reactor_Test, RegistrationFromAnotherThreadWakesTheLoop) {
  Socket_Pair p;
  Test_Handler &h = make(p.fd[0]);
  p.put();
  std::thread registrar([&] {
    until_token_taken_elsewhere(reactor_);
    EXPECT_EQ(0, reactor_.register_handler(&h, EH::READ_MASK));
  });
  QEL_Time_Value budget(60);
  for (int round = 0; round < 100 && h.calls == 0; ++round)
    ASSERT_NE(-1, reactor_.handle_events(&budget));
  registrar.join();
  EXPECT_GE(h.calls, 1);
  // Without the wake-up the first round would have used the whole budget.
  EXPECT_GT(budget, QEL_Time_Value(30));
}

TEST_F(Select_Reactor_Test, OnlyTheOwnerRunsTheLoop) {
  std::thread other([&] {
    QEL_Time_Value zero(QEL_Time_Value::zero);
    errno = 0;
    EXPECT_EQ(-1, reactor_.handle_events(&zero));
    EXPECT_EQ(EACCES, errno);
  });
  other.join();

  QEL_thread_t old{};
  std::thread taker([&] {
    QEL_Time_Value zero(QEL_Time_Value::zero);
    EXPECT_EQ(0, reactor_.owner(QEL_OS::thr_self(), &old));
    EXPECT_EQ(0, reactor_.handle_events(&zero));
  });
  taker.join();
  EXPECT_NE(0, QEL_OS::thr_equal(old, QEL_OS::thr_self()));
}

TEST_F(Select_Reactor_Test, NotificationRunsInTheLoopThread) {
  Test_Handler h;
  std::atomic<bool> in_loop_thread{false};
  const QEL_thread_t self = QEL_OS::thr_self();
  h.on_exception = [&](int handle) {
    in_loop_thread = QEL_OS::thr_equal(self, QEL_OS::thr_self()) != 0;
    return handle == -1 ? 0 : -1;
  };
  std::thread notifier([&] {
    until_token_taken_elsewhere(reactor_);
    EXPECT_EQ(0, reactor_.notify(&h, EH::EXCEPT_MASK));
  });
  QEL_Time_Value budget(60);
  for (int round = 0; round < 100 && h.calls == 0; ++round)
    ASSERT_NE(-1, reactor_.handle_events(&budget));
  notifier.join();
  EXPECT_EQ(1, h.calls);
  EXPECT_TRUE(in_loop_thread);
}

TEST_F(Select_Reactor_Test, LockAdapterTakesTheTokenAndCannotRemoveIt) {
  QEL_Lock &lock = reactor_.lock();
  ASSERT_EQ(0, lock.acquire());
  int other_result = 0, other_errno = 0;
  std::thread other([&] {
    other_result = lock.tryacquire();
    other_errno = errno;
  });
  other.join();
  EXPECT_EQ(-1, other_result);
  EXPECT_EQ(ETIME, other_errno);
  EXPECT_EQ(0, lock.release());
  EXPECT_EQ(-1, lock.remove());
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(0, lock.tryacquire_write_upgrade());
}

// The facade's default implementation is a select reactor; deactivation
// from another thread ends its event loop.
TEST(Select_Reactor_Facade, DefaultLoopEndsOnDeactivation) {
  QEL_Reactor reactor;
  ASSERT_NE(nullptr, reactor.implementation());
  ASSERT_TRUE(reactor.initialized());
  EXPECT_NE(nullptr,
            dynamic_cast<QEL_Select_Reactor *>(reactor.implementation()));
  std::thread stopper([&] {
    until_token_taken_elsewhere(*reactor.implementation());
    reactor.deactivate(1);
  });
  QEL_Time_Value budget(60);
  EXPECT_EQ(0, reactor.run_reactor_event_loop(budget));
  stopper.join();
  EXPECT_GT(budget, QEL_Time_Value(30)); // woken, not timed out
  EXPECT_EQ(1, reactor.deactivated());
  QEL_Time_Value zero(QEL_Time_Value::zero);
  errno = 0;
  EXPECT_EQ(-1, reactor.handle_events(&zero));
  EXPECT_EQ(ESHUTDOWN, errno);
  reactor.deactivate(0);
  EXPECT_NE(-1, reactor.handle_events(&zero));
}

// ----------------------------------------------------------------- signals

// Without restart a signal ends the wait and counts as one event.
TEST(Select_Reactor_Signals, InterruptedWaitReportsTheSignal) {
  EXPECT_EQ(
      0, qel_test::signalled_wait<QEL_Select_Reactor>(QEL_Time_Value(30), 1));
}

// With restart the wait goes on, and still ends when the caller's limit is
// used up, however often it is interrupted.
TEST(Select_Reactor_Signals, RestartedWaitKeepsTheLimit) {
  EXPECT_EQ(0, qel_test::signalled_wait<QEL_Select_Reactor>(
                   QEL_Time_Value(0, 200000), 0,
                   QEL_Select_Reactor::DEFAULT_SIZE, true));
}

} // namespace
