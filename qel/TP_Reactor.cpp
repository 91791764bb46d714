#include "qel/TP_Reactor.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

#include "qel/Countdown_Time_T.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/Guard_T.h"

typedef QEL_Event_Handler EH;

namespace {

// The start of an input upcall the calling thread leads into: the reactor
// whose token it kept (null when it kept none) and the handle. The handle
// is taken out of the wait only if the lead ends before the handler
// resumed it: a handler that resumes it while leading (the usual case)
// leaves it watched, and nothing moves.
struct Upcall_Lead {
  QEL_TP_Reactor *reactor = nullptr;
  int handle = -1;
  bool suspension_pending = false;
};
thread_local Upcall_Lead upcall_lead;

} // namespace

// ----------------------------------------------------------------- reactor

QEL_TP_Reactor::QEL_TP_Reactor(QEL_Sig_Handler *sh, QEL_Timer_Queue *tq,
                               bool mask_signals, int s_queue)
    : QEL_Select_Reactor(sh, tq, 0, nullptr, mask_signals, s_queue) {
  this->suppress_notify_renew(1);
  this->token_.readers_compete(true);
}

QEL_TP_Reactor::QEL_TP_Reactor(size_t size, bool restart, QEL_Sig_Handler *sh,
                               QEL_Timer_Queue *tq, bool mask_signals,
                               int s_queue)
    : QEL_Select_Reactor(size, restart, sh, tq, 0, nullptr, mask_signals,
                         s_queue) {
  this->suppress_notify_renew(1);
  this->token_.readers_compete(true);
}

QEL_TP_Reactor::~QEL_TP_Reactor() = default;

int QEL_TP_Reactor::close() {
  const int result = QEL_Select_Reactor::close();
  QEL_Guard<QEL_Thread_Mutex> guard(resume_lock_);
  pending_resumes_[AFTER_UPCALL].reset();
  pending_resumes_[BY_HANDLER].reset();
  pending_count_.store(0);
  for (std::atomic<QEL_Event_Handler *> &lead : lead_into_)
    lead.store(nullptr, std::memory_order_relaxed);
  return result;
}

void QEL_TP_Reactor::no_op_sleep_hook(void *) {}

int QEL_TP_Reactor::owner(QEL_thread_t, QEL_thread_t *old_owner) {
  if (old_owner != nullptr)
    *old_owner = QEL_OS::thr_self();
  return 0;
}

int QEL_TP_Reactor::owner(QEL_thread_t *owner) {
  if (owner != nullptr)
    *owner = QEL_OS::thr_self();
  return 0;
}

void QEL_TP_Reactor::clear_dispatch_mask(int handle, unsigned long mask) {
  this->clear_ready_mask(handle, mask);
}

void QEL_TP_Reactor::notify_handle(int, unsigned long, QEL_Handle_Set &,
                                   QEL_Event_Handler *, QEL_EH_PTMF) {
  QELIB_LOG(LM_ERROR, "QEL_TP_Reactor::notify_handle: Wrong version of "
                      "notify_handle() got called\n");
}

bool QEL_TP_Reactor::is_notifier(const QEL_Event_Handler *handler) const {
  return handler ==
         static_cast<const QEL_Event_Handler *>(this->notify_handler_);
}

// --------------------------------------------------------- the event loop

int QEL_TP_Reactor::handle_events(QEL_Time_Value &max_wait_time) {
  return handle_events(&max_wait_time);
}

int QEL_TP_Reactor::handle_events(QEL_Time_Value *max_wait_time) {
  // The clock is read here and when the pass ends (and once more after a
  // wait for the token), not in between.
  QEL_Time_Value now;
  if (max_wait_time != nullptr)
    now = QEL_OS::gettimeofday();
  QEL_Countdown_Time countdown(max_wait_time, now);
  QEL_TP_Token_Guard guard(this->token_);
  const int result = guard.acquire_read_token(max_wait_time, now);
  if (!guard.is_owner()) {
    if (result == 0 && max_wait_time != nullptr) {
      // A follower that never got to lead has used up its whole wait.
      countdown.stop();
      *max_wait_time = QEL_Time_Value::zero;
    }
    return result;
  }
  if (this->deactivated_.load() != 0) {
    errno = ESHUTDOWN;
    return -1;
  }
  // The time spent waiting for the token counts.
  if (result == 1)
    countdown.update();
  this->token_.assert_held();
  return dispatch_i(max_wait_time, guard);
}

bool QEL_TP_Reactor::watches_only(QEL_Event_Handler *handler, int handle,
                                  int notify_handle) {
  typedef QEL_Select_Reactor_Handle_Set Sets;
  const QEL_Handle_Set &reads = this->wait_set_[Sets::READ];
  return notify_handle != -1 && this->deactivated_.load() == 0 &&
         this->handler_rep_.find(handle) == handler && reads.num_set() == 2 &&
         reads.is_set(handle) && reads.is_set(notify_handle) &&
         this->wait_set_[Sets::WRITE].num_set() == 0 &&
         this->wait_set_[Sets::EXCEPTION].num_set() == 0 &&
         this->suspend_set_.num_set() == 0 && this->ready_set_.num_set() == 0 &&
         this->pending_count_.load() == 0 && this->timer_queue_ != nullptr &&
         this->timer_queue_->is_empty();
}

int QEL_TP_Reactor::wait_for_input_alone(QEL_Event_Handler *handler,
                                         QEL_Time_Value *max_wait_time) {
  // Whoever holds the token is changing the reactor or running it.
  if (this->token_.tryacquire_read() != 0)
    return LONE_BUSY;
  QEL_Reactor_Notify *const notifier = this->notify_handler_;
  const int notify_handle =
      notifier != nullptr ? notifier->notify_handle() : -1;
  // Read under the token: a connection closed meanwhile is no longer
  // bound to it (its number may be another's by now).
  const int handle = handler->get_handle();
  int result = LONE_BUSY;
  if (handle != -1 && watches_only(handler, handle, notify_handle)) {
    QEL_Countdown_Time countdown(max_wait_time);
    timespec limit = {0, 0};
    if (max_wait_time != nullptr) {
      limit.tv_sec = max_wait_time->sec();
      limit.tv_nsec = max_wait_time->usec() * 1000;
    }
    pollfd fds[2] = {{handle, POLLIN, 0}, {notify_handle, POLLIN, 0}};
    const int found =
        ::ppoll(fds, 2, max_wait_time != nullptr ? &limit : nullptr, nullptr);
    if (found == 0) {
      countdown.stop();
      *max_wait_time = QEL_Time_Value::zero;
      result = LONE_TIME_OUT;
    } else if (found == -1) {
      result = errno == EINTR ? LONE_BUSY : -1; // the loop handles signals
    } else if (fds[1].revents == 0) {
      result = LONE_READABLE; // a hang-up or error shows in the read too
    }
  }
  QEL_Errno_Guard keep_errno;
  this->token_.release();
  return result;
}

int QEL_TP_Reactor::dispatch_i(QEL_Time_Value *max_wait_time,
                               QEL_TP_Token_Guard &guard) {
  int event_count = 0;
  int initial_event_count = 0;
  int result = 0;
  bool woken_for_resumes = false;
  do {
    event_count = initial_event_count =
        get_event_for_dispatching(max_wait_time);
    result = handle_timer_events(event_count, guard);
    if (result != 0)
      return result;
    woken_for_resumes = false;
    if (event_count > 0) {
      result = handle_notify_events(event_count, guard, woken_for_resumes);
      if (result > 0)
        return result;
    }
    // Woken only to watch resumed handles again: the leader goes straight
    // back to select() (which resumes them first), token held. Bounded
    // waits return instead, as their time is counted by the caller.
  } while (woken_for_resumes && max_wait_time == nullptr &&
           this->ready_set_.num_set() == 0 && this->deactivated_.load() == 0);
  if (event_count > 0)
    result = handle_socket_events(event_count, guard);

  // select() reported something (or failed) and nothing could be taken:
  // the next leader starts from a fresh select().
  if (event_count != 0 && event_count == initial_event_count)
    this->state_changed_ = true;
  return result;
}

int QEL_TP_Reactor::get_event_for_dispatching(QEL_Time_Value *max_wait_time) {
  QEL_Select_Reactor_Handle_Set &ready = this->ready_set_;
  if (this->state_changed_) {
    ready.reset();
    this->state_changed_ = false;
  }
  // What the last select() reported is served in full first (the sets keep
  // their counts as bits are taken out).
  const int left = ready.num_set();
  return left > 0 ? left : wait_for_events(max_wait_time);
}

int QEL_TP_Reactor::wait_for_events(QEL_Time_Value *max_wait_time) {
  apply_pending_resumes(true);
  const int found =
      this->wait_for_multiple_events(this->ready_set_, max_wait_time);
  leave_select();
  return found;
}

int QEL_TP_Reactor::handle_timer_events(int &, QEL_TP_Token_Guard &guard) {
  if (this->timer_queue_ == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  // The queue runs the command, which gives the token up, just before the
  // upcall.
  QEL_Member_Function_Command<QEL_TP_Token_Guard> release(
      guard, &QEL_TP_Token_Guard::release_token);
  return this->timer_queue_->expire_single(release) > 0 ? 1 : 0;
}

bool QEL_TP_Reactor::is_resume_wakeup(const QEL_Notification_Buffer &buffer) {
  return buffer.eh_ == nullptr && buffer.mask_ == EH::NULL_MASK;
}

int QEL_TP_Reactor::handle_notify_events(int &, QEL_TP_Token_Guard &guard,
                                         bool &woken_for_resumes) {
  QEL_Reactor_Notify *const notifier = this->notify_handler_;
  const int notify_handle =
      notifier != nullptr ? notifier->notify_handle() : -1;
  QEL_Handle_Set &ready = this->ready_set_[QEL_Select_Reactor_Handle_Set::READ];
  if (notify_handle == -1 || !ready.is_set(notify_handle))
    return 0;
  ready.clr_bit(notify_handle);

  QEL_Notification_Buffer buffer;
  while (notifier->read_notify_pipe(notify_handle, buffer) > 0) {
    if (notifier->is_dispatchable(buffer) <= 0 ||
        notifier->take_notification(buffer) <= 0)
      continue;
    // It only woke select(): the next one resumes the handles.
    if (is_resume_wakeup(buffer)) {
      woken_for_resumes = true;
      continue;
    }
    woken_for_resumes = false;
    guard.release_token();
    notifier->dispatch_taken(buffer);
    return 1;
  }
  return 0;
}

int QEL_TP_Reactor::handle_socket_events(int &event_count,
                                         QEL_TP_Token_Guard &guard) {
  QEL_EH_Dispatch_Info info;
  get_socket_event_info(info);
  if (!info.dispatch_) {
    // A ready bit for a handle nobody is bound to any more: clear it.
    if (info.handle_ != -1 && this->handler_rep_.handle_in_range(info.handle_))
      this->handler_rep_.unbind(info.handle_, info.mask_);
    return 0;
  }
  const bool leads = leads_into(info);
  if (leads) {
    // Nobody else selects while the token is held: the suspension waits
    // for the end of the lead, and a resumption before it cancels it.
    finish_resume(info.handle_, take_pending(info.handle_));
    upcall_lead.reactor = this;
    upcall_lead.handle = info.handle_;
    upcall_lead.suspension_pending = true;
  } else if (!is_notifier(info.event_handler_)) {
    suspend_for_upcall(info.handle_);
  }
  if (info.reference_counting_required_)
    info.event_handler_->add_reference();
  --event_count;
  if (leads)
    guard.keep_token(); // end_upcall_lead gives it up
  else
    guard.release_token();
  return dispatch_socket_event(info) == 0 ? 1 : 0;
}

bool QEL_TP_Reactor::leads_into(const QEL_EH_Dispatch_Info &info) const {
  // Not twice at once: a loop run inside a leading upcall leads into
  // nothing of its own.
  return info.mask_ == EH::READ_MASK && info.resume_flag_ > 0 &&
         upcall_lead.reactor == nullptr && !is_notifier(info.event_handler_) &&
         lead_into_[info.handle_].load(std::memory_order_relaxed) ==
             info.event_handler_;
}

int QEL_TP_Reactor::lead_into_input_upcalls(QEL_Event_Handler *handler) {
  const int handle = handler != nullptr ? handler->get_handle() : -1;
  if (handle < 0 || handle >= static_cast<int>(QEL_Handle_Set::MAXSIZE)) {
    errno = EINVAL;
    return -1;
  }
  lead_into_[handle].store(handler, std::memory_order_relaxed);
  return 0;
}

bool QEL_TP_Reactor::leading_with_pending_suspension(int handle) const {
  return upcall_lead.reactor == this && upcall_lead.suspension_pending &&
         upcall_lead.handle == handle;
}

void QEL_TP_Reactor::settle_lead_suspension() {
  if (upcall_lead.reactor != this || !upcall_lead.suspension_pending)
    return;
  upcall_lead.suspension_pending = false;
  const int handle = upcall_lead.handle;
  // A removal of the registration during the lead cleared the pending
  // suspension: a new registration of the handle is left as it is.
  if (this->handler_rep_.find(handle) != nullptr)
    suspend_for_upcall(handle);
}

void QEL_TP_Reactor::end_upcall_lead() {
  if (upcall_lead.reactor != this)
    return;
  this->token_.assert_held();
  settle_lead_suspension();
  upcall_lead.reactor = nullptr;
  upcall_lead.handle = -1;
  QEL_Errno_Guard keep_errno;
  this->token_.release();
}

namespace {

// The smallest member of `set` from `from` on; -1 when there is none.
int first_member_from(const QEL_Handle_Set &set, int from) {
  const int max = set.max_set();
  if (from < set.min_set())
    from = set.min_set();
  if (from > max)
    return -1;
  const int words = QEL_Handle_Set::WORDSIZE;
  for (int w = from / words; w <= max / words; ++w) {
    uint32_t bits = set.word(w);
    if (w == from / words)
      bits &= ~0u << (from % words);
    if (bits != 0)
      return w * words + QEL_Handle_Set::bitpos(bits);
  }
  return -1;
}

// The member of `set` that follows `after` going round: the smallest one
// above it, else the smallest of all; -1 for an empty set.
int member_after(const QEL_Handle_Set &set, int after) {
  const int next = first_member_from(set, after + 1);
  return next != -1 ? next : first_member_from(set, 0);
}

} // namespace

int QEL_TP_Reactor::next_ready(int &op) {
  typedef QEL_Select_Reactor_Handle_Set Sets;
  for (op = 0; op < Sets::OPERATIONS; ++op) {
    const QEL_Handle_Set &set = this->ready_set_[op];
    if (set.num_set() == 0)
      continue;
    // A lone member (the usual case) is the largest one: no scan for it.
    const int first = set.num_set() == 1 ? set.max_set()
                                         : member_after(set, dispatch_cursor_);
    int handle = first;
    while (handle != -1) {
      if (!this->is_suspended_i(handle))
        return handle;
      handle = member_after(set, handle);
      if (handle == first)
        break;
    }
  }
  return -1;
}

int QEL_TP_Reactor::get_socket_event_info(QEL_EH_Dispatch_Info &info) {
  typedef QEL_Select_Reactor_Handle_Set Sets;
  int op = 0;
  const int handle = next_ready(op);
  if (handle == -1)
    return 0;
  dispatch_cursor_ = handle;
  chosen_at_[handle] = removals_[handle];
  info.handle_ = handle;
  info.event_handler_ = this->handler_rep_.find(handle);
  info.mask_ = Sets::operations[op].event;
  info.callback_ = Sets::operations[op].upcall;
  if (info.event_handler_ != nullptr) {
    info.resume_flag_ = info.event_handler_->resume_handler();
    info.reference_counting_required_ =
        info.event_handler_->reference_counting_policy().value() ==
        EH::Reference_Counting_Policy::ENABLED;
    info.dispatch_ = true;
  }
  this->ready_set_.clr_bit(handle);
  return 1;
}

int QEL_TP_Reactor::dispatch_socket_event(QEL_EH_Dispatch_Info &info) {
  QEL_Event_Handler *const handler = info.event_handler_;
  if (handler == nullptr)
    return -1;
  int status = 0;
  do
    status = (handler->*info.callback_)(info.handle_);
  while (status > 0);
  end_upcall_lead();
  return post_process_socket_event(info, status);
}

int QEL_TP_Reactor::post_process_socket_event(QEL_EH_Dispatch_Info &info,
                                              int status) {
  QEL_Event_Handler *const handler = info.event_handler_;
  const bool notifier = is_notifier(handler);
  bool reactor_resumes = !notifier && info.resume_flag_ == 0;
  if (status >= 0 && reactor_resumes) {
    // Another thread leads almost always: waiting for the token would wake
    // it and cost two hand-overs, so the resumption is left to it.
    if (this->token_.tryacquire() == 0) {
      finish_resume(info.handle_, 1 << AFTER_UPCALL);
      this->token_.release();
      reactor_resumes = false;
    } else if (defer_resume(info.handle_, AFTER_UPCALL)) {
      reactor_resumes = false;
    }
  }
  int result = 0;
  if (status < 0 || reactor_resumes) {
    QEL_TP_Token_Guard guard(this->token_);
    const int taken = guard.acquire_token();
    if (!guard.is_owner()) {
      if (info.reference_counting_required_)
        handler->remove_reference();
      return taken;
    }
    this->token_.assert_held();
    // A handle closed and reused during the upcall belongs to someone
    // else now: leave it alone.
    if (this->handler_rep_.find(info.handle_) == handler) {
      if (status < 0)
        result = this->remove_handler_i(info.handle_, info.mask_);
      // Looked up by handle: a DISABLED handler may be gone after
      // handle_close, and a complete removal leaves nothing to resume.
      if (reactor_resumes && this->handler_rep_.find(info.handle_) == handler)
        this->resume_i(info.handle_);
    }
  }
  if (info.reference_counting_required_)
    handler->remove_reference();
  return result;
}

// ----------------------------------------------------- pending resumptions

bool QEL_TP_Reactor::defer_resume(int handle, Resumption kind) {
  {
    QEL_Guard<QEL_Thread_Mutex> guard(resume_lock_);
    if (!guard.locked())
      return false;
    pending_resumes_[kind].set_bit(handle);
    pending_count_.store(pending_resumes_[AFTER_UPCALL].num_set() +
                         pending_resumes_[BY_HANDLER].num_set());
  }
  // Pending first, then the leader's flag; the leader sets its flag, then
  // looks for pending resumptions: one of the two sees the other. One
  // wake-up per wait is enough: the leader resumes all it finds.
  if (leader_in_select_.load() && !leader_woken_.exchange(true)) {
    // A full pipe already wakes the leader.
    QEL_Time_Value no_wait(QEL_Time_Value::zero);
    this->notify(nullptr, EH::NULL_MASK, &no_wait);
  }
  return true;
}

void QEL_TP_Reactor::apply_pending_resumes(bool entering_select) {
  if (entering_select) {
    leader_woken_.store(false);
    leader_in_select_.store(true);
  }
  if (pending_count_.load() == 0)
    return;
  QEL_Handle_Set pending[2];
  {
    QEL_Guard<QEL_Thread_Mutex> guard(resume_lock_);
    if (!guard.locked())
      return;
    for (int kind = 0; kind < 2; ++kind) {
      pending[kind] = pending_resumes_[kind];
      pending_resumes_[kind].reset();
    }
    pending_count_.store(0);
  }
  for (int kind = 0; kind < 2; ++kind) {
    QEL_Handle_Set_Iterator it(pending[kind]);
    for (int handle = it(); handle != -1; handle = it())
      finish_resume(handle, 1 << kind);
  }
}

void QEL_TP_Reactor::leave_select() {
  leader_in_select_.store(false);
}

int QEL_TP_Reactor::take_pending(int handle) {
  if (pending_count_.load() == 0)
    return 0;
  QEL_Guard<QEL_Thread_Mutex> guard(resume_lock_);
  if (!guard.locked())
    return 0;
  int kinds = 0;
  for (int kind = 0; kind < 2; ++kind)
    if (pending_resumes_[kind].is_set(handle)) {
      pending_resumes_[kind].clr_bit(handle);
      kinds |= 1 << kind;
    }
  if (kinds != 0)
    pending_count_.store(pending_resumes_[AFTER_UPCALL].num_set() +
                         pending_resumes_[BY_HANDLER].num_set());
  return kinds;
}

void QEL_TP_Reactor::finish_resume(int handle, int kinds) {
  if (kinds == 0 || this->handler_rep_.find(handle) == nullptr)
    return;
  // A handler's own resumption is of whatever holds the handle, as if it
  // had taken the token at once (a removal since drops it). The reactor's
  // resumption after an upcall is not, when the registration went (and a
  // new one may hold the handle) since the upcall began.
  if ((kinds & (1 << BY_HANDLER)) != 0 ||
      removals_[handle] == chosen_at_[handle])
    QEL_Select_Reactor::resume_i(handle);
}

void QEL_TP_Reactor::suspend_for_upcall(int handle) {
  // suspend_i for a handle just chosen: bound, and out of the ready sets.
  finish_resume(handle, take_pending(handle));
  this->suspend_registration(handle);
}

int QEL_TP_Reactor::suspend_i(int handle) {
  if (leading_with_pending_suspension(handle))
    upcall_lead.suspension_pending = false; // this suspension stands for it
  finish_resume(handle, take_pending(handle));
  return QEL_Select_Reactor::suspend_i(handle);
}

int QEL_TP_Reactor::resume_handler(int handle) {
  if (handle < 0 || handle >= static_cast<int>(QEL_Handle_Set::MAXSIZE)) {
    errno = EINVAL;
    return -1;
  }
  // The handler of the upcall this thread leads into, resuming its handle
  // before the lead ends: it was never taken out of the wait.
  if (leading_with_pending_suspension(handle)) {
    upcall_lead.suspension_pending = false;
    return 0;
  }
  if (this->token_.tryacquire() == 0) {
    this->token_.assert_held();
    const int result = resume_i(handle);
    QEL_Errno_Guard keep_errno;
    this->token_.release();
    return result;
  }
  if (defer_resume(handle, BY_HANDLER))
    return 0;
  return QEL_Select_Reactor::resume_handler(handle);
}

int QEL_TP_Reactor::is_suspended_i(int handle) {
  if (pending_count_.load() != 0 && handle >= 0 &&
      handle < static_cast<int>(QEL_Handle_Set::MAXSIZE)) {
    QEL_Guard<QEL_Thread_Mutex> guard(resume_lock_);
    if (pending_resumes_[BY_HANDLER].is_set(handle))
      return 0;
  }
  return QEL_Select_Reactor::is_suspended_i(handle);
}

QEL_Select_Reactor_Handle_Set &QEL_TP_Reactor::registration_sets(int handle) {
  this->token_.assert_held();
  if (this->handler_rep_.handle_in_range(handle))
    finish_resume(handle, take_pending(handle));
  return QEL_Select_Reactor::registration_sets(handle);
}

int QEL_TP_Reactor::resume_i(int handle) {
  if (leading_with_pending_suspension(handle))
    upcall_lead.suspension_pending = false;
  take_pending(handle);
  return QEL_Select_Reactor::resume_i(handle);
}

int QEL_TP_Reactor::remove_handler_i(int handle, unsigned long mask) {
  const int result = QEL_Select_Reactor::remove_handler_i(handle, mask);
  if (this->handler_rep_.handle_valid(handle) &&
      this->handler_rep_.find(handle) == nullptr) {
    if (leading_with_pending_suspension(handle))
      upcall_lead.suspension_pending = false;
    ++removals_[handle];
    take_pending(handle);
    lead_into_[handle].store(nullptr, std::memory_order_relaxed);
  }
  return result;
}

int QEL_TP_Reactor::register_handler_i(int handle, QEL_Event_Handler *handler,
                                       unsigned long mask) {
  if (handle >= 0 && handle < static_cast<int>(QEL_Handle_Set::MAXSIZE) &&
      this->handler_rep_.find(handle) == nullptr)
    lead_into_[handle].store(nullptr, std::memory_order_relaxed);
  return QEL_Select_Reactor::register_handler_i(handle, handler, mask);
}
