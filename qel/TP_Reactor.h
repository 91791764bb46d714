#ifndef QEL_TP_REACTOR_H
#define QEL_TP_REACTOR_H

// The thread-pool reactor: any number of threads run the event loop of one
// select reactor in leader/follower fashion. The thread holding the token
// (the leader) waits in select(), takes exactly one event (a due timer, a
// notification or a ready handle), gives the token to the next follower and
// makes the upcall without it. A handle is suspended from the moment it is
// chosen until its upcall has been post-processed, so no two threads ever
// dispatch it at once.
//
// A handler that asked (lead_into_input_upcalls) gets its input upcalls
// with the token still held: it reads its message and resumes its handle
// in place, then passes the token on (end_upcall_lead) before it serves
// the message. The next leader then waits with the handle in its set, and
// nobody has to wake a leader that waits without it.
//
// Fairness: the handles one select() reported are all dispatched, one per
// token turn, before the next select(), and each turn's walk starts after
// the handle dispatched last; a busy handle never keeps the others waiting.

#include <atomic>

#include "qel/Member_Function_Command.h"
#include "qel/Reactor_Token_Guard.h"
#include "qel/Select_Reactor.h"
#include "qel/Thread_Mutex.h"

// Holds the reactor token for one pass of the event loop, or for the
// post-processing of an upcall, and gives it back on every path.
typedef QEL_Reactor_Token_Guard QEL_TP_Token_Guard;

// The event chosen for a socket upcall.
class QEL_EH_Dispatch_Info {
public:
  typedef int (QEL_Event_Handler::*Upcall)(int);

  int handle_ = -1;
  QEL_Event_Handler *event_handler_ = nullptr;
  unsigned long mask_ = 0;
  Upcall callback_ = nullptr;
  // The handler's resume_handler() when the event was chosen.
  int resume_flag_ = 0;
  bool reference_counting_required_ = false;
  // Whether an upcall is to be made (a handler was found).
  bool dispatch_ = false;
};

class QEL_TP_Reactor : public QEL_Select_Reactor {
public:
  // The select reactor's default construction (DEFAULT_SIZE handles, else
  // the process limit). `s_queue` -1 serves followers first in, first out,
  // any other value last in, first out.
  explicit QEL_TP_Reactor(QEL_Sig_Handler *sh = nullptr,
                          QEL_Timer_Queue *tq = nullptr,
                          bool mask_signals = true, int s_queue = -1);
  // Opened once for `size` handles; initialized() tells whether it worked.
  explicit QEL_TP_Reactor(size_t size, bool restart = false,
                          QEL_Sig_Handler *sh = nullptr,
                          QEL_Timer_Queue *tq = nullptr,
                          bool mask_signals = true, int s_queue = -1);
  ~QEL_TP_Reactor() override;

  // One event per call: 1 when an upcall (timer, notification or handle)
  // was made, 0 when none was (also when the token could not be had within
  // `max_wait_time`, which is then used up), -1 with errno on error
  // (ESHUTDOWN when deactivated or closed). Any thread may call it.
  int handle_events(QEL_Time_Value *max_wait_time = nullptr) override;
  int handle_events(QEL_Time_Value &max_wait_time) override;
  // Holds the token while it waits, so that whoever needs the reactor
  // (every registration and timer change takes the token) wakes it
  // through the notification pipe, which it watches too.
  int wait_for_input_alone(QEL_Event_Handler *handler,
                           QEL_Time_Value *max_wait_time) override;

  // Handlers may resume themselves.
  int resumable_handler() override { return 1; }

  // A handler resuming its handle does not wait for the token: with the
  // token free, the caller resumes the handle itself; otherwise the
  // resumption is left to the holder, and a leader waiting in select() is
  // woken for it (once per wait), which then watches the handle again
  // without giving the token up. 0, or -1 (EINVAL when the handle is not
  // registered, as far as the caller can tell).
  using QEL_Select_Reactor::resume_handler;
  int resume_handler(int handle) override;
  // A handle its handler resumed, the resumption left to the token's
  // holder, is no longer suspended.
  int is_suspended_i(int handle) override;
  // A resumption left pending for the handle takes effect first: until
  // then its registration is still in the suspend sets, although the
  // handle no longer counts as suspended. Called with the token held.
  QEL_Select_Reactor_Handle_Set &registration_sets(int handle) override;

  // Input upcalls of `handler` (resume_handler() 1) begin with the token
  // held by the upcall's thread, as long as the registration lasts.
  int lead_into_input_upcalls(QEL_Event_Handler *handler) override;
  // Gives the token up if the calling thread kept it for an input upcall.
  void end_upcall_lead() override;

  // Every thread may run the event loop: the caller is the owner.
  int owner(QEL_thread_t new_owner, QEL_thread_t *old_owner = nullptr) override;
  int owner(QEL_thread_t *owner) override;

  // Takes the bits of `mask` of `handle` out of the ready sets; what
  // select() reported for other handles is still dispatched.
  void clear_dispatch_mask(int handle, unsigned long mask) override;

  // Pending resumptions go with the registrations.
  int close() override;

  // The sleep hook of followers: they must not wake the leader.
  static void no_op_sleep_hook(void *);

protected:
  // The select reactor's dispatch walk is not used here.
  void notify_handle(int handle, unsigned long mask, QEL_Handle_Set &ready_mask,
                     QEL_Event_Handler *event_handler,
                     QEL_EH_PTMF callback) override;

  // One pass, entered with the token held by `guard`; the guard gives it
  // up before any upcall (the lock analysis sees only the entry).
  int dispatch_i(QEL_Time_Value *max_wait_time, QEL_TP_Token_Guard &guard)
      QEL_REQUIRES(token_);
  // The number of ready events, from what is left of the last select()
  // or from a new one.
  int get_event_for_dispatching(QEL_Time_Value *max_wait_time)
      QEL_REQUIRES(token_);
  int handle_timer_events(int &event_count, QEL_TP_Token_Guard &guard);
  // 1 when a notification was dispatched (the token given up); 0 when
  // none was ready, or when the pipe held only the wake-ups of deferred
  // resumptions, which `woken_for_resumes` then tells.
  int handle_notify_events(int &event_count, QEL_TP_Token_Guard &guard,
                           bool &woken_for_resumes) QEL_REQUIRES(token_);
  int handle_socket_events(int &event_count, QEL_TP_Token_Guard &guard)
      QEL_REQUIRES(token_);
  // Takes the first ready handle that is not suspended out of the ready
  // sets (write, exception, then read); 1 when one was found.
  int get_socket_event_info(QEL_EH_Dispatch_Info &info) QEL_REQUIRES(token_);
  int dispatch_socket_event(QEL_EH_Dispatch_Info &info);
  // Removes or resumes the handle after its upcall, if it is still bound
  // to the same handler, and drops the upcall's reference.
  int post_process_socket_event(QEL_EH_Dispatch_Info &info, int status);

  // Takes the handle chosen for an upcall out of the wait; the upcall's
  // post-processing resumes it.
  void suspend_for_upcall(int handle) QEL_REQUIRES(token_);
  // A resumption left pending for the handle takes effect first, so that
  // what the caller asks comes after it.
  int suspend_i(int handle) QEL_REQUIRES(token_) override;
  int resume_i(int handle) QEL_REQUIRES(token_) override;
  // A handle removed for good loses its pending resumption and its lead.
  using QEL_Select_Reactor::remove_handler_i;
  int remove_handler_i(int handle, unsigned long mask)
      QEL_REQUIRES(token_) override;
  // A new registration gets no lead until its handler asks.
  using QEL_Select_Reactor::register_handler_i;
  int register_handler_i(int handle, QEL_Event_Handler *handler,
                         unsigned long mask) QEL_REQUIRES(token_) override;

private:
  bool is_notifier(const QEL_Event_Handler *handler) const;
  // Whether the reactor watches `handle`, bound to `handler`, for input,
  // `notify_handle` and nothing else, with no timer and no event pending.
  bool watches_only(QEL_Event_Handler *handler, int handle, int notify_handle)
      QEL_REQUIRES(token_);
  // The number of ready events: what is left of the last select(), or a
  // new select() when nothing is.
  int wait_for_events(QEL_Time_Value *max_wait_time) QEL_REQUIRES(token_);
  // The first handle of the ready sets (write, exception, read) after the
  // one dispatched last, going round; -1 when none is dispatchable. `op`
  // receives the set it came from.
  int next_ready(int &op) QEL_REQUIRES(token_);

  // Who asked for a pending resumption: the reactor after an upcall that
  // keeps its registration, or a handler resuming its own handle.
  enum Resumption { AFTER_UPCALL = 0, BY_HANDLER = 1 };
  // While another thread holds the token: the holder resumes the handle,
  // and a leader waiting in select() is woken for it. False when it could
  // not be handed over.
  bool defer_resume(int handle, Resumption kind);
  // Whether a notification is the wake-up defer_resume sends.
  static bool is_resume_wakeup(const QEL_Notification_Buffer &buffer);
  // Resumes the pending handles; with `entering_select`, also marks the
  // leader as waiting, so that later resumptions wake it.
  void apply_pending_resumes(bool entering_select) QEL_REQUIRES(token_);
  void leave_select();
  // Resumes `handle` for the resumptions in `kinds` (bit 1 << Resumption
  // each), unless the registration they were asked for went.
  void finish_resume(int handle, int kinds) QEL_REQUIRES(token_);
  // Takes the pending resumptions of `handle` out; their kinds' bits.
  int take_pending(int handle);
  // Whether the upcall chosen in `info` begins with the token held.
  bool leads_into(const QEL_EH_Dispatch_Info &info) const;
  // Whether the calling thread leads into an upcall for `handle` whose
  // handle is still watched, its suspension left to the end of the lead.
  bool leading_with_pending_suspension(int handle) const;
  // Takes the lead's handle out of the wait, if the lead ends before its
  // handler resumed it; nothing otherwise.
  void settle_lead_suspension() QEL_REQUIRES(token_);

  // Where the walk over the ready sets starts: after this handle.
  int dispatch_cursor_ QEL_GUARDED_BY(token_) = -1;
  // Per handle: how often its registration went for good, and that count
  // when the handle was last chosen for an upcall. The reactor's pending
  // resumption after an upcall applies only while the two agree.
  unsigned removals_[QEL_Handle_Set::MAXSIZE] QEL_GUARDED_BY(token_) = {};
  unsigned chosen_at_[QEL_Handle_Set::MAXSIZE] QEL_GUARDED_BY(token_) = {};

  // Taken by the token's holder and by threads without the token, never
  // while waiting for the token.
  QEL_Thread_Mutex resume_lock_ QEL_ACQUIRED_AFTER(token_);
  QEL_Handle_Set pending_resumes_[2] QEL_GUARDED_BY(resume_lock_);
  // Whether pending_resumes_ has members, read without the lock.
  std::atomic<int> pending_count_{0};
  // The leader waits in select(); whether it was woken since.
  std::atomic<bool> leader_in_select_{false};
  std::atomic<bool> leader_woken_{false};

  // Per handle: the handler whose input upcalls begin with the token held.
  // Set by the handler without the token, cleared under it when a
  // registration begins or ends; compared with the handler dispatched.
  std::atomic<QEL_Event_Handler *> lead_into_[QEL_Handle_Set::MAXSIZE] = {};
};

#endif
