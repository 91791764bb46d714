/*
 * Exercises the event handler base class: its optional reference count, default upcalls and mask
 * bits, the smart pointer that owns one reference, and the static helpers for standard input. The
 * test handlers count their destructions in an int that the test owns, so a deletion can still be
 * seen once the object is gone. The reactor tests put a recording implementation behind a real
 * QEL_Reactor and compare the calls that reach it as text.
 */
#include "qel/Event_Handler.h"

#include <cerrno>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Reactor.h"
#include "qel/Time_Value.h"
#include "support/Recording_Reactor_Impl.h"

namespace {

typedef QEL_Event_Handler::Reference_Counting_Policy RC_Policy;

// Counts its deletions; its destructor disturbs errno the way a real
// handler's clean-up might.
class Tracked_Handler : public QEL_Event_Handler {
public:
  // Counting is on by default here, unlike in the base class. A new handler starts at a count of
  // 1, which belongs to its creator, and a counted one must come from new because dropping the
  // last reference deletes it.
  explicit Tracked_Handler(int *deleted,
                           RC_Policy::Value policy = RC_Policy::ENABLED)
      : deleted_(deleted) {
    reference_counting_policy().value(policy);
  }
  ~Tracked_Handler() override {
    ++*deleted_;
    errno = EBADF;
  }

private:
  int *deleted_;
};

// The count, read through the handler's own operations.
long count_of(QEL_Event_Handler *h) {
  // add_reference() returns the new count, so one less is the count before the call: with 1 held
  // it returns 2 and this gives 1. The caller must hold a reference, or the removal below would
  // delete the handler.
  const long count = h->add_reference() - 1;
  h->remove_reference();
  return count;
}

TEST(Event_Handler, DefaultPolicyNeverCountsOrDeletes) {
  int deleted = 0;
  Tracked_Handler h(&deleted, RC_Policy::DISABLED);
  QEL_Event_Handler plain;
  EXPECT_EQ(RC_Policy::DISABLED, plain.reference_counting_policy().value());
  for (int i = 0; i < 3; ++i) {
    // The removal comes before the addition on purpose: if the count were live, the first pass
    // would take it from 1 to 0 and delete an object on the stack.
    EXPECT_EQ(1, h.remove_reference());
    EXPECT_EQ(1, h.add_reference());
  }
  EXPECT_EQ(1, plain.remove_reference());
  EXPECT_EQ(0, deleted);
}

TEST(Event_Handler, EnabledPolicyDeletesAtZero) {
  int deleted = 0;
  Tracked_Handler *h = new Tracked_Handler(&deleted);
  EXPECT_EQ(2, h->add_reference());
  EXPECT_EQ(3, h->add_reference());
  EXPECT_EQ(2, h->remove_reference());
  EXPECT_EQ(1, h->remove_reference());
  EXPECT_EQ(0, deleted);
  // Drops the creator's reference. h dangles from here on, so only the counter is read.
  EXPECT_EQ(0, h->remove_reference());
  EXPECT_EQ(1, deleted);
}

TEST(Event_Handler, ReferencesFromManyThreadsBalance) {
  int deleted = 0;
  Tracked_Handler *h = new Tracked_Handler(&deleted);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([h] {
      // Each thread adds before it removes, on top of the creator's reference, so the count stays
      // between 1 and 5. A lost update would show as an early deletion or as a final removal that
      // does not return 0.
      for (int i = 0; i < 10000; ++i) {
        h->add_reference();
        h->remove_reference();
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(0, deleted);
  EXPECT_EQ(0, h->remove_reference());
  EXPECT_EQ(1, deleted);
}

TEST(Event_Handler, DefaultUpcallsAndFields) {
  // Made-up addresses are enough because the pointers are only stored and compared; nothing may be
  // called through them.
  QEL_Reactor *r1 = reinterpret_cast<QEL_Reactor *>(0x1000);
  QEL_Reactor *r2 = reinterpret_cast<QEL_Reactor *>(0x2000);
  QEL_Event_Handler h(r1, 7);

  EXPECT_EQ(-1, h.get_handle());
  // The base class ignores the handle it is given, so get_handle() still answers -1.
  h.set_handle(5);
  EXPECT_EQ(-1, h.get_handle());
  EXPECT_EQ(7, h.priority());
  h.priority(3);
  EXPECT_EQ(3, h.priority());
  EXPECT_EQ(r1, h.reactor());
  h.reactor(r2);
  EXPECT_EQ(r2, h.reactor());

  EXPECT_EQ(-1, h.handle_input(0));
  EXPECT_EQ(-1, h.handle_output(0));
  EXPECT_EQ(-1, h.handle_exception(0));
  EXPECT_EQ(-1, h.handle_timeout(QEL_Time_Value(1), nullptr));
  EXPECT_EQ(-1, h.handle_exit(nullptr));
  EXPECT_EQ(-1, h.handle_close(0, QEL_Event_Handler::READ_MASK));
  EXPECT_EQ(-1, h.handle_signal(SIGINT));
  // The exception among these defaults: it answers 0, not -1.
  EXPECT_EQ(0, h.resume_handler());
  EXPECT_EQ(-1, h.handle_qos(0));
  EXPECT_EQ(-1, h.handle_group_qos(0));

  QEL_Event_Handler defaults;
  EXPECT_EQ(nullptr, defaults.reactor());
  EXPECT_EQ(0, defaults.priority());
}

TEST(Event_Handler, MaskConstants) {
  typedef QEL_Event_Handler EH;
  unsigned long all = 0;
  for (unsigned long bit :
       {EH::READ_MASK, EH::WRITE_MASK, EH::EXCEPT_MASK, EH::ACCEPT_MASK,
        EH::CONNECT_MASK, EH::TIMER_MASK, EH::QOS_MASK, EH::GROUP_QOS_MASK,
        EH::SIGNAL_MASK}) {
    // Each mask is compared with the union of those before it, so an overlap between any two fails
    // here. After the loop the union must be exactly ALL_EVENTS_MASK.
    EXPECT_EQ(0UL, all & bit);
    all |= bit;
  }
  EXPECT_EQ(all, EH::ALL_EVENTS_MASK);
  EXPECT_EQ(EH::READ_MASK | EH::WRITE_MASK | EH::EXCEPT_MASK, EH::RWE_MASK);
  // DONT_CALL lies outside the event bits, so it can be combined with them without naming an
  // event.
  EXPECT_EQ(0UL, EH::DONT_CALL & EH::ALL_EVENTS_MASK);
  EXPECT_EQ(0, static_cast<int>(RC_Policy::ENABLED));
  EXPECT_EQ(1, static_cast<int>(RC_Policy::DISABLED));
}

class Event_Handler_var_Test : public ::testing::Test {
protected:
  Tracked_Handler *make() { return new Tracked_Handler(&deleted_); }
  int deleted_ = 0;
};

TEST_F(Event_Handler_var_Test, TakesOverOneReferenceAndDropsItKeepingErrno) {
  Tracked_Handler *h = make();
  {
    QEL_Event_Handler_var v(h);
    // Construction from a raw pointer adds nothing: the creator's reference now belongs to v.
    EXPECT_EQ(1, count_of(h));
    EXPECT_EQ(h, v.handler());
    v->priority(7);
    EXPECT_EQ(7, h->priority());
    // Set just before v is destroyed. That drops the last reference, and the handler's destructor
    // sets errno to EBADF, so EINTR survives only if the smart pointer restores it.
    errno = EINTR;
  }
  EXPECT_EQ(EINTR, errno);
  EXPECT_EQ(1, deleted_);

  QEL_Event_Handler_var empty;
  EXPECT_EQ(nullptr, empty.handler());
}

TEST_F(Event_Handler_var_Test, CopyAddsAReference) {
  Tracked_Handler *h = make();
  QEL_Event_Handler_var a(h);
  {
    QEL_Event_Handler_var b(a);
    EXPECT_EQ(h, b.handler());
    EXPECT_EQ(2, count_of(h));
  }
  EXPECT_EQ(1, count_of(h));
  EXPECT_EQ(0, deleted_);
}

TEST_F(Event_Handler_var_Test, AssigningTheHeldPointerOrItselfChangesNothing) {
  Tracked_Handler *h = make();
  QEL_Event_Handler_var a(h);
  // Dropping the old reference as usual would take the count from 1 to 0 and leave a pointing at a
  // deleted handler.
  a = h;
  EXPECT_EQ(1, count_of(h));
  QEL_Event_Handler_var &same = a;
  a = same;
  EXPECT_EQ(1, count_of(h));
  a.reset(h);
  EXPECT_EQ(1, count_of(h));
  EXPECT_EQ(0, deleted_);
}

TEST_F(Event_Handler_var_Test, AssignmentDropsTheOldHandler) {
  Tracked_Handler *h1 = make();
  Tracked_Handler *h2 = make();
  Tracked_Handler *h3 = make();
  QEL_Event_Handler_var a(h1);
  a = h2; // takes over h2's reference, drops h1's last one
  EXPECT_EQ(1, deleted_);
  EXPECT_EQ(h2, a.handler());
  EXPECT_EQ(1, count_of(h2));

  QEL_Event_Handler_var b(h3);
  a = b; // shares h3, drops h2
  // h2 had only a's reference and is deleted; h3 now has one from a and one from b.
  EXPECT_EQ(2, deleted_);
  EXPECT_EQ(2, count_of(h3));

  a.reset();
  EXPECT_EQ(1, count_of(h3));
  EXPECT_EQ(nullptr, a.handler());
  EXPECT_EQ(2, deleted_);
}

TEST_F(Event_Handler_var_Test, ReleaseForgetsWithoutDropping) {
  Tracked_Handler *h = make();
  {
    QEL_Event_Handler_var v(h);
    // The reference passes back to the caller with the count unchanged. v is left empty, so its
    // destructor drops nothing and the test must remove the reference itself.
    EXPECT_EQ(h, v.release());
    EXPECT_EQ(nullptr, v.handler());
  }
  EXPECT_EQ(0, deleted_);
  EXPECT_EQ(1, count_of(h));
  EXPECT_EQ(0, h->remove_reference());
  EXPECT_EQ(1, deleted_);
}

// A standard-input reader: its reads answer from a script, and its close
// records what it was told and (when counted) drops the creator's
// reference, which may be the last.
class Reader : public QEL_Event_Handler {
public:
  Reader(QEL_Reactor *reactor, std::vector<int> answers, int *deleted,
         std::vector<std::string> *log)
      : QEL_Event_Handler(reactor), answers_(std::move(answers)),
        deleted_(deleted), log_(log) {
    reference_counting_policy().value(RC_Policy::ENABLED);
  }
  ~Reader() override { ++*deleted_; }
  int handle_input(int handle) override {
    log_->push_back(qel_test::call("handle_input", handle));
    // Each read uses up one answer. The script must end with an answer that stops the reading,
    // since front() on an empty vector is undefined.
    const int answer = answers_.front();
    answers_.erase(answers_.begin());
    return answer;
  }
  int handle_close(int handle, unsigned long mask) override {
    log_->push_back(qel_test::call("handle_close", handle, mask));
    // This may delete the object, so the log entry is written first and no member is touched
    // afterwards.
    remove_reference();
    return 0;
  }

private:
  std::vector<int> answers_;
  int *deleted_;
  std::vector<std::string> *log_;
};

class Event_Handler_Reactor_Test : public ::testing::Test {
protected:
  // Declared before reactor_, which is given its address: members are destroyed in reverse order,
  // so the implementation outlives the reactor.
  qel_test::Recording_Reactor_Impl impl_;
  QEL_Reactor reactor_{&impl_};
};

// Reads until a read fails, closes, then wakes the reactor; the handler may
// be gone after its close. Run as the thread entry it is.
TEST_F(Event_Handler_Reactor_Test, ReadAdapterReadsClosesAndWakes) {
  // -2 ends the reading just as -1 does, while the 0 and 1 in the script both let it go on.
  for (int last : {-1, -2}) {
    int deleted = 0;
    std::vector<std::string> log;
    Reader *reader = new Reader(&reactor_, {0, 1, 0, last}, &deleted, &log);
    impl_.calls.clear();
    void *result = nullptr;
    std::thread t([&] { result = QEL_Event_Handler::read_adapter(reader); });
    t.join();
    EXPECT_EQ(nullptr, result);
    EXPECT_EQ(1, deleted);
    // Four reads and one close: log[3] is the read that failed, log[4] the close that follows it.
    ASSERT_EQ(5U, log.size());
    EXPECT_EQ(qel_test::call("handle_input", 0), log[3]);
    EXPECT_EQ(qel_test::call("handle_close", 0, QEL_Event_Handler::READ_MASK),
              log[4]);
    // The wake-up names no handler, as the reader has already been deleted by its own close.
    EXPECT_EQ((std::vector<std::string>{qel_test::call(
                  "notify", static_cast<QEL_Event_Handler *>(nullptr),
                  QEL_Event_Handler::EXCEPT_MASK,
                  static_cast<QEL_Time_Value *>(nullptr))}),
              impl_.calls);
  }

  int deleted = 0;
  std::vector<std::string> log;
  // Without a reactor the reader is still read, closed and deleted, and there is nothing to wake.
  Reader *lone = new Reader(nullptr, {-1}, &deleted, &log);
  EXPECT_EQ(nullptr, QEL_Event_Handler::read_adapter(lone));
  EXPECT_EQ(1, deleted);
  EXPECT_EQ(nullptr, QEL_Event_Handler::read_adapter(nullptr));
}

TEST_F(Event_Handler_Reactor_Test, StdinHandlerRegistrationUsesHandleZero) {
  QEL_Event_Handler h;
  EXPECT_EQ(0,
            QEL_Event_Handler::register_stdin_handler(&h, &reactor_, nullptr));
  EXPECT_EQ(&reactor_, h.reactor());
  // Removal needs only the reactor, since the registration is found by handle 0.
  EXPECT_EQ(0, QEL_Event_Handler::remove_stdin_handler(&reactor_, nullptr));
  EXPECT_EQ((std::vector<std::string>{
                qel_test::call("register_handler(handle)", 0,
                               static_cast<QEL_Event_Handler *>(&h),
                               QEL_Event_Handler::READ_MASK),
                qel_test::call("remove_handler(handle)", 0,
                               QEL_Event_Handler::READ_MASK)}),
            impl_.calls);

  errno = 0;
  EXPECT_EQ(-1,
            QEL_Event_Handler::register_stdin_handler(&h, nullptr, nullptr));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, QEL_Event_Handler::remove_stdin_handler(nullptr, nullptr));
}

// What a timer upcall uses to reach its reactor's timers.
TEST_F(Event_Handler_Reactor_Test, ReactorTimerInterfaceIsTheReactor) {
  QEL_Event_Handler h;
  EXPECT_EQ(nullptr, h.reactor_timer_interface());
  h.reactor(&reactor_);
  QEL_Reactor_Timer_Interface *timers = h.reactor_timer_interface();
  EXPECT_EQ(static_cast<QEL_Reactor_Timer_Interface *>(&reactor_), timers);
  // The recorder answers calls with this value, so getting 4 back shows that the call made through
  // the timer interface reached impl_.
  impl_.result = 4;
  EXPECT_EQ(4, timers->cancel_timer(&h, 0));
  EXPECT_EQ(qel_test::call("cancel_timer(handler)",
                           static_cast<QEL_Event_Handler *>(&h), 0),
            impl_.calls.back());
}

} // namespace
