/*
 * Turns calls on a reactor implementation into text that a test compares with its own call()
 * strings. An operation formats its arguments through the put_arg() overloads; where it answers
 * with `result`, note() appends the line to `calls` and sets errno on -1. The event-loop calls go
 * to play() instead, which takes the next entry of `rounds` and may write back the time left and
 * set deactivated_flag. Several operations that take a handler first pass it to see(), which keeps
 * the reactor it points to. Nothing here locks these public fields, so a fake is for one thread at
 * a time.
 */
#ifndef QEL_TEST_SUPPORT_RECORDING_REACTOR_IMPL_H
#define QEL_TEST_SUPPORT_RECORDING_REACTOR_IMPL_H

// A reactor implementation that only records what it is asked: each call
// as a line "operation(arg,arg,...)", answered with a settable result, so a
// test sees exactly what a facade passed on. Event-loop rounds follow a
// script.

#include <cerrno>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qel/Lock_Adapter_T.h"
#include "qel/Null_Mutex.h"
#include "qel/Reactor_Impl.h"

namespace qel_test {

// Writes seconds and microseconds as two plain integers, not as a decimal fraction: 1 s and 500000
// us give "1.500000", 1 s and 5 us give "1.5". A time value handed to call() is thus compared by
// value, a pointer to one by address.
inline void put_arg(std::ostream &os, const QEL_Time_Value &tv) {
  os << tv.sec() << '.' << tv.usec();
}
// Preferred to the template for a bool, which a stream would by default write as 1 or 0.
inline void put_arg(std::ostream &os, bool b) {
  os << (b ? "true" : "false");
}
template <class T> void put_arg(std::ostream &os, const T &value) {
  os << value;
}
// Chosen over the template above for pointers because it is more specialised. The cast makes even
// a char pointer print as an address instead of text. A bare nullptr does not match T *, so a test
// spells an expected null argument as a typed pointer.
template <class T> void put_arg(std::ostream &os, T *pointer) {
  os << static_cast<const void *>(pointer);
}

// "op(a,b,c)": how the fake writes a call down, and how a test spells the
// call it expects.
template <class... A> std::string call(const char *op, const A &...args) {
  std::ostringstream os;
  os << op << '(';
  // Empty before the first argument and a comma from then on: call("f", 1, true) gives "f(1,true)"
  // and call("f") gives "f()".
  const char *separator = "";
  ((os << separator, put_arg(os, args), separator = ","), ...);
  (void)separator; // unread when there are no arguments
  os << ')';
  return os.str();
}

class Recording_Reactor_Impl : public QEL_Reactor_Impl {
public:
  // One scripted event-loop round: its result, the time left afterwards
  // (when given) and whether the reactor is deactivated by it.
  struct Round {
    // Returned by play() as it stands; a -1 here does not set errno, unlike the fake's own
    // `result`.
    int result;
    std::optional<QEL_Time_Value> left = std::nullopt;
    bool deactivate = false;
  };

  // Receives "~" when the fake is destroyed, after its own calls.
  explicit Recording_Reactor_Impl(std::vector<std::string> *journal = nullptr)
      : journal_(journal) {}
  // The journal is the test's and must outlive the fake. Unlike `calls` it can still be read once
  // the fake is gone, so it shows whether the fake was destroyed and whether close() came first.
  ~Recording_Reactor_Impl() override {
    if (journal_ != nullptr)
      journal_->push_back("~");
  }

  // What integer operations answer; -1 also sets fail_errno.
  int result = 0;
  int fail_errno = EBUSY;
  // The reactor a handler pointed to when the last operation saw it.
  QEL_Reactor *seen_reactor = nullptr;
  // What find_handler answers (with one reference added for the caller).
  QEL_Event_Handler *found = nullptr;
  // The rounds handle_events and alertable_handle_events play; a round
  // beyond the script deactivates the fake and fails, ending any loop.
  std::deque<Round> rounds;
  // Set by deactivate(), by a round that asks for it and by running out of rounds. play() neither
  // reads nor clears it.
  int deactivated_flag = 0;

  // Mutable because const operations such as size() and dump() are recorded too.
  mutable std::vector<std::string> calls;

  // Matches the name up to its opening parenthesis, so count("register_handler") takes in the
  // tagged overloads, while count("register_handler(handle)") takes only that one. The event-loop
  // names end in * or &, which must be given: count("handle_events") finds neither form.
  int count(const std::string &op) const {
    int n = 0;
    for (const std::string &c : calls)
      n += c.compare(0, op.size() + 1, op + "(") == 0;
    return n;
  }

  int open(size_t size, bool restart, QEL_Sig_Handler *sh, QEL_Timer_Queue *tq,
           int disable_notify_pipe, QEL_Reactor_Notify *notify) override {
    return note(
        call("open", size, restart, sh, tq, disable_notify_pipe, notify));
  }
  // Only the address of `size` is recorded; the caller's value stays as it was.
  int current_info(int handle, size_t &size) override {
    return note(call("current_info", handle, &size));
  }
  int set_sig_handler(QEL_Sig_Handler *sh) override {
    return note(call("set_sig_handler", sh));
  }
  // The queue is kept whatever `result` says, so the getter returns it even after an answer of -1.
  int timer_queue(QEL_Timer_Queue *tq) override {
    queue_ = tq;
    return note(call("timer_queue", tq));
  }
  QEL_Timer_Queue *timer_queue() const override {
    calls.push_back(call("timer_queue"));
    return queue_;
  }
  // Goes into both logs: `calls` for the usual comparison, the journal for its order relative to
  // the destruction.
  int close() override {
    journal("close");
    return note(call("close"));
  }
  int work_pending(const QEL_Time_Value &max_wait_time) override {
    return note(call("work_pending", max_wait_time));
  }
  // The * or & in the recorded name tells the pointer and reference overloads apart, since both
  // write the same address.
  int handle_events(QEL_Time_Value *tv) override {
    calls.push_back(call("handle_events*", tv));
    return play(tv);
  }
  int alertable_handle_events(QEL_Time_Value *tv) override {
    calls.push_back(call("alertable_handle_events*", tv));
    return play(tv);
  }
  int handle_events(QEL_Time_Value &tv) override {
    calls.push_back(call("handle_events&", &tv));
    return play(&tv);
  }
  int alertable_handle_events(QEL_Time_Value &tv) override {
    calls.push_back(call("alertable_handle_events&", &tv));
    return play(&tv);
  }
  // Answers without adding a line, so a loop that polls it leaves `calls` unchanged.
  int deactivated() override { return deactivated_flag; }
  void deactivate(int do_stop) override {
    calls.push_back(call("deactivate", do_stop));
    deactivated_flag = do_stop;
  }

  // The tag in the name keeps overloads apart: a handler and a handle set both print as an
  // address, so the arguments alone would not show which one was called.
  int register_handler(QEL_Event_Handler *h, unsigned long mask) override {
    see(h);
    return note(call("register_handler(handler)", h, mask));
  }
  int register_handler(int handle, QEL_Event_Handler *h,
                       unsigned long mask) override {
    see(h);
    return note(call("register_handler(handle)", handle, h, mask));
  }
  int register_handler(int event_handle, int io_handle, QEL_Event_Handler *h,
                       unsigned long mask) override {
    see(h);
    return note(
        call("register_handler(event)", event_handle, io_handle, h, mask));
  }
  int register_handler(const QEL_Handle_Set &handles, QEL_Event_Handler *h,
                       unsigned long mask) override {
    see(h);
    return note(call("register_handler(set)", &handles, h, mask));
  }
  // Leaves seen_reactor alone, as the signal set overload does, and writes nothing through old_sh
  // or old_disp.
  int register_handler(int signum, QEL_Event_Handler *new_sh,
                       QEL_Sig_Action *new_disp, QEL_Event_Handler **old_sh,
                       QEL_Sig_Action *old_disp) override {
    return note(call("register_handler(signal)", signum, new_sh, new_disp,
                     old_sh, old_disp));
  }
  int register_handler(const QEL_Sig_Set &sigset, QEL_Event_Handler *new_sh,
                       QEL_Sig_Action *new_disp) override {
    return note(call("register_handler(sigset)", &sigset, new_sh, new_disp));
  }

  int remove_handler(QEL_Event_Handler *h, unsigned long mask) override {
    return note(call("remove_handler(handler)", h, mask));
  }
  int remove_handler(int handle, unsigned long mask) override {
    return note(call("remove_handler(handle)", handle, mask));
  }
  int remove_handler(const QEL_Handle_Set &handles,
                     unsigned long mask) override {
    return note(call("remove_handler(set)", &handles, mask));
  }
  int remove_handler(int signum, QEL_Sig_Action *new_disp,
                     QEL_Sig_Action *old_disp, int sigkey) override {
    return note(
        call("remove_handler(signal)", signum, new_disp, old_disp, sigkey));
  }
  int remove_handler(const QEL_Sig_Set &sigset) override {
    return note(call("remove_handler(sigset)", &sigset));
  }

  int suspend_handler(QEL_Event_Handler *h) override {
    return note(call("suspend_handler(handler)", h));
  }
  int suspend_handler(int handle) override {
    return note(call("suspend_handler(handle)", handle));
  }
  int suspend_handler(const QEL_Handle_Set &handles) override {
    return note(call("suspend_handler(set)", &handles));
  }
  int suspend_handlers() override { return note(call("suspend_handlers")); }
  int resume_handler(QEL_Event_Handler *h) override {
    return note(call("resume_handler(handler)", h));
  }
  int resume_handler(int handle) override {
    return note(call("resume_handler(handle)", handle));
  }
  int resume_handler(const QEL_Handle_Set &handles) override {
    return note(call("resume_handler(set)", &handles));
  }
  int resume_handlers() override { return note(call("resume_handlers")); }
  int resumable_handler() override { return note(call("resumable_handler")); }
  int uses_event_associations() override {
    return note(call("uses_event_associations"));
  }

  // The delay and interval are recorded by value, the handler and `act` by address. The timer id
  // returned is `result`, so a test picks it beforehand.
  long schedule_timer(QEL_Event_Handler *h, const void *act,
                      const QEL_Time_Value &delay,
                      const QEL_Time_Value &interval) override {
    see(h);
    return note(call("schedule_timer", h, act, delay, interval));
  }
  int reset_timer_interval(long timer_id,
                           const QEL_Time_Value &interval) override {
    return note(call("reset_timer_interval", timer_id, interval));
  }
  int cancel_timer(QEL_Event_Handler *h, int dont_call) override {
    return note(call("cancel_timer(handler)", h, dont_call));
  }
  // `act` is recorded but not written through.
  int cancel_timer(long timer_id, const void **act, int dont_call) override {
    return note(call("cancel_timer(id)", timer_id, act, dont_call));
  }

  int schedule_wakeup(QEL_Event_Handler *h, unsigned long mask) override {
    see(h);
    return note(call("schedule_wakeup(handler)", h, mask));
  }
  int schedule_wakeup(int handle, unsigned long mask) override {
    return note(call("schedule_wakeup(handle)", handle, mask));
  }
  int cancel_wakeup(QEL_Event_Handler *h, unsigned long mask) override {
    return note(call("cancel_wakeup(handler)", h, mask));
  }
  int cancel_wakeup(int handle, unsigned long mask) override {
    return note(call("cancel_wakeup(handle)", handle, mask));
  }

  // A null handler leaves seen_reactor as the previous operation set it, whereas see() would reset
  // it to null.
  int notify(QEL_Event_Handler *h, unsigned long mask,
             QEL_Time_Value *timeout) override {
    if (h != nullptr)
      see(h);
    return note(call("notify", h, mask, timeout));
  }
  // The number is recorded but not stored: the getter below answers `result`, not the last value
  // set.
  void max_notify_iterations(int iterations) override {
    calls.push_back(call("max_notify_iterations", iterations));
  }
  int max_notify_iterations() override {
    return note(call("max_notify_iterations"));
  }
  int purge_pending_notifications(QEL_Event_Handler *h,
                                  unsigned long mask) override {
    return note(call("purge_pending_notifications", h, mask));
  }

  // The reference is added before the pointer is handed out, so the caller has one to release.
  // With `found` null the answer is null and no count changes.
  QEL_Event_Handler *find_handler(int handle) override {
    calls.push_back(call("find_handler", handle));
    if (found != nullptr)
      found->add_reference();
    return found;
  }
  int handler(int handle, unsigned long mask, QEL_Event_Handler **h) override {
    return note(call("handler(handle)", handle, mask, h));
  }
  int handler(int signum, QEL_Event_Handler **h) override {
    return note(call("handler(signal)", signum, h));
  }

  // Follows `result` as a truth value: the default 0 answers false, and -1 answers true without
  // touching errno.
  bool initialized() override {
    calls.push_back(call("initialized"));
    return result != 0;
  }
  // A `result` of -1 becomes the largest size_t, and errno is not set.
  size_t size() const override {
    calls.push_back(call("size"));
    return static_cast<size_t>(result);
  }
  QEL_Lock &lock() override {
    calls.push_back(call("lock"));
    return lock_;
  }
  void wakeup_all_threads() override {
    calls.push_back(call("wakeup_all_threads"));
  }
  int owner(QEL_thread_t new_owner, QEL_thread_t *old_owner) override {
    return note(call("owner(new)", new_owner, old_owner));
  }
  int owner(QEL_thread_t *owner) override {
    return note(call("owner(out)", owner));
  }
  bool restart() override {
    calls.push_back(call("restart"));
    return restart_;
  }
  // Unlike most setters here it has state of its own: from the initial false, restart(true)
  // returns false and a following restart() returns true. The flag given to open() does not reach
  // it.
  bool restart(bool restart) override {
    calls.push_back(call("restart", restart));
    const bool previous = restart_;
    restart_ = restart;
    return previous;
  }
  void requeue_position(int position) override {
    calls.push_back(call("requeue_position", position));
  }
  int requeue_position() override { return note(call("requeue_position")); }

  int mask_ops(QEL_Event_Handler *h, unsigned long mask, int ops) override {
    return note(call("mask_ops(handler)", h, mask, ops));
  }
  int mask_ops(int handle, unsigned long mask, int ops) override {
    return note(call("mask_ops(handle)", handle, mask, ops));
  }
  int ready_ops(QEL_Event_Handler *h, unsigned long mask, int ops) override {
    return note(call("ready_ops(handler)", h, mask, ops));
  }
  int ready_ops(int handle, unsigned long mask, int ops) override {
    return note(call("ready_ops(handle)", handle, mask, ops));
  }

  void dump() const override { calls.push_back(call("dump")); }

  // Gives a test the lock to compare with what lock() returned, without adding a line to `calls`.
  QEL_Lock &own_lock() { return lock_; }

private:
  // errno is set last, after the line has been built and stored, so that nothing done for the
  // recording can overwrite the value the caller will read.
  int note(std::string line) {
    calls.push_back(std::move(line));
    if (result == -1)
      errno = fail_errno;
    return result;
  }
  // Reads the reactor during the call itself, so a test can tell what the handler pointed to at
  // that moment even if it is changed afterwards. The handler must be alive; a null one resets
  // seen_reactor.
  void see(QEL_Event_Handler *h) {
    seen_reactor = h != nullptr ? h->reactor() : nullptr;
  }
  void journal(const char *what) {
    if (journal_ != nullptr)
      journal_->push_back(what);
  }
  // With rounds {1, 2 s left} and {0, none, true}, the first call returns 1 and sets *tv to 2 s,
  // the second returns 0 and sets the flag, and a third returns -1 with ESHUTDOWN.
  int play(QEL_Time_Value *tv) {
    if (rounds.empty()) {
      deactivated_flag = 1;
      errno = ESHUTDOWN;
      return -1;
    }
    // A copy, because pop_front() destroys the entry that front() refers to.
    const Round round = rounds.front();
    rounds.pop_front();
    // A round without a time left, or a call with a null pointer, leaves the caller's time
    // untouched.
    if (round.left && tv != nullptr)
      *tv = *round.left;
    if (round.deactivate)
      deactivated_flag = 1;
    return round.result;
  }

  std::vector<std::string> *journal_;
  QEL_Timer_Queue *queue_ = nullptr;
  bool restart_ = false;
  QEL_Lock_Adapter<QEL_Null_Mutex> lock_;
};

} // namespace qel_test

#endif
