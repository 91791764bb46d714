/*
 * Turns handle, timer and notification events into upcalls on event handlers. One pass of
 * handle_events() takes the token, checks the calling thread, fills dispatch_set_ from the ready
 * sets or from select(), and hands it to dispatch(), which serves timers first, notifications
 * second and handles last. Registration calls edit the handler repository and the wait sets that
 * select_i() copies, and state_changed_ tells a running pass that they changed under it. Much of
 * the public interface takes the token and passes the work to an _i form, while signal
 * registration, notify() and deactivated() do without it. open() must have succeeded before
 * handle_events() will run, and close() clears initialized_, which lets open() run again.
 */
#ifndef QEL_SELECT_REACTOR_T_H
#define QEL_SELECT_REACTOR_T_H

// The select reactor: one thread, the owner, waits with select() for the
// registered handles, runs due timers and queued notifications and calls
// the handlers' upcalls. Every operation is serialised by a recursive token;
// a thread that has to wait for it wakes the owner through the notify pipe,
// and the owner hands the token over after dispatching notifications.

#include <atomic>
#include <cerrno>
#include <new>
#include <sys/select.h>
#include <sys/stat.h>

#include "qel/Countdown_Time_T.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/QEL.h"
#include "qel/Reactor_Token_T.h"
#include "qel/Select_Reactor_Base.h"
#include "qel/Select_Reactor_Notify.h"
#include "qel/Sig_Handler.h"
#include "qel/Signal.h"
#include "qel/Timer_Heap.h"

// The token type must be constructible from the reactor and the queueing choice, offer renew()
// with a requeue position, and work with QEL_Guard and QEL_Lock_Adapter. It has to be recursive:
// open() holds it while the notifier calls register_handler(), and upcalls run with it held and
// may call back into the reactor.
template <class QEL_SELECT_REACTOR_TOKEN>
class QEL_Select_Reactor_T : public QEL_Select_Reactor_Impl {
public:
  // An upcall of the handler for one kind of event.
  typedef int (QEL_Event_Handler::*QEL_EH_PTMF)(int);

  // Null arguments make the reactor create (and own) its signal handler,
  // timer queue and notifier. Opens for DEFAULT_SIZE handles, or for the
  // process's handle limit when that fails; initialized() tells whether
  // either worked. `s_queue` -1 queues threads waiting for the token first
  // in, first out; any other value last in, first out.
  explicit QEL_Select_Reactor_T(QEL_Sig_Handler *sh = nullptr,
                                QEL_Timer_Queue *tq = nullptr,
                                int disable_notify_pipe = 0,
                                QEL_Reactor_Notify *notify = nullptr,
                                bool mask_signals = true, int s_queue = -1);
  // Tries the given size once, with no second attempt at the process's handle limit. A failure is
  // logged, and errno and initialized() tell the creator about it.
  QEL_Select_Reactor_T(size_t size, bool restart = false,
                       QEL_Sig_Handler *sh = nullptr,
                       QEL_Timer_Queue *tq = nullptr,
                       int disable_notify_pipe = 0,
                       QEL_Reactor_Notify *notify = nullptr,
                       bool mask_signals = true, int s_queue = -1);
  // Closes first.
  ~QEL_Select_Reactor_T() override;

  int open(size_t size = DEFAULT_SIZE, bool restart = false,
           QEL_Sig_Handler *sh = nullptr, QEL_Timer_Queue *tq = nullptr,
           int disable_notify_pipe = 0,
           QEL_Reactor_Notify *notify = nullptr) override;
  int current_info(int handle, size_t &size) override;
  int set_sig_handler(QEL_Sig_Handler *signal_handler) override;
  int timer_queue(QEL_Timer_Queue *tq) override;
  QEL_Timer_Queue *timer_queue() const override;
  // Every registered handler gets handle_close(handle, ALL_EVENTS_MASK);
  // what the reactor made goes, a borrowed timer queue is closed.
  int close() override;

  int work_pending(
      const QEL_Time_Value &max_wait_time = QEL_Time_Value::zero) override;
  // Owner only (else EACCES); ESHUTDOWN when deactivated or closed. The
  // number of upcalls, timer and notification dispatches made, plus one
  // when a signal interrupted the wait; 0 when the wait timed out; -1 on
  // error.
  int handle_events(QEL_Time_Value *max_wait_time = nullptr) override;
  int alertable_handle_events(QEL_Time_Value *max_wait_time = nullptr) override;
  int handle_events(QEL_Time_Value &max_wait_time) override;
  int alertable_handle_events(QEL_Time_Value &max_wait_time) override;
  int deactivated() override;
  void deactivate(int do_stop) override;

  int register_handler(QEL_Event_Handler *handler, unsigned long mask) override;
  int register_handler(int handle, QEL_Event_Handler *handler,
                       unsigned long mask) override;
  int register_handler(int event_handle, int io_handle,
                       QEL_Event_Handler *handler, unsigned long mask) override;
  int register_handler(const QEL_Handle_Set &handles,
                       QEL_Event_Handler *handler, unsigned long mask) override;
  int register_handler(int signum, QEL_Event_Handler *new_sh,
                       QEL_Sig_Action *new_disp = nullptr,
                       QEL_Event_Handler **old_sh = nullptr,
                       QEL_Sig_Action *old_disp = nullptr) override;
  int register_handler(const QEL_Sig_Set &sigset, QEL_Event_Handler *new_sh,
                       QEL_Sig_Action *new_disp = nullptr) override;

  int remove_handler(QEL_Event_Handler *handler, unsigned long mask) override;
  int remove_handler(int handle, unsigned long mask) override;
  int remove_handler(const QEL_Handle_Set &handles,
                     unsigned long mask) override;
  int remove_handler(int signum, QEL_Sig_Action *new_disp,
                     QEL_Sig_Action *old_disp = nullptr,
                     int sigkey = -1) override;
  int remove_handler(const QEL_Sig_Set &sigset) override;

  int suspend_handler(QEL_Event_Handler *handler) override;
  int suspend_handler(int handle) override;
  int suspend_handler(const QEL_Handle_Set &handles) override;
  int suspend_handlers() override;
  int resume_handler(QEL_Event_Handler *handler) override;
  int resume_handler(int handle) override;
  int resume_handler(const QEL_Handle_Set &handles) override;
  int resume_handlers() override;
  // No handle is suspended around its upcall here, so a handler has nothing to resume afterwards.
  int resumable_handler() override { return 0; }
  int uses_event_associations() override { return 0; }

  long schedule_timer(
      QEL_Event_Handler *handler, const void *act, const QEL_Time_Value &delay,
      const QEL_Time_Value &interval = QEL_Time_Value::zero) override;
  int reset_timer_interval(long timer_id,
                           const QEL_Time_Value &interval) override;
  int cancel_timer(QEL_Event_Handler *handler,
                   int dont_call_handle_close = 1) override;
  int cancel_timer(long timer_id, const void **act = nullptr,
                   int dont_call_handle_close = 1) override;

  int schedule_wakeup(QEL_Event_Handler *handler, unsigned long mask) override;
  int schedule_wakeup(int handle, unsigned long mask) override;
  int cancel_wakeup(QEL_Event_Handler *handler, unsigned long mask) override;
  int cancel_wakeup(int handle, unsigned long mask) override;

  int notify(QEL_Event_Handler *handler = nullptr,
             unsigned long mask = QEL_Event_Handler::EXCEPT_MASK,
             QEL_Time_Value *timeout = nullptr) override;
  void max_notify_iterations(int iterations) override;
  int max_notify_iterations() override;
  int purge_pending_notifications(
      QEL_Event_Handler *handler,
      unsigned long mask = QEL_Event_Handler::ALL_EVENTS_MASK) override;

  QEL_Event_Handler *find_handler(int handle) override;
  int handler(int handle, unsigned long mask,
              QEL_Event_Handler **handler = nullptr) override;
  int handler(int signum, QEL_Event_Handler **handler = nullptr) override;

  bool initialized() override;
  size_t size() const override { return this->handler_rep_.size(); }
  // The adapter works on token_ itself, so holding this lock keeps other threads out of the
  // methods that take the token.
  QEL_Lock &lock() override { return lock_adapter_; }
  void wakeup_all_threads() override;
  int owner(QEL_thread_t new_owner, QEL_thread_t *old_owner = nullptr) override;
  int owner(QEL_thread_t *owner) override;
  bool restart() override;
  bool restart(bool restart) override;
  void requeue_position(int position) override;
  int requeue_position() override;

  int mask_ops(QEL_Event_Handler *handler, unsigned long mask,
               int ops) override;
  int mask_ops(int handle, unsigned long mask, int ops) override;
  int ready_ops(QEL_Event_Handler *handler, unsigned long mask,
                int ops) override;
  int ready_ops(int handle, unsigned long mask, int ops) override;

  int renew() override;
  int is_suspended_i(int handle) override;

  void dump() const override {}

protected:
  typedef QEL_Guard<QEL_SELECT_REACTOR_TOKEN> Token_Guard;

  // The _i forms run with the token held; the analysis checks every call.
  virtual int register_handler_i(int handle, QEL_Event_Handler *handler,
                                 unsigned long mask) QEL_REQUIRES(token_);
  virtual int register_handler_i(const QEL_Handle_Set &handles,
                                 QEL_Event_Handler *handler, unsigned long mask)
      QEL_REQUIRES(token_);
  virtual int remove_handler_i(int handle, unsigned long mask)
      QEL_REQUIRES(token_);
  virtual int remove_handler_i(const QEL_Handle_Set &handles,
                               unsigned long mask) QEL_REQUIRES(token_);
  virtual int suspend_i(int handle) QEL_REQUIRES(token_);
  virtual int resume_i(int handle) QEL_REQUIRES(token_);
  // The bound handler with one reference added for the caller, or null.
  virtual QEL_Event_Handler *find_handler_i(int handle) QEL_REQUIRES(token_);
  virtual int handler_i(int handle, unsigned long mask,
                        QEL_Event_Handler ** = nullptr) QEL_REQUIRES(token_);
  // Signal handlers have their own lock: no token needed.
  virtual int handler_i(int signum, QEL_Event_Handler ** = nullptr);

  // Moves the ready sets into `handle_set` (unless they are the same); the
  // number of members they had.
  virtual int any_ready(QEL_Select_Reactor_Handle_Set &handle_set)
      QEL_REQUIRES(token_);
  virtual int any_ready_i(QEL_Select_Reactor_Handle_Set &handle_set)
      QEL_REQUIRES(token_);
  // After a failed select(): 1 repeats it, 0 or -1 ends the wait.
  virtual int handle_error() QEL_REQUIRES(token_);
  // Removes every waited-for handle that is no longer open; 1 when one was.
  virtual int check_handles() QEL_REQUIRES(token_);

  // Fills `dispatch_set` from the ready sets or select(); select()'s count.
  virtual int wait_for_multiple_events(QEL_Select_Reactor_Handle_Set &,
                                       QEL_Time_Value *max_wait_time)
      QEL_REQUIRES(token_);
  virtual int dispatch(int nfound, QEL_Select_Reactor_Handle_Set &)
      QEL_REQUIRES(token_);
  virtual int dispatch_timer_handlers(int &number_dispatched)
      QEL_REQUIRES(token_);
  virtual int dispatch_notification_handlers(QEL_Select_Reactor_Handle_Set &,
                                             int &number_of_active_handles,
                                             int &number_dispatched)
      QEL_REQUIRES(token_);
  virtual int dispatch_io_handlers(QEL_Select_Reactor_Handle_Set &,
                                   int &number_of_active_handles,
                                   int &number_dispatched) QEL_REQUIRES(token_);
  virtual int dispatch_io_set(int number_of_active_handles,
                              int &number_dispatched, int mask,
                              QEL_Handle_Set &dispatch_mask,
                              QEL_Handle_Set &ready_mask, QEL_EH_PTMF callback)
      QEL_REQUIRES(token_);
  virtual void notify_handle(int handle, unsigned long mask,
                             QEL_Handle_Set &ready_mask,
                             QEL_Event_Handler *event_handler,
                             QEL_EH_PTMF callback) QEL_REQUIRES(token_);

  // The body of handle_events, with the token held by the owner.
  int handle_events_i(QEL_Time_Value *max_wait_time) QEL_REQUIRES(token_);
  // select() over copies of the wait sets into `sets`, `timeout` null for
  // no limit.
  int select_i(QEL_Select_Reactor_Handle_Set &sets,
               const QEL_Time_Value *timeout,
               QEL_Time_Value *unslept = nullptr);
  // Makes the signal handler, timer queue and notifier that were not
  // given. -1 when one cannot be allocated.
  int make_owned();
  // Deletes what this reactor made (signal handler, timer queue, notifier).
  void release_owned();

  // Declared ahead of lock_adapter_, which is built from it: members are initialised in the order
  // of their declarations.
  QEL_SELECT_REACTOR_TOKEN token_;
  QEL_Lock_Adapter<QEL_SELECT_REACTOR_TOKEN> lock_adapter_;
  // Read without the token by deactivated() and the event loops.
  std::atomic<int> deactivated_;

private:
  // Waits for the token that `guard` could not have at once (the analysis
  // sees the guard take it where it was made).
  static void wait_for_token(Token_Guard &guard) QEL_NO_THREAD_SAFETY_ANALYSIS {
    guard.acquire();
  }
  // The number of the signals 1 to 64 in `sigset` for which `op` failed.
  template <class OP> static int each_signal(const QEL_Sig_Set &sigset, OP op);
  void open_or_log(size_t size, bool restart, QEL_Sig_Handler *sh,
                   QEL_Timer_Queue *tq, int disable_notify_pipe,
                   QEL_Reactor_Notify *notify);
};

// ------------------------------------------------------------- lifecycle

template <class T>
QEL_Select_Reactor_T<T>::QEL_Select_Reactor_T(QEL_Sig_Handler *sh,
                                              QEL_Timer_Queue *tq,
                                              int disable_notify_pipe,
                                              QEL_Reactor_Notify *notify,
                                              bool mask_signals, int s_queue)
    : QEL_Select_Reactor_Impl(mask_signals), token_(this, s_queue),
      lock_adapter_(token_), deactivated_(0) {
  // A virtual call made during construction reaches this class's own open(), not an override in a
  // derived class. An attempt that fails part way gives back what it made through release_owned()
  // or close(), so the second attempt below can start afresh.
  if (open(DEFAULT_SIZE, false, sh, tq, disable_notify_pipe, notify) == 0)
    return;
  // The descriptor limit may not go that high: settle for what it is.
  errno = 0;
  const int limit = QEL::max_handles();
  // A limit of zero or less is passed on as size 0; cast directly, -1 would become an enormous
  // size.
  open_or_log(limit > 0 ? static_cast<size_t>(limit) : 0, false, sh, tq,
              disable_notify_pipe, notify);
}

template <class T>
QEL_Select_Reactor_T<T>::QEL_Select_Reactor_T(size_t size, bool restart,
                                              QEL_Sig_Handler *sh,
                                              QEL_Timer_Queue *tq,
                                              int disable_notify_pipe,
                                              QEL_Reactor_Notify *notify,
                                              bool mask_signals, int s_queue)
    : QEL_Select_Reactor_Impl(mask_signals), token_(this, s_queue),
      lock_adapter_(token_), deactivated_(0) {
  open_or_log(size, restart, sh, tq, disable_notify_pipe, notify);
}

template <class T>
void QEL_Select_Reactor_T<T>::open_or_log(size_t size, bool restart,
                                          QEL_Sig_Handler *sh,
                                          QEL_Timer_Queue *tq,
                                          int disable_notify_pipe,
                                          QEL_Reactor_Notify *notify) {
  if (open(size, restart, sh, tq, disable_notify_pipe, notify) == 0)
    return;
  // The creator reads the reason from errno.
  const QEL_Errno_Guard keep_reason;
  QELIB_LOG(LM_ERROR, "%p\n",
            "QEL_Select_Reactor_T::open failed inside "
            "QEL_Select_Reactor_T::CTOR");
}

template <class T> QEL_Select_Reactor_T<T>::~QEL_Select_Reactor_T() {
  // Runs this class's close() even for a derived object, whose own part is already destroyed by
  // now. A derived class with an overriding close() has to call it from its own destructor.
  close();
}

// Records the arguments, makes the parts that were not given, then opens the handler repository
// and the notifier in that order. Opening a reactor that is already open returns -1 and changes
// nothing. A non-null sh, tq or notify stays the caller's to delete. deactivated_ is not touched,
// so a reactor deactivated earlier stays so until deactivate(0).
template <class T>
int QEL_Select_Reactor_T<T>::open(size_t size, bool restart,
                                  QEL_Sig_Handler *sh, QEL_Timer_Queue *tq,
                                  int disable_notify_pipe,
                                  QEL_Reactor_Notify *notify) {
  Token_Guard guard(token_);
  if (!guard.locked() || this->initialized_)
    return -1;

  // The opening thread becomes the owner, the one thread that handle_events() accepts. If another
  // thread is to run the loop, owner() has to name it first.
  this->owner_ = QEL_OS::thr_self();
  this->restart_ = restart;
  this->signal_handler_ = sh;
  this->timer_queue_ = tq;
  this->notify_handler_ = notify;

  if (make_owned() == -1) {
    // Nothing made by this call may outlive it: a second open would make
    // fresh ones and lose these.
    release_owned();
    errno = ENOMEM;
    return -1;
  }

  // The repository must be open before the notifier. Unless notifications are disabled,
  // QEL_Select_Reactor_Notify::open() registers the read end of its pipe through
  // register_handler(), which binds it in this repository and takes the token a second time on
  // this thread.
  if (this->handler_rep_.open(size) == -1) {
    // close() may change errno while it undoes the earlier steps; the guard brings back the reason
    // for the failure. Note that close() also closes a timer queue lent by the caller.
    const QEL_Errno_Guard keep_reason;
    close();
    return -1;
  }
  if (this->notify_handler_->open(this, nullptr, disable_notify_pipe) == -1) {
    QELIB_LOG(LM_ERROR, "%p\n", "notification pipe open failed");
    const QEL_Errno_Guard keep_reason;
    close();
    return -1;
  }
  // Set last, so that a failure above leaves the reactor unopened and open() can be tried again.
  this->initialized_ = true;
  return 0;
}

// Each delete_ flag goes up right after its allocation, so a failure part way leaves an exact
// record for release_owned(). If the signal handler and the timer heap were made and the notifier
// was not, two flags are set and just those two objects are deleted. Parts lent by the caller
// carry no flag.
template <class T> int QEL_Select_Reactor_T<T>::make_owned() {
  if (this->signal_handler_ == nullptr) {
    // The nothrow form yields null when memory runs out, which open() turns into -1 with ENOMEM
    // instead of letting an exception out.
    this->signal_handler_ = new (std::nothrow) QEL_Sig_Handler;
    if (this->signal_handler_ == nullptr)
      return -1;
    this->delete_signal_handler_ = true;
  }
  if (this->timer_queue_ == nullptr) {
    this->timer_queue_ = new (std::nothrow) QEL_Timer_Heap;
    if (this->timer_queue_ == nullptr)
      return -1;
    this->delete_timer_queue_ = true;
  }
  if (this->notify_handler_ == nullptr) {
    this->notify_handler_ = new (std::nothrow) QEL_Select_Reactor_Notify;
    if (this->notify_handler_ == nullptr)
      return -1;
    this->delete_notify_handler_ = true;
  }
  return 0;
}

// Touches only the parts whose flag is set, and clears pointer and flag together, so that neither
// a second run nor a later close() deletes them again.
template <class T> void QEL_Select_Reactor_T<T>::release_owned() {
  if (this->delete_signal_handler_) {
    delete this->signal_handler_;
    this->signal_handler_ = nullptr;
    this->delete_signal_handler_ = false;
  }
  if (this->delete_timer_queue_) {
    delete this->timer_queue_;
    this->timer_queue_ = nullptr;
    this->delete_timer_queue_ = false;
  }
  if (this->delete_notify_handler_) {
    delete this->notify_handler_;
    this->notify_handler_ = nullptr;
    this->delete_notify_handler_ = false;
  }
}

// Closing the repository makes handle_close() upcalls, and the order here is chosen around them:
// the timer queue and the notifier are still in place at that point, so a handler can cancel its
// timers from the upcall. A signal handler made by the reactor is gone by then, and signal
// registration from such an upcall fails with ESHUTDOWN.
template <class T> int QEL_Select_Reactor_T<T>::close() {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;

  if (this->delete_signal_handler_) {
    delete this->signal_handler_;
    this->signal_handler_ = nullptr;
    this->delete_signal_handler_ = false;
  }
  // A QEL_Select_Reactor_Notify is itself registered here as the handler of its pipe, so the
  // repository has to let go of it before it is deleted further down.
  this->handler_rep_.close();
  if (this->delete_timer_queue_) {
    delete this->timer_queue_;
    this->delete_timer_queue_ = false;
  } else if (this->timer_queue_ != nullptr) {
    this->timer_queue_->close();
  }
  // The queue is unhooked whether it was owned or lent. From here on schedule_timer() fails with
  // ESHUTDOWN and cancel_timer() reports 0.
  this->timer_queue_ = nullptr;
  QEL_Reactor_Notify *const notifier = this->notify_handler_;
  if (this->delete_notify_handler_) {
    // Unhooked first: notify() reads the pointer without the token.
    this->notify_handler_ = nullptr;
    this->delete_notify_handler_ = false;
    notifier->close();
    delete notifier;
  } else if (notifier != nullptr) {
    notifier->close();
  }
  this->initialized_ = false;
  return 0;
}

// Not supported by this reactor: the result is -1 and the size argument is left as it was.
template <class T> int QEL_Select_Reactor_T<T>::current_info(int, size_t &) {
  return -1;
}

// The new signal handler is borrowed: the reactor will not delete it, and it must live for as long
// as the reactor may use it. The old one is deleted only if the reactor made it. After a null
// argument, signal registration and removal fail with ESHUTDOWN.
template <class T>
int QEL_Select_Reactor_T<T>::set_sig_handler(QEL_Sig_Handler *signal_handler) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  if (this->delete_signal_handler_)
    delete this->signal_handler_;
  this->signal_handler_ = signal_handler;
  this->delete_signal_handler_ = false;
  return 0;
}

// An old queue made by the reactor is deleted, a lent one is only closed, and in both cases its
// timers are not carried over to the new queue. The new queue is borrowed, so its creator deletes
// it, and it must outlive its use here.
template <class T>
int QEL_Select_Reactor_T<T>::timer_queue(QEL_Timer_Queue *tq) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  if (this->delete_timer_queue_)
    delete this->timer_queue_;
  else if (this->timer_queue_ != nullptr)
    this->timer_queue_->close();
  this->timer_queue_ = tq;
  this->delete_timer_queue_ = false;
  return 0;
}

// Read without the token, and no ownership passes. The pointer is good only until close() or
// timer_queue(tq) lets go of the queue.
template <class T>
QEL_Timer_Queue *QEL_Select_Reactor_T<T>::timer_queue() const {
  return this->timer_queue_;
}

template <class T> bool QEL_Select_Reactor_T<T>::initialized() {
  Token_Guard guard(token_);
  return guard.locked() && this->initialized_;
}

// --------------------------------------------------------- the event loop

template <class T>
int QEL_Select_Reactor_T<T>::handle_events(QEL_Time_Value *max_wait_time) {
  // The clock is read here and when the pass ends, not in between.
  QEL_Countdown_Time countdown(max_wait_time);
  // With false the guard only tries the token. The usual case, an owner that finds it free, then
  // needs no second reading of the clock; otherwise wait_for_token() blocks until the token comes.
  Token_Guard guard(token_, false);
  if (!guard.locked()) {
    wait_for_token(guard);
    if (!guard.locked())
      return -1;
    // The time spent waiting for the token counts.
    countdown.update();
  }
  // Tested with the token held, because owner() changes owner_ under the token.
  if (QEL_OS::thr_equal(QEL_OS::thr_self(), this->owner_) == 0) {
    errno = EACCES;
    return -1;
  }
  // A closed reactor has nothing left to wait for: an event loop must not
  // spin on it.
  if (deactivated_.load() != 0 || !this->initialized_) {
    errno = ESHUTDOWN;
    return -1;
  }
  return handle_events_i(max_wait_time);
}

template <class T>
int QEL_Select_Reactor_T<T>::handle_events_i(QEL_Time_Value *max_wait_time) {
  // Filled afresh by the wait, whichever way it goes.
  const int nfound =
      wait_for_multiple_events(this->dispatch_set_, max_wait_time);
  // A result of -1 goes through dispatch() as well, since that is where a wait cut short by a
  // signal is told from a real failure.
  return dispatch(nfound, this->dispatch_set_);
}

// There is no separate alertable wait: this is handle_events() under another name.
template <class T>
int QEL_Select_Reactor_T<T>::alertable_handle_events(
    QEL_Time_Value *max_wait_time) {
  return handle_events(max_wait_time);
}

// The reference form is always limited in time. Only the pointer form can wait without a limit,
// when it is given null.
template <class T>
int QEL_Select_Reactor_T<T>::handle_events(QEL_Time_Value &max_wait_time) {
  return handle_events(&max_wait_time);
}

template <class T>
int QEL_Select_Reactor_T<T>::alertable_handle_events(
    QEL_Time_Value &max_wait_time) {
  return handle_events(&max_wait_time);
}

// select() overwrites the sets it is given, so the registrations in wait_set_ are copied anew for
// each call. The result counts bits, not handles: one handle ready for both reading and writing
// adds 2. A caller that goes on to use the sets has to sync() or reset() them, because select()
// changes the bits behind the back of their member counts.
template <class T>
int QEL_Select_Reactor_T<T>::select_i(QEL_Select_Reactor_Handle_Set &sets,
                                      const QEL_Time_Value *timeout,
                                      QEL_Time_Value *unslept) {
  typedef QEL_Select_Reactor_Handle_Set Sets;
  // Usually only the read set has members: an empty set goes to select()
  // as a null pointer, so one already empty is left as it is rather than
  // cleared in full.
  for (int op = 0; op < Sets::OPERATIONS; ++op) {
    if (this->wait_set_[op].num_set() != 0)
      sets[op] = this->wait_set_[op];
    else if (sets[op].num_set() != 0)
      sets[op].reset();
  }
  // select() may write to its time-out, so it works on a copy. The caller's *timeout stays whole,
  // and wait_for_multiple_events() needs it that way to work out the time slept.
  timeval tv;
  if (timeout != nullptr)
    tv = *timeout;
  const int nfound = ::select(
      this->handler_rep_.max_handlep1(), sets[Sets::READ], sets[Sets::WRITE],
      sets[Sets::EXCEPTION], timeout != nullptr ? &tv : nullptr);
  // Linux's select() leaves in its time-out what it did not sleep.
  if (unslept != nullptr && timeout != nullptr)
    unslept->set(tv);
  return nfound;
}

template <class T>
int QEL_Select_Reactor_T<T>::wait_for_multiple_events(
    QEL_Select_Reactor_Handle_Set &dispatch_set,
    QEL_Time_Value *max_wait_time) {
  // Handles marked ready by an upcall or through ready_ops() are served first. While there are
  // any, select() is skipped altogether, and neither the time limit nor newly ready handles are
  // looked at until the next pass.
  int nfound = any_ready(dispatch_set);
  if (nfound == 0) {
    // A repeated select() (after a signal or a removed bad handle) may
    // only wait for what is left of the caller's time; what select() did
    // not sleep tells it without reading the clock.
    QEL_Time_Value left;
    // Null means waiting without a limit, so limit is null exactly when max_wait_time is.
    // Otherwise it points at left, which lets calculate_timeout() see the reduced value in later
    // rounds.
    QEL_Time_Value *const limit = max_wait_time != nullptr ? &left : nullptr;
    if (limit != nullptr)
      left = *max_wait_time;
    for (;;) {
      // The time-out is worked out by the timer queue. Without a queue the wait ends at once with
      // 0 instead of blocking in select().
      if (this->timer_queue_ == nullptr)
        return 0;
      QEL_Time_Value buffer;
      const QEL_Time_Value *const timeout =
          this->timer_queue_->calculate_timeout(limit, &buffer);
      QEL_Time_Value unslept;
      nfound = select_i(dispatch_set, timeout, &unslept);
      if (nfound != -1 || handle_error() <= 0)
        break;
      if (limit != nullptr) {
        // Say 5 s are allowed and a timer is due in 2 s, so select() gets 2 s. Cut short after 0.5
        // s, it leaves 1.5 s unslept; slept is 0.5 s and left falls to 4.5 s. Subtracting from
        // left instead of *timeout would count 3.5 s as slept. The dereference relies on
        // calculate_timeout() returning non-null whenever limit is non-null.
        const QEL_Time_Value slept = *timeout - unslept;
        left = slept < left ? left - slept : QEL_Time_Value::zero;
      }
    }
  }

  const int width = this->handler_rep_.max_handlep1();
  if (nfound > 0) {
    // select() wrote the bits directly, and dispatch_io_handlers() skips a set whose num_set() is
    // 0, so the counts have to be worked out again before the sets are used.
    dispatch_set.sync(width);
  } else if (nfound == -1) {
    const QEL_Errno_Guard keep_reason;
    // After a failed select() the sets do not say which handles are ready. They are emptied so
    // that no leftover bit can pass for a ready handle.
    dispatch_set.reset();
  } else {
    // select() left the bits cleared but the counts stale.
    dispatch_set.reset();
  }
  return nfound;
}

// Reads errno as select() left it, so nothing that changes errno may come between the two. An
// interruption repeats the wait only with restart_ set; otherwise the wait ends with -1 and
// dispatch() looks for a pending signal. A bad descriptor repeats it only when check_handles()
// removed one, since the same sets would just fail again.
template <class T> int QEL_Select_Reactor_T<T>::handle_error() {
  if (errno == EINTR)
    return this->restart_ ? 1 : 0;
  if (errno == EBADF)
    return check_handles();
  return -1;
}

template <class T> int QEL_Select_Reactor_T<T>::check_handles() {
  // The wait sets are merged first for two reasons. A handle that waits for several kinds of event
  // is tested only once, and the removals below change the wait sets, which should not happen
  // under an iterator that is walking them.
  QEL_Handle_Set check;
  for (const QEL_Handle_Set &waited : this->wait_set_) {
    QEL_Handle_Set_Iterator it(waited);
    for (int handle = it(); handle != -1; handle = it())
      check.set_bit(handle);
  }
  const QEL_Errno_Guard keep_errno;
  int removed = 0;
  QEL_Handle_Set_Iterator it(check);
  for (int handle = it(); handle != -1; handle = it()) {
    struct stat st;
    // fstat() fails on a descriptor that is not open and does nothing to one that is. The handle
    // is removed for all events, because a closed descriptor can serve no kind of event.
    if (::fstat(handle, &st) == -1) {
      remove_handler_i(handle, QEL_Event_Handler::ALL_EVENTS_MASK);
      removed = 1;
    }
  }
  return removed;
}

template <class T>
int QEL_Select_Reactor_T<T>::any_ready(
    QEL_Select_Reactor_Handle_Set &handle_set) {
  // Nothing is ready on almost every round: spare the signal mask calls.
  if (this->ready_set_.num_set() == 0)
    return 0;
  // With mask_signals_ set, signals are held off while the ready bits move from one set to the
  // other.
  QEL_Sig_Guard sb(this->mask_signals_ ? 1 : 0);
  return any_ready_i(handle_set);
}

// Moving the bits empties ready_set_, so a mark is good for one dispatch and the handler has to
// return a value above 0 again to renew it. Passing ready_set_ itself only counts the members and
// clears nothing. When the result is 0, handle_set is left as it was, so its contents must not be
// taken for ready handles.
template <class T>
int QEL_Select_Reactor_T<T>::any_ready_i(
    QEL_Select_Reactor_Handle_Set &handle_set) {
  const int number_ready = this->ready_set_.num_set();
  if (number_ready > 0 && &handle_set != &this->ready_set_) {
    handle_set = this->ready_set_;
    this->ready_set_.reset();
  }
  return number_ready;
}

// Goes round while ready handles remain, and adds up what was done. Two expired timers and three
// handle upcalls give 5; an interrupted wait with nothing marked ready gives 1, for the signal
// alone. A step that returns -1 ends the loop, but the caller still gets the sum so far; only a
// failed wait without a signal gives -1.
template <class T>
int QEL_Select_Reactor_T<T>::dispatch(
    int active_handle_count, QEL_Select_Reactor_Handle_Set &dispatch_set) {
  int io_handlers_dispatched = 0;
  int other_handlers_dispatched = 0;
  int signal_occurred = 0;
  do {
    const int initial_handle_count = active_handle_count;
    // Cleared for each round, so that the test at the end sees changes made in this round only.
    this->state_changed_ = false;
    if (active_handle_count == -1) {
      // With no signal pending, the failed wait is a real error and goes to the caller with errno
      // as the wait left it. Otherwise the flag is cleared, or the next failed wait would be put
      // down to this same signal.
      if (QEL_Sig_Handler::sig_pending() == 0)
        return -1;
      QEL_Sig_Handler::sig_pending(0);
      // The interrupted select() found nothing usable, so only handles already marked ready can be
      // served. With none marked the count becomes 0 and the loop ends.
      active_handle_count = any_ready(dispatch_set);
      signal_occurred = 1;
    } else if (dispatch_timer_handlers(other_handlers_dispatched) == -1) {
      break;
    } else if (active_handle_count == 0) {
      // Comes after the timers in the chain, so a wait that merely timed out still runs the timers
      // that are due.
      break;
    } else if (dispatch_notification_handlers(dispatch_set, active_handle_count,
                                              other_handlers_dispatched) ==
               -1) {
      break;
    } else if (dispatch_io_handlers(dispatch_set, active_handle_count,
                                    io_handlers_dispatched) == -1) {
      break;
    }
    // An unchanged count means that this round dispatched no handle, and keeping it would make the
    // loop run for ever; a handle still counted after an upcall cleared its bit is such a case.
    // After a change of registrations the old count may not fit the sets either. In both cases the
    // count is taken again from the ready marks.
    if (initial_handle_count == active_handle_count || this->state_changed_)
      active_handle_count = any_ready(dispatch_set);
  } while (active_handle_count > 0);
  return io_handlers_dispatched + other_handlers_dispatched + signal_occurred;
}

template <class T>
int QEL_Select_Reactor_T<T>::dispatch_timer_handlers(int &number_dispatched) {
  // The token is recursive, so an upcall made earlier in the same pass may have closed the reactor
  // and taken the queue away.
  if (this->timer_queue_ == nullptr)
    return 0;
  // A result of 0 or less adds nothing, and this method itself always returns 0. The branch for -1
  // in dispatch() matters only to an overriding version.
  const int expired = this->timer_queue_->expire();
  if (expired > 0)
    number_dispatched += expired;
  return 0;
}

template <class T>
int QEL_Select_Reactor_T<T>::dispatch_notification_handlers(
    QEL_Select_Reactor_Handle_Set &dispatch_set, int &number_of_active_handles,
    int &number_dispatched) {
  if (this->notify_handler_ == nullptr)
    return 0;
  // QEL_Select_Reactor_Notify clears its own bit from the read set, so dispatch_io_set() does not
  // call it a second time for the same wake-up. Its upcalls run inside this call, and it may renew
  // the token before it returns, which lets other threads change the registrations in the middle
  // of the pass.
  const int n = this->notify_handler_->dispatch_notifications(
      number_of_active_handles,
      dispatch_set[QEL_Select_Reactor_Handle_Set::READ]);
  if (n == -1)
    return -1;
  number_dispatched += n;
  number_of_active_handles -= n;
  return 0;
}

// Sets::operations pairs each set with its event mask and its upcall, and the sets are served in
// that order. dispatched runs on from one set to the next, because the active count covers them
// together. With 3 active, two in the first set and one in the next, it goes to 2 and then to 3,
// and the active count ends at 0.
template <class T>
int QEL_Select_Reactor_T<T>::dispatch_io_handlers(
    QEL_Select_Reactor_Handle_Set &dispatch_set, int &number_of_active_handles,
    int &number_dispatched) {
  typedef QEL_Select_Reactor_Handle_Set Sets;
  int dispatched = 0;
  for (int op = 0; op < Sets::OPERATIONS; ++op) {
    const Sets::Operation_Info &info = Sets::operations[op];
    if (dispatch_set[op].num_set() == 0)
      continue;
    if (dispatch_io_set(number_of_active_handles, dispatched,
                        static_cast<int>(info.event), dispatch_set[op],
                        this->ready_set_[op], info.upcall) == -1) {
      number_of_active_handles -= dispatched;
      return -1;
    }
  }
  number_of_active_handles -= dispatched;
  number_dispatched += dispatched;
  return 0;
}

template <class T>
int QEL_Select_Reactor_T<T>::dispatch_io_set(int number_of_active_handles,
                                             int &number_dispatched, int mask,
                                             QEL_Handle_Set &dispatch_mask,
                                             QEL_Handle_Set &ready_mask,
                                             QEL_EH_PTMF callback) {
  QEL_Handle_Set_Iterator handle_iter(dispatch_mask);
  int handle;
  // The count is tested first, so the walk stops at the last ready handle without searching the
  // rest of the set.
  while (number_dispatched < number_of_active_handles &&
         (handle = handle_iter()) != -1) {
    // Counted even when no handler is bound any more: the bit was part of the active count either
    // way, and notify_handle() simply skips a null handler.
    ++number_dispatched;
    notify_handle(handle, static_cast<unsigned long>(mask), ready_mask,
                  this->handler_rep_.find(handle), callback);
    // Done with; the walk starts afresh only when the upcall changed the
    // registrations.
    dispatch_mask.clr_bit(handle);
    if (this->state_changed_) {
      // Starting over does not repeat an upcall, because the handles already served have had their
      // bits cleared.
      handle_iter.reset_state();
      this->state_changed_ = false;
    }
  }
  return 0;
}

// Makes one upcall and acts on its result. Below 0 removes the registration for this event only, 0
// changes nothing, and above 0 marks the handle ready, so that it is called again without select()
// having to report it. A handler that took only part of its input can return 1 for that. The
// handler may be null when an earlier upcall of the pass unbound the handle.
template <class T>
void QEL_Select_Reactor_T<T>::notify_handle(int handle, unsigned long mask,
                                            QEL_Handle_Set &ready_mask,
                                            QEL_Event_Handler *event_handler,
                                            QEL_EH_PTMF callback) {
  if (event_handler == nullptr)
    return;
  // Read before the upcall, because a handler without reference counting may delete itself there.
  // Afterwards still_bound compares only the pointer and does not look into the object.
  const bool counting = event_handler->reference_counting_policy().value() ==
                        QEL_Event_Handler::Reference_Counting_Policy::ENABLED;
  // This reference keeps a counted handler alive until the end of the method, even if the upcall
  // or remove_handler_i() unbinds it. It is paired with the remove_reference() below.
  if (counting)
    event_handler->add_reference();
  const int status = (event_handler->*callback)(handle);
  // The upcall may have removed its registration, and the handle may even
  // be bound to another handler now: its result then concerns nothing.
  const bool still_bound = this->handler_rep_.find(handle) == event_handler;
  if (status < 0 && still_bound)
    remove_handler_i(handle, mask);
  else if (status > 0 && still_bound)
    ready_mask.set_bit(handle);
  if (counting)
    event_handler->remove_reference();
}

// Looks for work without dispatching any, so a thread other than the owner may call it. It returns
// the count from select(), 1 when a timer falls due before the limit, 0 for nothing or a
// deactivated reactor, and -1 on error. The token is held during the wait.
template <class T>
int QEL_Select_Reactor_T<T>::work_pending(const QEL_Time_Value &max_wait_time) {
  // The argument is const, so the countdown runs on a copy. Of 100 ms allowed, 30 ms spent waiting
  // for the token leave 70 ms for select().
  QEL_Time_Value mwt(max_wait_time);
  QEL_Countdown_Time countdown(&mwt);
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  if (deactivated_.load() != 0)
    return 0;
  countdown.update();

  // Without a timer queue (closed) there are no timers to wait for.
  QEL_Time_Value buffer;
  const QEL_Time_Value *timeout = &mwt;
  if (this->timer_queue_ != nullptr)
    timeout = this->timer_queue_->calculate_timeout(&mwt, &buffer);
  // A time-out that differs from mwt came from a timer. With 5 s allowed and a timer due in 2 s,
  // select() is given 2 s; when it then returns 0, the timer is due and the result is 1.
  const bool timers_pending = timeout != nullptr && *timeout != mwt;

  // Local sets, because dispatch_set_ may belong to a pass that is still running when an upcall
  // asks for pending work.
  QEL_Select_Reactor_Handle_Set sets;
  const int nfound = select_i(sets, timeout);
  return nfound == 0 && timers_pending ? 1 : nfound;
}

template <class T> int QEL_Select_Reactor_T<T>::deactivated() {
  return deactivated_.load();
}

// A non-zero value makes handle_events() fail with ESHUTDOWN, and 0 lets it run again. The flag is
// stored before the wake-up is sent, so an owner roused by it finds the flag set at its next call.
// The token is given up before the notification is made.
template <class T> void QEL_Select_Reactor_T<T>::deactivate(int do_stop) {
  {
    Token_Guard guard(token_);
    deactivated_.store(do_stop);
  }
  wakeup_all_threads();
}

// The notifier calls this after dispatching, to let threads that wait for the token have it.
// requeue_position_ says where the owner queues up again. A non-zero suppress_notify_renew_ turns
// the call into one that does nothing and returns 0.
template <class T> int QEL_Select_Reactor_T<T>::renew() {
  if (this->suppress_notify_renew_ != 0)
    return 0;
  return token_.renew(this->requeue_position_);
}

// ------------------------------------------------------------ registration

template <class T>
int QEL_Select_Reactor_T<T>::register_handler(QEL_Event_Handler *handler,
                                              unsigned long mask) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return register_handler_i(handler->get_handle(), handler, mask);
}

template <class T>
int QEL_Select_Reactor_T<T>::register_handler(int handle,
                                              QEL_Event_Handler *handler,
                                              unsigned long mask) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return register_handler_i(handle, handler, mask);
}

// An event handle separate from the I/O handle is not supported, whatever the arguments.
template <class T>
int QEL_Select_Reactor_T<T>::register_handler(int, int, QEL_Event_Handler *,
                                              unsigned long) {
  errno = EOPNOTSUPP;
  return -1;
}

template <class T>
int QEL_Select_Reactor_T<T>::register_handler(const QEL_Handle_Set &handles,
                                              QEL_Event_Handler *handler,
                                              unsigned long mask) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return register_handler_i(handles, handler, mask);
}

// Goes straight to the signal handler, which has its own lock. The token is not needed, so an
// owner asleep in select() is not disturbed.
template <class T>
int QEL_Select_Reactor_T<T>::register_handler(int signum,
                                              QEL_Event_Handler *new_sh,
                                              QEL_Sig_Action *new_disp,
                                              QEL_Event_Handler **old_sh,
                                              QEL_Sig_Action *old_disp) {
  if (this->signal_handler_ == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  return this->signal_handler_->register_handler(signum, new_sh, new_disp,
                                                 old_sh, old_disp);
}

// Tries all the members of the set instead of stopping at the first failure. With signals 1 and 15
// in the set and a failure for 1, op still runs for 15 and the result is 1. The callers turn any
// failure into -1, and whatever worked for the other signals stays done.
template <class T>
template <class OP>
int QEL_Select_Reactor_T<T>::each_signal(const QEL_Sig_Set &sigset, OP op) {
  int failed = 0;
  for (int s = 1; s <= 64; ++s)
    if (sigset.is_member(s) == 1 && op(s) == -1)
      ++failed;
  return failed;
}

template <class T>
int QEL_Select_Reactor_T<T>::register_handler(const QEL_Sig_Set &sigset,
                                              QEL_Event_Handler *new_sh,
                                              QEL_Sig_Action *new_disp) {
  QEL_Sig_Handler *const sh = this->signal_handler_;
  if (sh == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  const int failed = each_signal(sigset, [&](int s) {
    return sh->register_handler(s, new_sh, new_disp, nullptr, nullptr);
  });
  return failed > 0 ? -1 : 0;
}

template <class T>
int QEL_Select_Reactor_T<T>::register_handler_i(int handle,
                                                QEL_Event_Handler *handler,
                                                unsigned long mask) {
  return this->handler_rep_.bind(handle, handler, mask);
}

// Stops at the first failure and leaves the earlier handles bound. With handles 4, 7 and 9 and a
// failure at 7, handle 4 stays bound and 9 is not tried.
template <class T>
int QEL_Select_Reactor_T<T>::register_handler_i(const QEL_Handle_Set &handles,
                                                QEL_Event_Handler *handler,
                                                unsigned long mask) {
  QEL_Handle_Set_Iterator it(handles);
  for (int handle = it(); handle != -1; handle = it())
    if (register_handler_i(handle, handler, mask) == -1)
      return -1;
  return 0;
}

template <class T>
int QEL_Select_Reactor_T<T>::remove_handler(QEL_Event_Handler *handler,
                                            unsigned long mask) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return remove_handler_i(handler->get_handle(), mask);
}

template <class T>
int QEL_Select_Reactor_T<T>::remove_handler(int handle, unsigned long mask) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return remove_handler_i(handle, mask);
}

template <class T>
int QEL_Select_Reactor_T<T>::remove_handler(const QEL_Handle_Set &handles,
                                            unsigned long mask) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return remove_handler_i(handles, mask);
}

template <class T>
int QEL_Select_Reactor_T<T>::remove_handler(int signum,
                                            QEL_Sig_Action *new_disp,
                                            QEL_Sig_Action *old_disp,
                                            int sigkey) {
  if (this->signal_handler_ == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  return this->signal_handler_->remove_handler(signum, new_disp, old_disp,
                                               sigkey);
}

template <class T>
int QEL_Select_Reactor_T<T>::remove_handler(const QEL_Sig_Set &sigset) {
  QEL_Sig_Handler *const sh = this->signal_handler_;
  if (sh == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  const int failed = each_signal(sigset, [&](int s) {
    return sh->remove_handler(s, nullptr, nullptr, -1);
  });
  return failed > 0 ? -1 : 0;
}

// The range is tested first, so a handle the repository cannot hold gives EINVAL. notify_handle()
// and check_handles() come through here as well as the public calls, so an override sees those
// removals too.
template <class T>
int QEL_Select_Reactor_T<T>::remove_handler_i(int handle, unsigned long mask) {
  if (!this->handler_rep_.handle_in_range(handle)) {
    errno = EINVAL;
    return -1;
  }
  return this->handler_rep_.unbind(handle, mask);
}

// Stops at the first failure; handles removed before it stay removed.
template <class T>
int QEL_Select_Reactor_T<T>::remove_handler_i(const QEL_Handle_Set &handles,
                                              unsigned long mask) {
  QEL_Handle_Set_Iterator it(handles);
  for (int handle = it(); handle != -1; handle = it())
    if (remove_handler_i(handle, mask) == -1)
      return -1;
  return 0;
}

// -------------------------------------------------- suspension, resumption

template <class T>
int QEL_Select_Reactor_T<T>::suspend_handler(QEL_Event_Handler *handler) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return suspend_handler(handler->get_handle());
}

template <class T> int QEL_Select_Reactor_T<T>::suspend_handler(int handle) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return suspend_i(handle);
}

template <class T>
int QEL_Select_Reactor_T<T>::suspend_handler(const QEL_Handle_Set &handles) {
  // One hold of the token covers the whole set, so no upcall is dispatched between two of its
  // handles.
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  QEL_Handle_Set_Iterator it(handles);
  for (int handle = it(); handle != -1; handle = it())
    if (suspend_i(handle) == -1)
      return -1;
  return 0;
}

template <class T> int QEL_Select_Reactor_T<T>::suspend_handlers() {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  QEL_Select_Reactor_Handler_Repository_Iterator it(&this->handler_rep_);
  QEL_Event_Handler *eh = nullptr;
  // The result of suspend_i() is passed over, so that one handler that cannot be suspended does
  // not keep the rest from it. resume_handlers() does the same.
  for (; it.next(eh) != 0; it.advance())
    suspend_i(eh->get_handle());
  return 0;
}

template <class T>
int QEL_Select_Reactor_T<T>::resume_handler(QEL_Event_Handler *handler) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return resume_handler(handler->get_handle());
}

template <class T> int QEL_Select_Reactor_T<T>::resume_handler(int handle) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return resume_i(handle);
}

template <class T>
int QEL_Select_Reactor_T<T>::resume_handler(const QEL_Handle_Set &handles) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  QEL_Handle_Set_Iterator it(handles);
  for (int handle = it(); handle != -1; handle = it())
    if (resume_i(handle) == -1)
      return -1;
  return 0;
}

template <class T> int QEL_Select_Reactor_T<T>::resume_handlers() {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  QEL_Select_Reactor_Handler_Repository_Iterator it(&this->handler_rep_);
  QEL_Event_Handler *eh = nullptr;
  for (; it.next(eh) != 0; it.advance())
    resume_i(eh->get_handle());
  return 0;
}

// Only a bound handle can be suspended; any other gives EINVAL. The handler stays in the
// repository, so resume_i() can find it again.
template <class T> int QEL_Select_Reactor_T<T>::suspend_i(int handle) {
  if (this->handler_rep_.find(handle) == nullptr) {
    errno = EINVAL;
    return -1;
  }
  this->suspend_registration(handle);
  // The handle may already have been found ready in the running pass. Without this, an upcall that
  // suspends another handle could still see that handle dispatched in the same walk.
  this->clear_dispatch_mask(handle, QEL_Event_Handler::RWE_MASK);
  return 0;
}

template <class T> int QEL_Select_Reactor_T<T>::resume_i(int handle) {
  if (this->handler_rep_.find(handle) == nullptr) {
    errno = EINVAL;
    return -1;
  }
  this->resume_registration(handle);
  return 0;
}

// Takes no token itself. A handle with no handler bound counts as not suspended.
template <class T> int QEL_Select_Reactor_T<T>::is_suspended_i(int handle) {
  if (this->handler_rep_.find(handle) == nullptr)
    return 0;
  return this->suspended_.is_set(handle);
}

// ----------------------------------------------------------------- timers

template <class T>
long QEL_Select_Reactor_T<T>::schedule_timer(QEL_Event_Handler *handler,
                                             const void *act,
                                             const QEL_Time_Value &delay,
                                             const QEL_Time_Value &interval) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  if (this->timer_queue_ == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  // The caller gives a delay but the queue is given a point in time, so the delay is added to the
  // queue's own clock: at 100 s, a delay of 2 s falls due at 102 s. Another clock here would shift
  // the timers against the queue's idea of now.
  return this->timer_queue_->schedule(
      handler, act, this->timer_queue_->gettimeofday() + delay, interval);
}

template <class T>
int QEL_Select_Reactor_T<T>::reset_timer_interval(
    long timer_id, const QEL_Time_Value &interval) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  if (this->timer_queue_ == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  return this->timer_queue_->reset_interval(timer_id, interval);
}

template <class T>
int QEL_Select_Reactor_T<T>::cancel_timer(QEL_Event_Handler *handler,
                                          int dont_call_handle_close) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  // Without a queue there are no timers, so cancelling reports 0 instead of an error, unlike
  // schedule_timer() and reset_timer_interval().
  if (this->timer_queue_ == nullptr)
    return 0;
  return this->timer_queue_->cancel(handler, dont_call_handle_close);
}

template <class T>
int QEL_Select_Reactor_T<T>::cancel_timer(long timer_id, const void **act,
                                          int dont_call_handle_close) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  if (this->timer_queue_ == nullptr)
    return 0;
  return this->timer_queue_->cancel(timer_id, act, dont_call_handle_close);
}

// ------------------------------------------------------------------- masks

template <class T>
int QEL_Select_Reactor_T<T>::schedule_wakeup(QEL_Event_Handler *handler,
                                             unsigned long mask) {
  // Adds events to the handle's registration without binding a handler. cancel_wakeup() takes them
  // off by the same path and does not go through unbind(), so a handler can turn an event off and
  // on again while it stays bound.
  return mask_ops(handler, mask, ADD_MASK);
}

template <class T>
int QEL_Select_Reactor_T<T>::schedule_wakeup(int handle, unsigned long mask) {
  return mask_ops(handle, mask, ADD_MASK);
}

template <class T>
int QEL_Select_Reactor_T<T>::cancel_wakeup(QEL_Event_Handler *handler,
                                           unsigned long mask) {
  return mask_ops(handler, mask, CLR_MASK);
}

template <class T>
int QEL_Select_Reactor_T<T>::cancel_wakeup(int handle, unsigned long mask) {
  return mask_ops(handle, mask, CLR_MASK);
}

template <class T>
int QEL_Select_Reactor_T<T>::mask_ops(QEL_Event_Handler *handler,
                                      unsigned long mask, int ops) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return mask_ops(handler->get_handle(), mask, ops);
}

// registration_sets() picks the sets to work on from the handle, and ops chooses what is done to
// the bits, such as ADD_MASK or CLR_MASK. The result is that of bit_ops().
template <class T>
int QEL_Select_Reactor_T<T>::mask_ops(int handle, unsigned long mask, int ops) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return this->bit_ops(handle, mask, this->registration_sets(handle), ops);
}

template <class T>
int QEL_Select_Reactor_T<T>::ready_ops(QEL_Event_Handler *handler,
                                       unsigned long mask, int ops) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ready_ops(handler->get_handle(), mask, ops);
}

// Works on the ready marks instead of the registrations. A bit added here makes any_ready() report
// the handle, so its upcall is made although select() did not find it; if no handler is bound by
// then, notify_handle() skips it.
template <class T>
int QEL_Select_Reactor_T<T>::ready_ops(int handle, unsigned long mask,
                                       int ops) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return this->bit_ops(handle, mask, this->ready_set_, ops);
}

// ----------------------------------------------------------- notification

template <class T>
int QEL_Select_Reactor_T<T>::notify(QEL_Event_Handler *handler,
                                    unsigned long mask,
                                    QEL_Time_Value *timeout) {
  // Read without the token. The owner holds the token while it sleeps in select(), and a
  // notification is what wakes it, so this call must not wait for the token first. One local copy
  // makes sure that the test and the call see the same pointer.
  QEL_Reactor_Notify *const notifier = this->notify_handler_;
  if (notifier == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  return notifier->notify(handler, mask, timeout) == -1 ? -1 : 0;
}

// Limits how many notifications one upcall of the notifier dispatches. QEL_Select_Reactor_Notify
// takes 0 as 1, and a negative value, such as its initial -1, sets no limit because its rising
// count never equals it.
template <class T>
void QEL_Select_Reactor_T<T>::max_notify_iterations(int iterations) {
  Token_Guard guard(token_);
  if (guard.locked() && this->notify_handler_ != nullptr)
    this->notify_handler_->max_notify_iterations(iterations);
}

template <class T> int QEL_Select_Reactor_T<T>::max_notify_iterations() {
  Token_Guard guard(token_);
  if (!guard.locked() || this->notify_handler_ == nullptr)
    return -1;
  return this->notify_handler_->max_notify_iterations();
}

// Needs no token, so pending notifications can be purged without rousing the owner. Without a
// notifier nothing can be pending, hence 0.
template <class T>
int QEL_Select_Reactor_T<T>::purge_pending_notifications(
    QEL_Event_Handler *handler, unsigned long mask) {
  QEL_Reactor_Notify *const notifier = this->notify_handler_;
  if (notifier == nullptr)
    return 0;
  return notifier->purge_pending_notifications(handler, mask);
}

// A notification without a handler makes no upcall; it only ends the owner's select(). The zero
// time-out keeps the caller from blocking on a full pipe. The failure that results can be ignored,
// because a full pipe already holds records that wake the owner.
template <class T> void QEL_Select_Reactor_T<T>::wakeup_all_threads() {
  QEL_Time_Value no_wait(QEL_Time_Value::zero);
  notify(nullptr, QEL_Event_Handler::NULL_MASK, &no_wait);
}

// ----------------------------------------------------------------- lookups

template <class T>
QEL_Event_Handler *QEL_Select_Reactor_T<T>::find_handler(int handle) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return nullptr;
  return find_handler_i(handle);
}

// The reference is added while the token is held, so a counted handler stays alive once the token
// is released. The caller has to give it back with remove_reference().
template <class T>
QEL_Event_Handler *QEL_Select_Reactor_T<T>::find_handler_i(int handle) {
  QEL_Event_Handler *const eh = this->handler_rep_.find(handle);
  if (eh != nullptr)
    eh->add_reference();
  return eh;
}

template <class T>
int QEL_Select_Reactor_T<T>::handler(int handle, unsigned long mask,
                                     QEL_Event_Handler **handler) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return handler_i(handle, mask, handler);
}

template <class T>
int QEL_Select_Reactor_T<T>::handler_i(int handle, unsigned long mask,
                                       QEL_Event_Handler **handler) {
  typedef QEL_Select_Reactor_Handle_Set Sets;
  QEL_Event_Handler *const eh = this->handler_rep_.find(handle);
  if (eh == nullptr)
    return -1;
  // Each event named in the mask must be waited for, not just one of them. Asking for reading and
  // writing while only the read set holds the handle gives -1.
  for (int op = 0; op < Sets::OPERATIONS; ++op)
    if (Sets::operations[op].named_by(mask, false) &&
        !this->wait_set_[op].is_set(handle))
      return -1;
  // The reference is added only when the handler is handed out. A caller that passes null merely
  // asks whether the registration exists and has nothing to give back.
  if (handler != nullptr) {
    *handler = eh;
    eh->add_reference();
  }
  return 0;
}

template <class T>
int QEL_Select_Reactor_T<T>::handler(int signum, QEL_Event_Handler **handler) {
  return handler_i(signum, handler);
}

// Adds no reference, unlike the lookup by handle, so the caller must not give one back. With no
// signal handler set, the result is the same -1 as for a signal without a handler.
template <class T>
int QEL_Select_Reactor_T<T>::handler_i(int signum,
                                       QEL_Event_Handler **handler) {
  QEL_Sig_Handler *const sh = this->signal_handler_;
  QEL_Event_Handler *const eh = sh != nullptr ? sh->handler(signum) : nullptr;
  if (eh == nullptr)
    return -1;
  if (handler != nullptr)
    *handler = eh;
  return 0;
}

// ------------------------------------------------------- small accessors

template <class T>
int QEL_Select_Reactor_T<T>::owner(QEL_thread_t new_owner,
                                   QEL_thread_t *old_owner) {
  // Passes the right to run handle_events() to new_owner; a former owner that calls it afterwards
  // gets EACCES. The old value is read and replaced under one hold of the token, so no other
  // change can slip in between.
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  if (old_owner != nullptr)
    *old_owner = this->owner_;
  this->owner_ = new_owner;
  return 0;
}

template <class T> int QEL_Select_Reactor_T<T>::owner(QEL_thread_t *owner) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  if (owner != nullptr)
    *owner = this->owner_;
  return 0;
}

template <class T> bool QEL_Select_Reactor_T<T>::restart() {
  Token_Guard guard(token_);
  return guard.locked() && this->restart_;
}

// Returns the previous setting, so that a caller can put it back later. The result is also false
// when the token could not be taken, and then nothing was changed.
template <class T> bool QEL_Select_Reactor_T<T>::restart(bool restart) {
  Token_Guard guard(token_);
  if (!guard.locked())
    return false;
  const bool previous = this->restart_;
  this->restart_ = restart;
  return previous;
}

// Only stored here; renew() hands it to the token when it next runs.
template <class T> void QEL_Select_Reactor_T<T>::requeue_position(int rp) {
  Token_Guard guard(token_);
  if (guard.locked())
    this->requeue_position_ = rp;
}

template <class T> int QEL_Select_Reactor_T<T>::requeue_position() {
  Token_Guard guard(token_);
  if (!guard.locked())
    return -1;
  return this->requeue_position_;
}

#endif
