/*
 * Forwards reactor calls to implementation_, which the constructor leaves non-null even when no
 * reactor could be made. Handlers registered for handles, wakeups or timers pass through
 * with_reactor first, so they already point to this facade when the implementation takes them;
 * signal registrations skip that step. The event loops repeat rounds until one fails or a time
 * limit ends them, and on a failure ask deactivated() whether it was an ordered stop or an error.
 * The process-wide instance lives in reactor_ and delete_reactor_, which are changed only under
 * the static-object guard.
 */
#include "qel/Reactor.h"

#include <cerrno>
#include <new>

#include "qel/Framework_Component_T.h"
#include "qel/Framework_Repository.h"
#include "qel/OS_Errno.h"
#include "qel/Object_Manager.h"
#include "qel/Select_Reactor.h"
#include "qel/Service_Config.h"

// Atomic because instance() first reads it without the guard. The constant initializer takes
// effect before any dynamic initialization, so a static constructor elsewhere may already call
// instance().
std::atomic<QEL_Reactor *> QEL_Reactor::reactor_{nullptr};
// A plain bool is enough: it is read and written only while the static-object guard is held.
bool QEL_Reactor::delete_reactor_ = false;

namespace {

// Makes `facade` the handler's reactor for `op` and puts the previous one
// back when `op` fails, so a refused registration leaves no trace. A
// handler of `facade` already is not written: other threads read its
// reactor without a lock (a notification, an upcall), while a change of
// its masks may come from any thread.
template <class OP>
auto with_reactor(QEL_Reactor *facade, QEL_Event_Handler *handler, OP op)
    -> decltype(op()) {
  // Tested here because the handler is dereferenced below, before the implementation could refuse
  // a null one.
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_Reactor *const previous = handler->reactor();
  if (previous == facade)
    return op();
  // Must come before op(): once the implementation knows the handler, another thread may dispatch
  // it, and an upcall that asks for its reactor has to find this facade.
  handler->reactor(facade);
  const auto result = op();
  // Only -1 counts as a refusal. Any other result, such as the long that schedule_timer returns,
  // is passed on in its own type.
  if (result == -1) {
    // The caller needs the errno that op() left, so it is kept across the call that restores the
    // old reactor.
    const QEL_Errno_Guard keep_reason;
    handler->reactor(previous);
  }
  return result;
}

// Lets one loop serve both the plain and the alertable rounds; the pointer parameter allows the
// null that means no time limit.
typedef int (QEL_Reactor_Impl::*Unbounded_Round)(QEL_Time_Value *);

// The loop of the runners without a time limit.
int run_unbounded(QEL_Reactor *facade, QEL_Reactor_Impl *impl,
                  Unbounded_Round round, QEL_Reactor::REACTOR_EVENT_HOOK hook) {
  // A reactor that is already deactivated runs no round and does not call the hook.
  if (impl->deactivated())
    return 0;
  for (;;) {
    const int result = (impl->*round)(nullptr);
    // The hook comes before the test for -1, so a non-zero return starts another round even after
    // a failed one. A hook therefore has to return 0 at some point, or the loop cannot end, not
    // even after a deactivation.
    if (hook != nullptr && hook(facade) != 0)
      continue;
    if (result == -1)
      break;
  }
  // A round also returns -1 when the reactor was deactivated, and that is a normal end. Only a
  // failure of a reactor still active is reported as -1.
  return impl->deactivated() ? 0 : -1;
}

} // namespace

QEL_Reactor::QEL_Reactor(QEL_Reactor_Impl *implementation,
                         bool delete_implementation)
    : implementation_(implementation),
      delete_implementation_(delete_implementation) {
  // With an implementation given, the caller's choice of ownership stands. Without one, the
  // argument is overridden below.
  if (implementation_ != nullptr)
    return;
  implementation_ = make_default_implementation();
  // Stays false when nothing was made, because implementation_ then points to the member
  // unusable_, which must not be deleted.
  delete_implementation_ = implementation_ != nullptr;
  if (implementation_ == nullptr) {
    // Stores the reason left by make_default_implementation, so that later calls can report it
    // again. No call that might change errno may come in between.
    unusable_.error(errno);
    implementation_ = &unusable_;
  }
}

QEL_Reactor::~QEL_Reactor() {
  implementation_->close();
  if (delete_implementation_)
    delete implementation_;
}

QEL_Reactor_Impl *QEL_Reactor::make_default_implementation() {
  // A select reactor that makes its own signal handler, timer queue and
  // notifier, with the notify pipe, masked signals and FIFO token queueing.
  QEL_Reactor_Impl *const impl = new (std::nothrow)
      QEL_Select_Reactor(nullptr, nullptr, 0, nullptr, true, -1);
  if (impl == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (impl->initialized())
    return impl;
  // One that could not open (no descriptor for its notify pipe, say) can
  // never dispatch anything: no implementation, and errno says why.
  QEL_Errno_Guard keep_reason;
  // The caller takes the reason from errno, and 0 would give none, so EINVAL is reported instead.
  if (keep_reason.saved() == 0)
    keep_reason.reset(EINVAL);
  // keep_reason is destroyed after this, so whatever the deletion does to errno is undone on
  // return.
  delete impl;
  return nullptr;
}

// ------------------------------------------------- the process-wide facade

QEL_Reactor *QEL_Reactor::instance() {
  // The usual path takes no lock. The acquire load pairs with the release store below: a thread
  // that sees the pointer also sees the fully constructed facade.
  QEL_Reactor *reactor = reactor_.load(std::memory_order_acquire);
  if (reactor != nullptr)
    return reactor;

  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;
  // Looked up again under the guard, since another thread may have made the instance between the
  // first load and the locking. Without this, two facades could be made and one lost.
  reactor = reactor_.load();
  if (reactor != nullptr)
    return reactor;

  reactor = new (std::nothrow) QEL_Reactor;
  if (reactor == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (reactor->implementation() == nullptr) {
    // A facade that cannot do anything is no instance: fail now, with the
    // reason the constructor left, and try again on the next call.
    const QEL_Errno_Guard keep_reason;
    delete reactor;
    return nullptr;
  }
  // Set before register_framework_component, which passes the flag on.
  delete_reactor_ = true;
  reactor_.store(reactor, std::memory_order_release);
  register_framework_component(reactor);
  return reactor;
}

// Swaps the pointer and the ownership flag together under the guard. The flag now describes the
// new facade, so close_singleton no longer deletes the previous one, even if the class owned it
// before. Installing null empties the slot, and the next instance() makes a fresh facade. When the
// guard cannot be locked, nothing is installed and null is returned.
QEL_Reactor *QEL_Reactor::instance(QEL_Reactor *reactor, bool delete_reactor) {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;
  QEL_Reactor *const previous = reactor_.load();
  reactor_.store(reactor, std::memory_order_release);
  delete_reactor_ = delete_reactor;
  // One entry closes whichever instance is current at exit; later ones are
  // needed only once the pointer was empty.
  if (previous == nullptr && reactor != nullptr)
    register_framework_component(reactor);
  return previous;
}

// Does nothing to a facade installed without delete_reactor: it stays installed and belongs to
// whoever supplied it. After a deletion the pointer is null, so a later instance() would build a
// new facade.
void QEL_Reactor::close_singleton() {
  QEL_Static_Object_Guard guard;
  if (!guard.locked() || !delete_reactor_)
    return;
  // The flag goes first: a close_singleton reached from the facade's own
  // destruction then deletes nothing twice.
  delete_reactor_ = false;
  delete reactor_.load();
  reactor_.store(nullptr);
}

// Reads delete_reactor_ as it is now, so callers set the flag first and hold the guard throughout.
void QEL_Reactor::register_framework_component(QEL_Reactor *reactor) {
  qel_register_process_wide(reactor, delete_reactor_);
}

const char *QEL_Reactor::name() {
  return "QEL_Reactor";
}

const char *QEL_Reactor::dll_name() {
  return "QEL";
}

// Has the signature of REACTOR_EVENT_HOOK, so it can be handed to the loops directly. Its 1 makes
// a loop skip its end tests and run another round after the services were reconfigured.
int QEL_Reactor::check_reconfiguration(QEL_Reactor *) {
  if (!QEL_Service_Config::reconfig_occurred())
    return 0;
  QEL_Service_Config::reconfigure();
  return 1;
}

// ------------------------------------------------------------ event loops

int QEL_Reactor::run_reactor_event_loop(REACTOR_EVENT_HOOK hook) {
  // handle_events is overloaded; the parameter type of run_unbounded selects the version that
  // takes a pointer.
  return run_unbounded(this, implementation_, &QEL_Reactor_Impl::handle_events,
                       hook);
}

int QEL_Reactor::run_alertable_reactor_event_loop(REACTOR_EVENT_HOOK hook) {
  return run_unbounded(this, implementation_,
                       &QEL_Reactor_Impl::alertable_handle_events, hook);
}

int QEL_Reactor::run_reactor_event_loop(QEL_Time_Value &tv,
                                        REACTOR_EVENT_HOOK hook) {
  if (implementation_->deactivated())
    return 0;
  for (;;) {
    // The same tv goes into each round, so the limit covers the loop as a whole and the caller can
    // see in it what is left. A round that dispatched something is followed by another, even if
    // the time is used up by then.
    const int result = implementation_->handle_events(tv);
    if (hook != nullptr && hook(this) != 0)
      continue;
    if (result == -1)
      break;
    // Nothing dispatched: the wait may have ended a little before the
    // timers were due, so only a limit used up to its microseconds ends it.
    if (result == 0 && tv.usec() <= 0)
      return 0;
  }
  return implementation_->deactivated() ? 0 : -1;
}

int QEL_Reactor::run_alertable_reactor_event_loop(QEL_Time_Value &tv,
                                                  REACTOR_EVENT_HOOK hook) {
  if (implementation_->deactivated())
    return 0;
  for (;;) {
    const int result = implementation_->alertable_handle_events(tv);
    if (hook != nullptr && hook(this) != 0)
      continue;
    if (result == -1)
      break;
    // Unlike the plain loop above, this one does not look at tv: the first idle round ends it.
    // Rounds returning 2, 1 and 0 make three passes and a result of 0, even with time left.
    if (result <= 0)
      return result;
  }
  return implementation_->deactivated() ? 0 : -1;
}

// -------------------------------------- registration and the reactor rule

int QEL_Reactor::register_handler(QEL_Event_Handler *handler,
                                  unsigned long mask) {
  // The lambda captures by reference, which is fine because with_reactor runs it before returning.
  return with_reactor(this, handler, [&] {
    return implementation_->register_handler(handler, mask);
  });
}

int QEL_Reactor::register_handler(int handle, QEL_Event_Handler *handler,
                                  unsigned long mask) {
  return with_reactor(this, handler, [&] {
    return implementation_->register_handler(handle, handler, mask);
  });
}

int QEL_Reactor::register_handler(int event_handle, int io_handle,
                                  QEL_Event_Handler *handler,
                                  unsigned long mask) {
  return with_reactor(this, handler, [&] {
    return implementation_->register_handler(event_handle, io_handle, handler,
                                             mask);
  });
}

// One result stands for the whole set: on -1 the handler gets its previous reactor back, whatever
// the number of handles.
int QEL_Reactor::register_handler(const QEL_Handle_Set &handles,
                                  QEL_Event_Handler *handler,
                                  unsigned long mask) {
  return with_reactor(this, handler, [&] {
    return implementation_->register_handler(handles, handler, mask);
  });
}

int QEL_Reactor::schedule_wakeup(QEL_Event_Handler *handler,
                                 unsigned long mask) {
  return with_reactor(this, handler, [&] {
    return implementation_->schedule_wakeup(handler, mask);
  });
}

// The reactor is set before the timer is queued, since a short delay may expire in another thread
// before this call returns.
long QEL_Reactor::schedule_timer(QEL_Event_Handler *handler, const void *act,
                                 const QEL_Time_Value &delay,
                                 const QEL_Time_Value &interval) {
  return with_reactor(this, handler, [&] {
    return implementation_->schedule_timer(handler, act, delay, interval);
  });
}

int QEL_Reactor::notify(QEL_Event_Handler *handler, unsigned long mask,
                        QEL_Time_Value *timeout) {
  // Unlike with_reactor, this accepts a null handler and leaves a handler of another reactor as it
  // is. The assignment precedes the notification because a different thread may dispatch it at
  // once, and it is not taken back when notify fails.
  if (handler != nullptr && handler->reactor() == nullptr)
    handler->reactor(this);
  return implementation_->notify(handler, mask, timeout);
}

// ------------------------------------------------ plain forwarding

int QEL_Reactor::open(size_t size, bool restart,
                      QEL_Sig_Handler *signal_handler,
                      QEL_Timer_Queue *timer_queue, int disable_notify_pipe,
                      QEL_Reactor_Notify *notify) {
  return implementation_->open(size, restart, signal_handler, timer_queue,
                               disable_notify_pipe, notify);
}

int QEL_Reactor::current_info(int handle, size_t &size) {
  return implementation_->current_info(handle, size);
}

int QEL_Reactor::set_sig_handler(QEL_Sig_Handler *signal_handler) {
  return implementation_->set_sig_handler(signal_handler);
}

int QEL_Reactor::timer_queue(QEL_Timer_Queue *timer_queue) {
  return implementation_->timer_queue(timer_queue);
}

QEL_Timer_Queue *QEL_Reactor::timer_queue() const {
  return implementation_->timer_queue();
}

// Closes without deleting, so the facade still has a target afterwards. The destructor calls
// close() again, which means an implementation has to accept being closed twice.
int QEL_Reactor::close() {
  return implementation_->close();
}

// The limit is a const reference, so the time left is not reported back as it can be with
// handle_events.
int QEL_Reactor::work_pending(const QEL_Time_Value &max_wait_time) {
  return implementation_->work_pending(max_wait_time);
}

int QEL_Reactor::handle_events(QEL_Time_Value *max_wait_time) {
  return implementation_->handle_events(max_wait_time);
}

int QEL_Reactor::alertable_handle_events(QEL_Time_Value *max_wait_time) {
  return implementation_->alertable_handle_events(max_wait_time);
}

int QEL_Reactor::handle_events(QEL_Time_Value &max_wait_time) {
  return implementation_->handle_events(max_wait_time);
}

int QEL_Reactor::alertable_handle_events(QEL_Time_Value &max_wait_time) {
  return implementation_->alertable_handle_events(max_wait_time);
}

int QEL_Reactor::deactivated() {
  return implementation_->deactivated();
}

// The event loops call deactivated() on entry and after a round that returned -1, so a running
// loop ends through such a round and then returns 0.
void QEL_Reactor::deactivate(int do_stop) {
  implementation_->deactivate(do_stop);
}

// Bypasses with_reactor on purpose: the handler's reactor stays as it was, and a null new_sh is
// passed on, not refused here. The type of the third argument separates this overload from the one
// for handles: a QEL_Sig_Action pointer here, a mask there.
int QEL_Reactor::register_handler(int signum, QEL_Event_Handler *new_sh,
                                  QEL_Sig_Action *new_disp,
                                  QEL_Event_Handler **old_sh,
                                  QEL_Sig_Action *old_disp) {
  return implementation_->register_handler(signum, new_sh, new_disp, old_sh,
                                           old_disp);
}

int QEL_Reactor::register_handler(const QEL_Sig_Set &sigset,
                                  QEL_Event_Handler *new_sh,
                                  QEL_Sig_Action *new_disp) {
  return implementation_->register_handler(sigset, new_sh, new_disp);
}

// The facade does not reset the handler's reactor on removal, so the handler may still point here
// afterwards and must not use that pointer once the facade is gone.
int QEL_Reactor::remove_handler(QEL_Event_Handler *handler,
                                unsigned long mask) {
  return implementation_->remove_handler(handler, mask);
}

int QEL_Reactor::remove_handler(int handle, unsigned long mask) {
  return implementation_->remove_handler(handle, mask);
}

int QEL_Reactor::remove_handler(const QEL_Handle_Set &handles,
                                unsigned long mask) {
  return implementation_->remove_handler(handles, mask);
}

int QEL_Reactor::remove_handler(int signum, QEL_Sig_Action *new_disp,
                                QEL_Sig_Action *old_disp, int sigkey) {
  return implementation_->remove_handler(signum, new_disp, old_disp, sigkey);
}

int QEL_Reactor::remove_handler(const QEL_Sig_Set &sigset) {
  return implementation_->remove_handler(sigset);
}

int QEL_Reactor::suspend_handler(QEL_Event_Handler *handler) {
  return implementation_->suspend_handler(handler);
}

int QEL_Reactor::suspend_handler(int handle) {
  return implementation_->suspend_handler(handle);
}

int QEL_Reactor::suspend_handler(const QEL_Handle_Set &handles) {
  return implementation_->suspend_handler(handles);
}

int QEL_Reactor::suspend_handlers() {
  return implementation_->suspend_handlers();
}

int QEL_Reactor::resume_handler(QEL_Event_Handler *handler) {
  return implementation_->resume_handler(handler);
}

int QEL_Reactor::resume_handler(int handle) {
  return implementation_->resume_handler(handle);
}

int QEL_Reactor::resume_handler(const QEL_Handle_Set &handles) {
  return implementation_->resume_handler(handles);
}

int QEL_Reactor::resume_handlers() {
  return implementation_->resume_handlers();
}

int QEL_Reactor::resumable_handler() {
  return implementation_->resumable_handler();
}

int QEL_Reactor::uses_event_associations() {
  return implementation_->uses_event_associations();
}

int QEL_Reactor::reset_timer_interval(long timer_id,
                                      const QEL_Time_Value &interval) {
  return implementation_->reset_timer_interval(timer_id, interval);
}

int QEL_Reactor::cancel_timer(QEL_Event_Handler *handler,
                              int dont_call_handle_close) {
  return implementation_->cancel_timer(handler, dont_call_handle_close);
}

// Since schedule_timer reports failure as -1, its result should be checked before it is used here
// as a timer id.
int QEL_Reactor::cancel_timer(long timer_id, const void **act,
                              int dont_call_handle_close) {
  return implementation_->cancel_timer(timer_id, act, dont_call_handle_close);
}

// There is no handler at hand whose reactor could be set, so this form forwards directly, unlike
// the one that takes a handler.
int QEL_Reactor::schedule_wakeup(int handle, unsigned long mask) {
  return implementation_->schedule_wakeup(handle, mask);
}

int QEL_Reactor::cancel_wakeup(QEL_Event_Handler *handler, unsigned long mask) {
  return implementation_->cancel_wakeup(handler, mask);
}

int QEL_Reactor::cancel_wakeup(int handle, unsigned long mask) {
  return implementation_->cancel_wakeup(handle, mask);
}

void QEL_Reactor::max_notify_iterations(int iterations) {
  implementation_->max_notify_iterations(iterations);
}

int QEL_Reactor::max_notify_iterations() {
  return implementation_->max_notify_iterations();
}

int QEL_Reactor::purge_pending_notifications(QEL_Event_Handler *handler,
                                             unsigned long mask) {
  return implementation_->purge_pending_notifications(handler, mask);
}

QEL_Event_Handler *QEL_Reactor::find_handler(int handle) {
  return implementation_->find_handler(handle);
}

int QEL_Reactor::handler(int handle, unsigned long mask,
                         QEL_Event_Handler **handler) {
  return implementation_->handler(handle, mask, handler);
}

// Chosen when the second argument is the address of a handler pointer or is left out; with a mask
// in that place the call asks about a handle instead.
int QEL_Reactor::handler(int signum, QEL_Event_Handler **handler) {
  return implementation_->handler(signum, handler);
}

bool QEL_Reactor::initialized() {
  return implementation_->initialized();
}

size_t QEL_Reactor::size() const {
  return implementation_->size();
}

// The reference is to the implementation's own lock, so it must not outlive the implementation,
// which an owning facade deletes in its destructor.
QEL_Lock &QEL_Reactor::lock() {
  return implementation_->lock();
}

void QEL_Reactor::wakeup_all_threads() {
  implementation_->wakeup_all_threads();
}

// Sets the owner, whereas the overload below, which takes only a pointer, asks for it.
int QEL_Reactor::owner(QEL_thread_t new_owner, QEL_thread_t *old_owner) {
  return implementation_->owner(new_owner, old_owner);
}

int QEL_Reactor::owner(QEL_thread_t *owner) {
  return implementation_->owner(owner);
}

bool QEL_Reactor::restart() {
  return implementation_->restart();
}

bool QEL_Reactor::restart(bool restart) {
  return implementation_->restart(restart);
}

void QEL_Reactor::requeue_position(int position) {
  implementation_->requeue_position(position);
}

int QEL_Reactor::requeue_position() {
  return implementation_->requeue_position();
}

// ops is one of GET_MASK, SET_MASK, ADD_MASK and CLR_MASK. The facade defines these from the
// constants of QEL_Reactor_Impl, so the value needs no translation.
int QEL_Reactor::mask_ops(QEL_Event_Handler *handler, unsigned long mask,
                          int ops) {
  return implementation_->mask_ops(handler, mask, ops);
}

int QEL_Reactor::mask_ops(int handle, unsigned long mask, int ops) {
  return implementation_->mask_ops(handle, mask, ops);
}

int QEL_Reactor::ready_ops(QEL_Event_Handler *handler, unsigned long mask,
                           int ops) {
  return implementation_->ready_ops(handler, mask, ops);
}

int QEL_Reactor::ready_ops(int handle, unsigned long mask, int ops) {
  return implementation_->ready_ops(handle, mask, ops);
}

void QEL_Reactor::dump() const {
  implementation_->dump();
}
