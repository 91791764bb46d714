/*
 * Checks the reactor facade against a recording implementation that writes each forwarded call
 * down as text and answers from a script. The first tests cover plain forwarding, handler
 * references, the handler's reactor pointer and ownership of the implementation. A table then
 * drives the four event-loop runners round by round. Tests of the process-wide instance, of
 * running out of descriptors and of signals change state that belongs to the whole process, so
 * they run in a child or fresh process and report through exit codes, pipes or captured stderr.
 */
#include "qel/Reactor.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "qel/Handle_Set.h"
#include "qel/Lock.h"
#include "qel/Null_Reactor_Impl.h"
#include "qel/Select_Reactor.h"
#include "qel/Service_Config.h"
#include "qel/Signal.h"
#include "qel/TP_Reactor.h"
#include "support/Child_Process.h"
#include "support/Fresh_Process.h"
#include "support/No_Free_Descriptors.h"
#include "support/Recording_Reactor_Impl.h"
#include "support/Stderr_Capture.h"

namespace {

using qel_test::call;
using qel_test::Recording_Reactor_Impl;
typedef Recording_Reactor_Impl::Round Round;
typedef QEL_Event_Handler EH;

// A handler whose life follows its reference count, counting deletions.
class Counted_Handler : public QEL_Event_Handler {
public:
  // With counting enabled the creator holds the first reference, and dropping the last one deletes
  // the object. Such a handler must therefore live on the heap and be released with
  // remove_reference(), not with delete.
  explicit Counted_Handler(int *deleted = nullptr) : deleted_(deleted) {
    reference_counting_policy().value(Reference_Counting_Policy::ENABLED);
  }
  ~Counted_Handler() override {
    if (deleted_ != nullptr)
      ++*deleted_;
  }

private:
  int *deleted_;
};

// Reads the count by changing it for a moment: with one reference held, add_reference() returns 2,
// the result is 1, and remove_reference() puts the count back. The caller must hold a reference,
// or the removal would delete the handler.
long count_of(QEL_Event_Handler *h) {
  const long count = h->add_reference() - 1;
  h->remove_reference();
  return count;
}

class Reactor_Test : public ::testing::Test {
protected:
  Recording_Reactor_Impl impl_;
  // The facade borrows impl_ and closes it when destroyed, so it has to be declared after it.
  QEL_Reactor reactor_{&impl_};
};

// Every operation reaches the implementation once, unchanged, and its
// answer comes back; none of them touches a handler's reference count.
TEST_F(Reactor_Test, ForwardsEveryOperationUnchanged) {
  int deleted = 0;
  Counted_Handler *h = new Counted_Handler(&deleted);
  QEL_Handle_Set handles;
  QEL_Sig_Set sigs;
  QEL_Sig_Action action;
  QEL_Sig_Action old_action;
  QEL_Event_Handler *old_h = nullptr;
  // These three addresses are mere markers for comparing what arrives. Nothing may dereference
  // them, which holds as long as both the facade and the recording implementation just pass them
  // along.
  QEL_Sig_Handler *sh = reinterpret_cast<QEL_Sig_Handler *>(0x10);
  QEL_Timer_Queue *tq = reinterpret_cast<QEL_Timer_Queue *>(0x20);
  QEL_Reactor_Notify *rn = reinterpret_cast<QEL_Reactor_Notify *>(0x30);
  QEL_Time_Value tv(3, 4);
  QEL_Time_Value delay(1, 2);
  QEL_Time_Value interval(5, 6);
  size_t size = 0;
  int act = 0;
  const void *act_out = nullptr;
  QEL_thread_t old_owner{};
  const unsigned long rw = EH::READ_MASK | EH::WRITE_MASK;

  // Pairs the text the implementation should record with the call that should cause it. The result
  // type is long so that timer ids and int answers fit the same table.
  struct Row {
    std::string expected;
    std::function<long()> invoke;
  };
  QEL_Reactor &r = reactor_;
  // The expected texts are built now, but the lambdas run later, in the loop below. Arguments
  // passed by reference are expected as addresses, which shows that the caller's own object
  // arrives and not a copy. Rows that omit an argument, such as notify() or cancel_timer(h), pin
  // down the defaults as well.
  const std::vector<Row> rows = {
      {call("open", size_t(64), true, sh, tq, 1, rn),
       [&] { return r.open(64, true, sh, tq, 1, rn); }},
      {call("current_info", 5, &size), [&] { return r.current_info(5, size); }},
      {call("set_sig_handler", sh), [&] { return r.set_sig_handler(sh); }},
      {call("timer_queue", tq), [&] { return r.timer_queue(tq); }},
      {call("close"), [&] { return r.close(); }},
      {call("work_pending", tv), [&] { return r.work_pending(tv); }},
      {call("handle_events*", &tv), [&] { return r.handle_events(&tv); }},
      {call("alertable_handle_events*", &tv),
       [&] { return r.alertable_handle_events(&tv); }},
      {call("handle_events&", &tv), [&] { return r.handle_events(tv); }},
      {call("alertable_handle_events&", &tv),
       [&] { return r.alertable_handle_events(tv); }},
      {call("register_handler(handler)", h, rw),
       [&] { return r.register_handler(h, rw); }},
      {call("register_handler(handle)", 7, h, rw),
       [&] { return r.register_handler(7, h, rw); }},
      {call("register_handler(event)", 8, 9, h, rw),
       [&] { return r.register_handler(8, 9, h, rw); }},
      {call("register_handler(set)", &handles, h, rw),
       [&] { return r.register_handler(handles, h, rw); }},
      {call("register_handler(signal)", SIGUSR1, h, &action, &old_h,
            &old_action),
       [&] {
         return r.register_handler(SIGUSR1, h, &action, &old_h, &old_action);
       }},
      {call("register_handler(sigset)", &sigs, h, &action),
       [&] { return r.register_handler(sigs, h, &action); }},
      {call("remove_handler(handler)", h, rw),
       [&] { return r.remove_handler(h, rw); }},
      {call("remove_handler(handle)", 7, rw),
       [&] { return r.remove_handler(7, rw); }},
      {call("remove_handler(set)", &handles, rw),
       [&] { return r.remove_handler(handles, rw); }},
      {call("remove_handler(signal)", SIGUSR2, &action, &old_action, 3),
       [&] { return r.remove_handler(SIGUSR2, &action, &old_action, 3); }},
      {call("remove_handler(sigset)", &sigs),
       [&] { return r.remove_handler(sigs); }},
      {call("suspend_handler(handler)", h),
       [&] { return r.suspend_handler(h); }},
      {call("suspend_handler(handle)", 7),
       [&] { return r.suspend_handler(7); }},
      {call("suspend_handler(set)", &handles),
       [&] { return r.suspend_handler(handles); }},
      {call("suspend_handlers"), [&] { return r.suspend_handlers(); }},
      {call("resume_handler(handler)", h), [&] { return r.resume_handler(h); }},
      {call("resume_handler(handle)", 7), [&] { return r.resume_handler(7); }},
      {call("resume_handler(set)", &handles),
       [&] { return r.resume_handler(handles); }},
      {call("resume_handlers"), [&] { return r.resume_handlers(); }},
      {call("resumable_handler"), [&] { return r.resumable_handler(); }},
      {call("uses_event_associations"),
       [&] { return r.uses_event_associations(); }},
      {call("schedule_timer", h, &act, delay, interval),
       [&] { return r.schedule_timer(h, &act, delay, interval); }},
      {call("schedule_timer", h, &act, delay, QEL_Time_Value::zero),
       [&] { return r.schedule_timer(h, &act, delay); }},
      {call("reset_timer_interval", 11L, interval),
       [&] { return r.reset_timer_interval(11, interval); }},
      {call("cancel_timer(handler)", h, 0),
       [&] { return r.cancel_timer(h, 0); }},
      {call("cancel_timer(handler)", h, 1), [&] { return r.cancel_timer(h); }},
      {call("cancel_timer(id)", 12L, &act_out, 0),
       [&] { return r.cancel_timer(12L, &act_out, 0); }},
      {call("schedule_wakeup(handler)", h, rw),
       [&] { return r.schedule_wakeup(h, rw); }},
      {call("schedule_wakeup(handle)", 7, rw),
       [&] { return r.schedule_wakeup(7, rw); }},
      {call("cancel_wakeup(handler)", h, rw),
       [&] { return r.cancel_wakeup(h, rw); }},
      {call("cancel_wakeup(handle)", 7, rw),
       [&] { return r.cancel_wakeup(7, rw); }},
      {call("notify", h, EH::QOS_MASK, &tv),
       [&] { return r.notify(h, EH::QOS_MASK, &tv); }},
      {call("notify", static_cast<QEL_Event_Handler *>(nullptr),
            EH::EXCEPT_MASK, static_cast<QEL_Time_Value *>(nullptr)),
       [&] { return r.notify(); }},
      {call("max_notify_iterations"),
       [&] { return r.max_notify_iterations(); }},
      {call("purge_pending_notifications", h, rw),
       [&] { return r.purge_pending_notifications(h, rw); }},
      {call("purge_pending_notifications", h, EH::ALL_EVENTS_MASK),
       [&] { return r.purge_pending_notifications(h); }},
      {call("handler(handle)", 7, rw, &old_h),
       [&] { return r.handler(7, rw, &old_h); }},
      {call("handler(signal)", SIGUSR1, &old_h),
       [&] { return r.handler(SIGUSR1, &old_h); }},
      {call("owner(new)", QEL_thread_t(42), &old_owner),
       [&] { return r.owner(QEL_thread_t(42), &old_owner); }},
      {call("owner(out)", &old_owner), [&] { return r.owner(&old_owner); }},
      {call("requeue_position"), [&] { return r.requeue_position(); }},
      {call("mask_ops(handler)", h, rw, QEL_Reactor::ADD_MASK),
       [&] { return r.mask_ops(h, rw, QEL_Reactor::ADD_MASK); }},
      {call("mask_ops(handle)", 7, rw, QEL_Reactor::CLR_MASK),
       [&] { return r.mask_ops(7, rw, QEL_Reactor::CLR_MASK); }},
      {call("ready_ops(handler)", h, rw, QEL_Reactor::SET_MASK),
       [&] { return r.ready_ops(h, rw, QEL_Reactor::SET_MASK); }},
      {call("ready_ops(handle)", 7, rw, QEL_Reactor::GET_MASK),
       [&] { return r.ready_ops(7, rw, QEL_Reactor::GET_MASK); }},
  };

  // 37 is unlikely to be produced by the facade itself, unlike 0, 1 or -1, so getting it back
  // shows that the answer came from the implementation.
  impl_.result = 37;
  // The handle_events forms take their answers from rounds instead of result, one entry per call,
  // so the table needs exactly four.
  impl_.rounds.assign(4, Round{37}); // the four handle_events forms
  for (const Row &row : rows) {
    SCOPED_TRACE(row.expected);
    impl_.calls.clear();
    EXPECT_EQ(37, row.invoke());
    // Clearing the record before each row and requiring a single entry catches a facade that
    // forwards twice or makes an extra call on the side.
    ASSERT_EQ(1U, impl_.calls.size());
    EXPECT_EQ(row.expected, impl_.calls[0]);
    // Only the creator's reference may remain after each row. Registration sets the handler's
    // reactor pointer but must leave the counting to the implementation.
    EXPECT_EQ(1, count_of(h));
  }
  EXPECT_EQ(0, deleted);
  EXPECT_EQ(0, h->remove_reference());
  EXPECT_EQ(1, deleted);
}

// The operations whose answer is not a plain integer, and those without one.
TEST_F(Reactor_Test, ForwardsOtherResultsAndCommands) {
  QEL_Timer_Queue *tq = reinterpret_cast<QEL_Timer_Queue *>(0x20);
  reactor_.timer_queue(tq);
  EXPECT_EQ(tq, reactor_.timer_queue());
  // Addresses are compared because the facade must hand out the implementation's own lock; an
  // equal but separate lock would not exclude the same threads.
  EXPECT_EQ(&impl_.own_lock(), &reactor_.lock());
  impl_.result = 0;
  EXPECT_FALSE(reactor_.initialized());
  impl_.result = 1;
  EXPECT_TRUE(reactor_.initialized());
  impl_.result = 900;
  EXPECT_EQ(900U, reactor_.size());
  // Setting the flag returns its former value, false, and the call without an argument then reads
  // the new one.
  EXPECT_FALSE(reactor_.restart(true));
  EXPECT_TRUE(reactor_.restart());

  impl_.calls.clear();
  reactor_.deactivate(1);
  // The recording implementation keeps no entry for this query, which is why the expected list
  // below goes straight from deactivate to max_notify_iterations.
  EXPECT_EQ(1, reactor_.deactivated());
  reactor_.max_notify_iterations(9);
  reactor_.wakeup_all_threads();
  reactor_.requeue_position(2);
  reactor_.dump();
  EXPECT_EQ((std::vector<std::string>{
                call("deactivate", 1), call("max_notify_iterations", 9),
                call("wakeup_all_threads"), call("requeue_position", 2),
                call("dump")}),
            impl_.calls);
}

// The implementation's answer, reference included, goes to the caller.
TEST_F(Reactor_Test, FindHandlerPassesTheAddedReferenceOn) {
  int deleted = 0;
  Counted_Handler *h = new Counted_Handler(&deleted);
  impl_.found = h;
  // The holder takes over the reference that find_handler() added and does not add another. The
  // count is then 2, the creator's and the finder's.
  QEL_Event_Handler_var found(reactor_.find_handler(4));
  EXPECT_EQ(h, found.handler());
  EXPECT_EQ(2, count_of(h));
  EXPECT_EQ(call("find_handler", 4), impl_.calls.back());
  impl_.found = nullptr;
  EXPECT_EQ(nullptr, reactor_.find_handler(5));
  // The creator lets go first, leaving 1, so the handler must survive on the finder's reference
  // until found is reset.
  EXPECT_EQ(1, h->remove_reference()); // the creator's
  EXPECT_EQ(0, deleted);
  found.reset(); // the finder's, the last
  EXPECT_EQ(1, deleted);
}

// Counts the calls that set its reactor.
class Reactor_Setting_Counter : public QEL_Event_Handler {
public:
  using QEL_Event_Handler::QEL_Event_Handler;
  using QEL_Event_Handler::reactor;
  // Overriding this overload hides the getter of the same name, hence the using-declaration above.
  // The base call does the actual binding, so the handler behaves as usual apart from being
  // counted.
  void reactor(QEL_Reactor *reactor) override {
    ++sets;
    QEL_Event_Handler::reactor(reactor);
  }
  int sets = 0;
};

// The six operations that bind a handler to the facade: the handler points
// at the facade while the implementation works, and a refusal puts back
// whatever it pointed at before (null included) with the refusal's errno.
// A handler that is the facade's already is not written at all: another
// thread may ask for its events while its own upcalls read its reactor.
TEST_F(Reactor_Test, RegistrationBindsAndRestoresTheReactorPointer) {
  QEL_Handle_Set handles;
  const QEL_Time_Value delay(1);
  // Gives the six operations one signature, so that the loops below can put each of them through
  // the same cases. The long result also holds a timer id.
  typedef std::function<long(QEL_Reactor &, QEL_Event_Handler *)> Op;
  const std::vector<std::pair<const char *, Op>> ops = {
      {"register(handler)",
       [](QEL_Reactor &r, QEL_Event_Handler *h) {
         return r.register_handler(h, EH::READ_MASK);
       }},
      {"register(handle)",
       [](QEL_Reactor &r, QEL_Event_Handler *h) {
         return r.register_handler(3, h, EH::READ_MASK);
       }},
      {"register(event)",
       [](QEL_Reactor &r, QEL_Event_Handler *h) {
         return r.register_handler(3, 4, h, EH::READ_MASK);
       }},
      {"register(set)",
       [&](QEL_Reactor &r, QEL_Event_Handler *h) {
         return r.register_handler(handles, h, EH::READ_MASK);
       }},
      {"schedule_wakeup",
       [](QEL_Reactor &r, QEL_Event_Handler *h) {
         return r.schedule_wakeup(h, EH::WRITE_MASK);
       }},
      {"schedule_timer",
       [&](QEL_Reactor &r, QEL_Event_Handler *h) {
         return r.schedule_timer(h, nullptr, delay);
       }},
  };
  Recording_Reactor_Impl other_impl;
  QEL_Reactor other(&other_impl);

  for (const auto &op : ops) {
    // Three earlier bindings and three answers give nine cases per operation. Answer 5 stands
    // beside 0 because schedule_timer returns an id, so a positive result must count as success
    // and keep the new binding.
    for (QEL_Reactor *before :
         {static_cast<QEL_Reactor *>(nullptr), &other, &reactor_}) {
      for (int answer : {0, 5, -1}) {
        SCOPED_TRACE(std::string(op.first) + " answer " +
                     std::to_string(answer) +
                     (before == &reactor_ ? " bound here"
                      : before            ? " bound"
                                          : " unbound"));
        Reactor_Setting_Counter h(before);
        impl_.result = answer;
        // Cleared in each case, since a value left from the previous one would hide an operation
        // that forwards before it binds the handler.
        impl_.seen_reactor = nullptr;
        errno = 0;
        EXPECT_EQ(answer, op.second(reactor_, &h));
        EXPECT_EQ(&reactor_, impl_.seen_reactor);
        // On success the handler stays with this facade. On -1 it returns to its former reactor,
        // so a handler bound elsewhere goes on working there after a refusal.
        EXPECT_EQ(answer == -1 ? before : &reactor_, h.reactor());
        if (answer == -1) {
          // Putting the pointer back must not disturb errno, which still has to tell why the
          // implementation refused.
          EXPECT_EQ(EBUSY, errno);
        }
        if (before == &reactor_) {
          EXPECT_EQ(0, h.sets);
        }
      }
    }
    impl_.calls.clear();
    errno = 0;
    // A null handler is turned down before anything is forwarded, as there is no reactor pointer
    // to set.
    EXPECT_EQ(-1, op.second(reactor_, nullptr));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_TRUE(impl_.calls.empty());
  }
}

TEST_F(Reactor_Test, NotifyBindsOnlyAnUnboundHandler) {
  Recording_Reactor_Impl other_impl;
  QEL_Reactor other(&other_impl);
  QEL_Event_Handler unbound;
  QEL_Event_Handler bound(&other);

  EXPECT_EQ(0, reactor_.notify(&unbound, EH::READ_MASK));
  EXPECT_EQ(&reactor_, impl_.seen_reactor);
  EXPECT_EQ(&reactor_, unbound.reactor());

  // A handler that belongs to another reactor keeps that binding, yet the notification goes
  // through the reactor that was asked. The call also shows the defaults: EXCEPT_MASK and no
  // time-out.
  EXPECT_EQ(0, reactor_.notify(&bound));
  EXPECT_EQ(&other, bound.reactor());
  EXPECT_EQ(call("notify", static_cast<EH *>(&bound), EH::EXCEPT_MASK,
                 static_cast<QEL_Time_Value *>(nullptr)),
            impl_.calls.back());
}

TEST_F(Reactor_Test, DestructorClosesThenDeletesOnlyAnOwnedImplementation) {
  std::vector<std::string> journal;
  Recording_Reactor_Impl *owned = new Recording_Reactor_Impl(&journal);
  // Ownership passes with the second argument. The implementation is closed before it is deleted,
  // and the journal lives outside it, so the entry made by its destructor can still be read.
  delete new QEL_Reactor(owned, true);
  EXPECT_EQ((std::vector<std::string>{"close", "~"}), journal);

  journal.clear();
  {
    Recording_Reactor_Impl borrowed(&journal);
    { QEL_Reactor facade(&borrowed); }
    // Looked at while the borrowed implementation is still in scope: the facade has closed it but
    // not destroyed it. The "~" is added when the enclosing block ends.
    EXPECT_EQ(std::vector<std::string>{"close"}, journal);
  }
  EXPECT_EQ((std::vector<std::string>{"close", "~"}), journal);
}

// ------------------------------------------------------------ event loops

std::vector<int> hook_answers;
std::vector<QEL_Reactor *> hook_calls;

// A plain function has no state of its own, so its script and its record are globals that the test
// resets for each case. With the script used up it answers 0, which ends the loop, so a runner
// that asks too often fails the count instead of running forever.
int scripted_hook(QEL_Reactor *reactor) {
  hook_calls.push_back(reactor);
  if (hook_answers.empty())
    return 0;
  const int answer = hook_answers.front();
  hook_answers.erase(hook_answers.begin());
  return answer;
}

// The values index round_name in the test below, so the order here and there must stay the same.
enum Runner { PLAIN, ALERTABLE, PLAIN_TV, ALERTABLE_TV };

struct Loop_Case {
  const char *name;
  Runner runner;
  bool deactivated_before;
  // Each round gives the answer of one handle_events call, then optionally the time left to store
  // in the time-out, then whether the reactor becomes deactivated during that call.
  std::vector<Round> rounds;
  std::vector<int> hook; // answers of the hook; empty: no hook
  int expected;
  // Kept apart from the result because several cases end with the same value, and only the number
  // of rounds shows where the loop stopped.
  int expected_rounds;
};

// These are the times a scripted round leaves behind. With nothing dispatched and no hook, the
// plain timed runner stops after one round on 5 s and 0 usec left, but goes round again on 0 s and
// 300 usec.
const QEL_Time_Value whole_seconds(5, 0);
const QEL_Time_Value some_usec(0, 300);
const QEL_Time_Value used_up(0, 0);

// Without a hook a negative answer ends the loop, and it becomes 0 if the reactor was deactivated
// meanwhile. With a hook, the hook decides: answers 1, 1, 0 carry the loop through two failed
// rounds, and the third returns its -1. The plain timed runner repeats while something is
// dispatched or microseconds remain, whereas the alertable one returns as soon as a round
// dispatches nothing.
const Loop_Case loop_cases[] = {
    {"deactivated plain", PLAIN, true, {}, {}, 0, 0},
    {"deactivated alertable", ALERTABLE, true, {}, {}, 0, 0},
    {"deactivated plain tv", PLAIN_TV, true, {}, {}, 0, 0},
    {"deactivated alertable tv", ALERTABLE_TV, true, {}, {}, 0, 0},
    {"plain fails", PLAIN, false, {{1}, {0}, {2}, {-1}}, {}, -1, 4},
    {"plain ends by deactivation",
     PLAIN,
     false,
     {{3}, {-1, std::nullopt, true}},
     {},
     0,
     2},
    {"hook repeats past failures",
     PLAIN,
     false,
     {{-1}, {-1}, {-1}},
     {1, 1, 0},
     -1,
     3},
    {"alertable fails", ALERTABLE, false, {{2}, {-1}}, {}, -1, 2},
    {"tv: nothing dispatched, whole seconds left",
     PLAIN_TV,
     false,
     {{0, whole_seconds}},
     {},
     0,
     1},
    {"tv: microseconds left go round again",
     PLAIN_TV,
     false,
     {{0, some_usec}, {0, used_up}},
     {},
     0,
     2},
    {"tv: dispatching goes round again",
     PLAIN_TV,
     false,
     {{2, whole_seconds}, {-1}},
     {},
     -1,
     2},
    {"tv: deactivated during the loop",
     PLAIN_TV,
     false,
     {{1, some_usec}, {-1, std::nullopt, true}},
     {},
     0,
     2},
    {"tv: hook overrides the time-out",
     PLAIN_TV,
     false,
     {{0, used_up}, {0, used_up}},
     {1, 0},
     0,
     2},
    {"alertable tv: nothing dispatched returns at once",
     ALERTABLE_TV,
     false,
     {{0, some_usec}},
     {},
     0,
     1},
    {"alertable tv: other negative result returned",
     ALERTABLE_TV,
     false,
     {{3}, {-2}},
     {},
     -2,
     2},
    {"alertable tv: failure", ALERTABLE_TV, false, {{1}, {-1}}, {}, -1, 2},
    {"alertable tv: deactivated during the loop",
     ALERTABLE_TV,
     false,
     {{-1, std::nullopt, true}},
     {},
     0,
     1},
};

TEST(Reactor_Event_Loop, RunnersFollowTheirRules) {
  for (const Loop_Case &c : loop_cases) {
    SCOPED_TRACE(c.name);
    Recording_Reactor_Impl impl;
    QEL_Reactor reactor(&impl);
    impl.deactivated_flag = c.deactivated_before;
    impl.rounds.assign(c.rounds.begin(), c.rounds.end());
    hook_answers = c.hook;
    hook_calls.clear();
    QEL_Reactor::REACTOR_EVENT_HOOK hook =
        c.hook.empty() ? nullptr : scripted_hook;
    // Passed by reference and overwritten by rounds that carry a time of their own. The 10 s are
    // not waited for, because the scripted implementation answers without waiting.
    QEL_Time_Value tv(10);

    int result = 0;
    switch (c.runner) {
    case PLAIN:
      result = reactor.run_reactor_event_loop(hook);
      break;
    case ALERTABLE:
      result = reactor.run_alertable_reactor_event_loop(hook);
      break;
    case PLAIN_TV:
      result = reactor.run_reactor_event_loop(tv, hook);
      break;
    case ALERTABLE_TV:
      result = reactor.run_alertable_reactor_event_loop(tv, hook);
      break;
    }
    EXPECT_EQ(c.expected, result);
    const char *round_name[] = {"handle_events*", "alertable_handle_events*",
                                "handle_events&", "alertable_handle_events&"};
    EXPECT_EQ(c.expected_rounds, impl.count(round_name[c.runner]));
    // Together with the count above, this shows that the runner used its own form of handle_events
    // and recorded no other call.
    EXPECT_EQ(c.expected_rounds, static_cast<int>(impl.calls.size()));
    // A leftover round means the loop stopped early, even where the result happens to match.
    EXPECT_TRUE(impl.rounds.empty());
    // The hook is asked once after each round, so the number of its answers is also the number of
    // calls expected.
    EXPECT_EQ(c.hook.empty() ? 0U : c.hook.size(), hook_calls.size());
    for (QEL_Reactor *r : hook_calls)
      EXPECT_EQ(&reactor, r);
  }
}

// -------------------------------------------------- process-wide instance

// The singleton tests start without an instance and without its entry in
// the framework repository: in a process where no test made them.
TEST(Reactor_Singleton, InstallingAndClosing) {
  // In the ordinary run the test only starts itself again in a fresh process and expects that to
  // pass. The steps below run there, and the exit code tells which step failed.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  int status = -1;
  // Reinstalling `a` makes the repository refuse a second entry for it;
  // what it logs about that is not looked at here.
  qel_test::stderr_of(
      [] {
        std::vector<std::string> journal_a, journal_b;
        Recording_Reactor_Impl impl_a(&journal_a);
        QEL_Reactor a(&impl_a);
        // Installing returns the instance held before, which is null for the first one. Passing
        // false leaves ownership here, as `a` lives on the stack and must not be deleted.
        if (QEL_Reactor::instance(&a, false) != nullptr)
          return 1;
        if (QEL_Reactor::instance() != &a)
          return 2;
        QEL_Reactor::close_singleton(); // not owned: stays
        if (QEL_Reactor::instance() != &a || !journal_a.empty())
          return 3;

        QEL_Reactor *b =
            new QEL_Reactor(new Recording_Reactor_Impl(&journal_b), true);
        // Replacing hands `a` back without closing it. From now on close_singleton() is
        // responsible for b, and b in turn for its implementation.
        if (QEL_Reactor::instance(b, true) != &a)
          return 4;
        QEL_Reactor::close_singleton(); // owned: deleted
        if (journal_b != std::vector<std::string>{"close", "~"})
          return 5;
        // Null shows that closing the owned instance also cleared the pointer, so the deleted b is
        // not handed out again.
        if (QEL_Reactor::instance(&a, false) != nullptr)
          return 6;
        QEL_Reactor::close_singleton();
        // Takes `a` out before it leaves scope, so no pointer to a dead stack object stays behind
        // as the instance. The empty journal shows that it was never closed along the way.
        if (QEL_Reactor::instance(nullptr, false) != &a || !journal_a.empty())
          return 7;
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
}

// The framework repository closes an owned instance when the process ends.
TEST(Reactor_Singleton, OwnedInstanceIsClosedAtExit) {
  // Tells the parent when the facade closes and deletes it.
  struct Reporting_Impl : Recording_Reactor_Impl {
    explicit Reporting_Impl(qel_test::Channel *channel) : channel_(channel) {}
    // Reports through a pipe because the closing happens while the child is ending, when it can no
    // longer return a result, and the parent cannot see the child's memory.
    int close() override {
      channel_->put(1);
      return Recording_Reactor_Impl::close();
    }
    ~Reporting_Impl() override { channel_->put(2); }
    qel_test::Channel *channel_;
  };
  qel_test::Channel channel;
  const pid_t pid = qel_test::spawn([&] {
    channel.close_read();
    QEL_Reactor::instance(new QEL_Reactor(new Reporting_Impl(&channel), true),
                          true);
    // std::exit runs the exit handlers and static destructors, where the instance is to be closed.
    // The return after it is never reached and only gives the lambda its int result.
    std::exit(0);
    return 0;
  });
  // With the parent's copy of the write end closed, a child that dies silently ends the stream, so
  // get() does not wait forever.
  channel.close_write();
  EXPECT_EQ(1, channel.get());
  EXPECT_EQ(2, channel.get());
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// The repository refuses a second entry for the same facade (installed,
// taken back and installed again); the refused entry must not take the
// instance with it when it goes.
TEST(Reactor_Singleton, RefusedRepositoryEntryLeavesTheInstance) {
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  int status = -1;
  const std::string err = qel_test::stderr_of(
      [] {
        std::vector<std::string> journal;
        QEL_Reactor *r =
            new QEL_Reactor(new Recording_Reactor_Impl(&journal), true);
        QEL_Reactor::instance(r, true);
        // Takes the instance back without closing it, but its repository entry remains. The next
        // installation of the same facade therefore asks for a second entry under the same name.
        if (QEL_Reactor::instance(nullptr, false) != r)
          return 1;
        QEL_Reactor::instance(r, true);
        // The refused entry has been dropped by now. An entry that closed the instance on its way
        // out would show in the journal or leave another pointer here.
        if (QEL_Reactor::instance() != r || !journal.empty())
          return 2;
        QEL_Reactor::close_singleton();
        if (journal != std::vector<std::string>{"close", "~"})
          return 3;
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, err.find("already registered")) << err;
}

// Without its default implementation a facade cannot serve as the instance:
// instance() fails and leaves nothing behind.
TEST(Reactor_Singleton, InstanceFailsCleanlyOrStays) {
  const pid_t pid = qel_test::spawn([] {
    errno = 0;
    QEL_Reactor *r = QEL_Reactor::instance();
    // Both outcomes are accepted, depending on whether a default implementation can be made. A
    // failure must set errno and leave no half-made instance, while a success must return the same
    // usable facade again on the second call.
    if (r == nullptr)
      return errno != 0 && QEL_Reactor::instance(nullptr, false) == nullptr ? 0
                                                                            : 1;
    return QEL_Reactor::instance() == r && r->implementation() != nullptr ? 0
                                                                          : 2;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

TEST(Reactor_Singleton, Names) {
  EXPECT_STREQ("QEL_Reactor", QEL_Reactor::name());
  EXPECT_STREQ("QEL", QEL_Reactor::dll_name());
}

TEST(Reactor_Singleton, CheckReconfigurationPerformsAPendingOne) {
  // The pending flag belongs to the whole process, so it is changed in a child. The sequence
  // expects 0 with nothing pending, 1 when a pending reconfiguration is carried out, and 0 again
  // because carrying it out clears the flag.
  const pid_t pid = qel_test::spawn([] {
    QEL_Service_Config::reconfig_occurred(false);
    if (QEL_Reactor::check_reconfiguration(nullptr) != 0)
      return 1;
    QEL_Service_Config::reconfig_occurred(true);
    if (QEL_Reactor::check_reconfiguration(nullptr) != 1)
      return 2;
    if (QEL_Service_Config::reconfig_occurred())
      return 3;
    return QEL_Reactor::check_reconfiguration(nullptr) == 0 ? 0 : 4;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// A facade whose implementation could not be made (here: no descriptor is
// left for the notify pipe) fails every operation with the reason instead
// of touching a null pointer.
void expect_every_operation_fails() {
  // The types' first checks in sanitizer builds are made while descriptors
  // are still to be had (clang's first check of an object's type opens a
  // pipe), the stand-in implementation's among them.
  { QEL_Reactor warm_up; }
  {
    std::unique_ptr<QEL_Null_Reactor_Impl> stand_in(new QEL_Null_Reactor_Impl);
    stand_in->error(EMFILE);
  }
  // Held by pointer so that the facade can be made while no descriptor is free and still be used
  // after the inner block has given them back.
  std::unique_ptr<QEL_Reactor> facade;
  errno = 0;
  {
    qel_test::No_Free_Descriptors none;
    ASSERT_TRUE(none.held());
    facade.reset(new QEL_Reactor);
  }
  // Saved at once, since later calls overwrite errno. The operations below must report this same
  // reason long after the construction failed.
  const int creation_error = errno;
  QEL_Reactor &r = *facade;
  ASSERT_EQ(nullptr, r.implementation());
  EXPECT_EQ(EMFILE, creation_error);

  QEL_Event_Handler h;
  QEL_Time_Value tv(1);
  errno = 0;
  EXPECT_EQ(-1, r.register_handler(&h, EH::READ_MASK));
  EXPECT_EQ(creation_error, errno);
  // The failed registration must undo its binding, or the handler would keep pointing at a facade
  // that cannot serve it.
  EXPECT_EQ(nullptr, h.reactor());
  EXPECT_EQ(-1, r.handle_events());
  EXPECT_EQ(-1, r.notify(&h));
  EXPECT_EQ(-1, r.run_reactor_event_loop());
  EXPECT_EQ(-1, r.run_alertable_reactor_event_loop(tv));
  EXPECT_EQ(-1L, r.schedule_timer(&h, nullptr, tv));
  EXPECT_EQ(nullptr, r.find_handler(0));
  EXPECT_EQ(nullptr, r.timer_queue());
  errno = 0;
  // lock() returns a reference and so cannot answer with null. It has to supply some lock, and
  // that lock reports the failure when it is acquired.
  EXPECT_EQ(-1, r.lock().acquire());
  EXPECT_EQ(creation_error, errno);
  EXPECT_FALSE(r.initialized());
  EXPECT_EQ(0U, r.size());
  // These two return nothing, so the test only requires that they get by without an
  // implementation.
  r.deactivate(1);
  r.dump();
  errno = 0;
  // Asked again after deactivate(1): a working reactor that is deactivated ends its loop with 0,
  // but one without an implementation must still fail with the original reason.
  EXPECT_EQ(-1, r.run_reactor_event_loop());
  EXPECT_EQ(creation_error, errno);
}

TEST(Reactor_Without_Implementation, OperationsFail) {
  const pid_t pid = qel_test::spawn([] {
    expect_every_operation_fails();
    // The assertions fail inside the child, where the parent cannot see them, so they are turned
    // into an exit code. The checks sit in a void function because the ASSERT macros return from
    // it without a value.
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// ------------------------------------------- ending an event loop on SIGINT

// All a handler may do in signal context: set a lock-free flag.
class Stop_On_Signal : public QEL_Event_Handler {
public:
  static_assert(std::atomic<bool>::is_always_lock_free,
                "a signal handler may only set a lock-free flag");

  int handle_signal(int, siginfo_t *, ucontext_t *) override {
    stop = true;
    return 0;
  }
  // Written by the signal handler and read by the loop, so it is the only thing the two share.
  std::atomic<bool> stop{false};
};

// Sends SIGINT to `target` from a thread of its own until stopped. One that
// comes after the loop tested its flag but before the wait began only sets
// the flag, so it is repeated until the loop has seen it.
class Sigint_Sender {
public:
  explicit Sigint_Sender(pthread_t target)
      : thread_([this, target] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!stopped_) {
            ::pthread_kill(target, SIGINT);
            // Waiting releases the mutex, which lets the destructor set stopped_. It sends again
            // after about 20 ms, or ends early when notified.
            wake_.wait_for(lock, std::chrono::milliseconds(20));
          }
        }) {}
  ~Sigint_Sender() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex, so the change cannot slip in between the thread's test and its wait,
      // where the notification would be lost. The join then guarantees that no further signal is
      // sent once the destructor is done.
      stopped_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  // Declared last because the thread starts during construction and uses the mutex, the condition
  // variable and the flag at once.
  std::thread thread_;
};

// The loop an application writes: handle_events returns after the wait a
// registered signal interrupted, and the flag set in handle_signal ends it.
// 0 when it ended so, else the reason.
int loop_until_sigint(QEL_Reactor_Impl &implementation) {
  // Declared before the reactor so that it outlives it, as the reactor still refers to the
  // registered handler while it closes.
  Stop_On_Signal handler; // closed when the reactor goes
  QEL_Reactor reactor(&implementation);
  if (reactor.register_handler(SIGINT, &handler) == -1)
    return 2;
  // Interrupted waits may return -1 as well, so single failures are tolerated. The limit of 100
  // turns a reactor that keeps failing without delivering the signal into result 3 instead of an
  // endless loop.
  int failed_rounds = 0;
  {
    // Aimed at the thread that runs the loop, since a signal taken by another thread would not
    // interrupt its wait. The sender is destroyed at the end of this block, after SIGINT has been
    // blocked and before the reactor goes.
    Sigint_Sender sender(::pthread_self());
    while (!handler.stop)
      if (reactor.handle_events() == -1 && ++failed_rounds == 100)
        break;
    // A SIGINT sent at the very end stays pending rather than meeting the
    // default disposition the reactor puts back as it goes.
    sigset_t sigint;
    ::sigemptyset(&sigint);
    ::sigaddset(&sigint, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &sigint, nullptr);
  }
  return handler.stop ? 0 : 3;
}

TEST(Reactor_Event_Loop, EndsOnSigintThroughAFlagSetInHandleSignal) {
  // Factories rather than objects, so that each implementation is created inside its own child.
  const std::function<QEL_Reactor_Impl *()> implementations[] = {
      [] { return new QEL_Select_Reactor; },
      [] { return new QEL_TP_Reactor; },
  };
  for (const auto &make : implementations) {
    // A separate child for each implementation, because loop_until_sigint() leaves SIGINT blocked
    // in the thread that ran it, and a stray signal must not reach the test program.
    const pid_t pid = qel_test::spawn([&] {
      // The facade inside loop_until_sigint() only borrows this object and closes it before
      // returning, so it is deleted here, after the facade has gone.
      const std::unique_ptr<QEL_Reactor_Impl> implementation(make());
      return loop_until_sigint(*implementation);
    });
    EXPECT_EQ(0, qel_test::wait_child(pid));
  }
}

} // namespace
