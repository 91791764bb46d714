#ifndef QEL_DEV_POLL_REACTOR_H
#define QEL_DEV_POLL_REACTOR_H

// The epoll reactor. Any number of threads run its event loop, each
// waiting in epoll_wait() for one event at a time, side by side: the kernel
// gives each event to one of them. Every handle but the notify pipe is
// armed one-shot, so the kernel itself keeps a handle from reaching a
// second thread while its upcall runs; the reactor re-arms it afterwards
// unless the handler resumes itself. Handles go up to the process's
// descriptor limit.
//
// Locks: the token (the reactor's configuration: opening, closing, the
// timer queue, the restart flag; the loop does not take it, so holding it
// does not hold the dispatching back), then the handler repository's lock
// (the repository and the epoll interest set), which is never held across
// an upcall or handle_close. The timer queue has its own lock.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/epoll.h>

#include "qel/Event_Handler.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Pipe.h"
#include "qel/Reactor_Impl.h"
#include "qel/Reactor_Notify.h"
#include "qel/Reactor_Token_T.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Token.h"

class QEL_Dev_Poll_Reactor;

// The epoll reactor's notifier: a queue of notifications and a pipe that
// carries one byte per notification, registered with the reactor without
// one-shot, so it stays armed while notifications wait.
class QEL_Dev_Poll_Reactor_Notify : public QEL_Reactor_Notify {
public:
  QEL_Dev_Poll_Reactor_Notify() = default;
  ~QEL_Dev_Poll_Reactor_Notify() override;

  // `reactor` must be an epoll reactor (else EINVAL); the timer queue is
  // not used. Opens the pipe (both ends close-on-exec and non-blocking)
  // and the queue; the reactor registers the read end itself. Disabled,
  // nothing is opened and notify drops every notification. 0, or -1.
  int open(QEL_Reactor_Impl *reactor, QEL_Timer_Queue *timer_queue = nullptr,
           int disable_notify_pipe = 0) override;
  // Drops what is queued and closes the pipe: close's result.
  int close() override;

  // Queues the notification (an ENABLED handler keeps a reference until it
  // is dispatched or purged) and writes one byte without waiting; a full
  // pipe is no error, it wakes the loop already. The time-out is not used.
  // 0, or -1 with errno and nothing queued.
  int notify(QEL_Event_Handler *handler = nullptr,
             unsigned long mask = QEL_Event_Handler::EXCEPT_MASK,
             QEL_Time_Value *timeout = nullptr) override;
  // Not used by this reactor: EOPNOTSUPP.
  int dispatch_notifications(int &active_handles,
                             QEL_Handle_Set &read_set) override;
  // The reactor reads the pipe itself: called anyway, it logs and fails.
  int handle_input(int handle) override;
  int notify_handle() override;
  // EOPNOTSUPP.
  int is_dispatchable(QEL_Notification_Buffer &buffer) override;
  // Makes the upcall `buffer` names (handle_input for READ_MASK and
  // ACCEPT_MASK, handle_output for WRITE_MASK, handle_exception for
  // EXCEPT_MASK; handle_close(-1, mask) when it returns -1) and drops the
  // notification's reference. 1.
  int dispatch_notify(QEL_Notification_Buffer &buffer) override;
  // Empties the pipe, then takes the first queued notification that names
  // a handler into `buffer` (bare wake-ups before it are consumed) and, if
  // more wait, writes one byte back for them. 1, 0 when the queue is empty,
  // -1 on failure.
  int read_notify_pipe(int handle, QEL_Notification_Buffer &buffer) override;
  // read_notify_pipe on the pipe's read end into a cleared buffer.
  int dequeue_one(QEL_Notification_Buffer &buffer);
  // 0 is taken as 1; the dispatch does not use it.
  void max_notify_iterations(int iterations) override;
  int max_notify_iterations() override;
  int purge_pending_notifications(
      QEL_Event_Handler *handler,
      unsigned long mask = QEL_Event_Handler::ALL_EVENTS_MASK) override;
  void dump() const override {}

private:
  // One byte into the pipe: 0 also when the pipe is full, -1 otherwise.
  int wake();

  // Null while notifications are disabled.
  std::atomic<QEL_Dev_Poll_Reactor *> dp_reactor_{nullptr};
  QEL_Pipe notification_pipe_;
  int max_notify_iterations_ = -1;
  QEL_Notification_Queue notification_queue_;
};

class QEL_Dev_Poll_Reactor : public QEL_Reactor_Impl {
public:
  typedef QEL_Reactor_Token_T<QEL_Token> Token;

  // The registrations, in an array indexed by handle.
  class Handler_Repository {
  public:
    struct Event_Tuple {
      QEL_Event_Handler *event_handler = nullptr;
      unsigned long mask = QEL_Event_Handler::NULL_MASK;
      // Not to be armed by the reactor.
      bool suspended = false;
      // In the epoll interest set.
      bool controlled = false;
      // Suspended for an upcall that is running: the reactor re-arms the
      // handle when it ends, unless the application suspended it since.
      bool awaiting_resume = false;
      // Counts the registrations the handle has had: tells a registration
      // from a later one of the same handle.
      unsigned long generation = 0;
    };

    Handler_Repository() = default;
    ~Handler_Repository();
    Handler_Repository(const Handler_Repository &) = delete;
    Handler_Repository &operator=(const Handler_Repository &) = delete;

    // Room for handles 0 to size - 1, then the process's descriptor limit
    // raised to `size` when it is lower. 0, or -1 (ENOMEM).
    int open(size_t size);
    // Frees the array; the registrations must be gone (see unbind_all).
    int close();

    // The registration of `handle`; null with ENOENT when there is none,
    // ERANGE for a handle outside the array.
    Event_Tuple *find(int handle) {
      if (!handle_in_range(handle)) {
        errno = ERANGE;
        return nullptr;
      }
      Event_Tuple *const tuple = &handlers_[handle];
      if (tuple->event_handler == nullptr) {
        errno = ENOENT;
        return nullptr;
      }
      return tuple;
    }
    // Stores the registration and adds a reference to the handler; handle
    // -1 is the handler's own. -1 for a null handler, EINVAL for a handle
    // outside the array.
    int bind(int handle, QEL_Event_Handler *handler, unsigned long mask);
    // Clears the registration, dropping its reference when asked. -1 when
    // there is none.
    int unbind(int handle, bool decr_refcnt = true);

    bool handle_in_range(int handle) const {
      return handle >= 0 && static_cast<size_t>(handle) < max_size_;
    }
    // The number of registered handles.
    size_t size() const { return size_; }
    size_t max_size() const { return max_size_; }

  private:
    size_t size_ = 0;
    size_t max_size_ = 0;
    Event_Tuple *handlers_ = nullptr;
  };

  // Null arguments make the reactor create (and own) its signal handler,
  // timer queue and notifier. Opened for the process's descriptor limit;
  // initialized() tells whether it worked. `s_queue` -1 serves threads
  // waiting for the token first in, first out; any other value last in,
  // first out (the loop does not wait for it). The mask-signals flag is not
  // consulted: mask changes always block signals.
  explicit QEL_Dev_Poll_Reactor(QEL_Sig_Handler *sh = nullptr,
                                QEL_Timer_Queue *tq = nullptr,
                                int disable_notify_pipe = 0,
                                QEL_Reactor_Notify *notify = nullptr,
                                int mask_signals = 1, int s_queue = -1);
  // Opened for `size` handles.
  QEL_Dev_Poll_Reactor(size_t size, bool restart = false,
                       QEL_Sig_Handler *sh = nullptr,
                       QEL_Timer_Queue *tq = nullptr,
                       int disable_notify_pipe = 0,
                       QEL_Reactor_Notify *notify = nullptr,
                       int mask_signals = 1, int s_queue = -1);
  ~QEL_Dev_Poll_Reactor() override;

  int open(size_t size, bool restart = false, QEL_Sig_Handler *sh = nullptr,
           QEL_Timer_Queue *tq = nullptr, int disable_notify_pipe = 0,
           QEL_Reactor_Notify *notify = nullptr) override;
  // EOPNOTSUPP.
  int current_info(int handle, size_t &size) override;
  int set_sig_handler(QEL_Sig_Handler *signal_handler) override;
  // Not while loop threads run: they use the timer queue without the token.
  int timer_queue(QEL_Timer_Queue *tq) override;
  QEL_Timer_Queue *timer_queue() const override;
  // Every registered handler gets handle_close(handle, its mask); what the
  // reactor made goes, a borrowed timer queue is closed. Loop threads that
  // wait are woken through the notify pipe first and have left their waits
  // (with -1, ESHUTDOWN) before anything goes; upcalls running go on.
  // close's result for the epoll descriptor.
  int close() override;

  int work_pending(
      const QEL_Time_Value &max_wait_time = QEL_Time_Value::zero) override;
  // One event per call, timers first: 1 when one was dispatched (also a
  // signal that interrupted the wait, or a notification that found nothing
  // to call), 0 when none came within the wait, -1 with errno (ESHUTDOWN
  // when deactivated or closed). Any number of threads may call it at once.
  // A wait with timers pending ends when the earliest is due, not before.
  int handle_events(QEL_Time_Value *max_wait_time = nullptr) override;
  int alertable_handle_events(QEL_Time_Value *max_wait_time = nullptr) override;
  int handle_events(QEL_Time_Value &max_wait_time) override;
  int alertable_handle_events(QEL_Time_Value &max_wait_time) override;
  int deactivated() override;
  void deactivate(int do_stop) override;

  // A handle registered already gets the bits added (the same handler
  // only: another handler gives -1 with EEXIST). A handle closed before its
  // removal is unregistered by remove_handler all the same: its handler
  // gets handle_close and the number is free for a new registration.
  int register_handler(QEL_Event_Handler *handler, unsigned long mask) override;
  int register_handler(int handle, QEL_Event_Handler *handler,
                       unsigned long mask) override;
  // EOPNOTSUPP.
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
  int resumable_handler() override { return 1; }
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
  // 0 when the registration holds every bit of `mask`; the handler, with
  // a reference added for the caller, goes to `handler` when given.
  int handler(int handle, unsigned long mask,
              QEL_Event_Handler **handler = nullptr) override;
  int handler(int signum, QEL_Event_Handler **handler = nullptr) override;

  bool initialized() override;
  // The number of registered handles.
  size_t size() const override;
  // The token: held, it keeps the configuration as it is; the loop goes on.
  QEL_Lock &lock() override { return lock_adapter_; }
  // One bare notification: it wakes the loop threads that wait.
  void wakeup_all_threads() override;
  // Every thread may run the loop: these do nothing.
  int owner(QEL_thread_t new_owner, QEL_thread_t *old_owner = nullptr) override;
  int owner(QEL_thread_t *owner) override;
  bool restart() override;
  bool restart(bool restart) override;
  void requeue_position(int position) override;
  // EOPNOTSUPP.
  int requeue_position() override;

  int mask_ops(QEL_Event_Handler *handler, unsigned long mask,
               int ops) override;
  int mask_ops(int handle, unsigned long mask, int ops) override;
  // EOPNOTSUPP.
  int ready_ops(QEL_Event_Handler *handler, unsigned long mask,
                int ops) override;
  int ready_ops(int handle, unsigned long mask, int ops) override;

  void dump() const override {}

protected:
  // The _i forms run with the repository lock held; the analysis checks
  // every call.
  int register_handler_i(int handle, QEL_Event_Handler *handler,
                         unsigned long mask) QEL_REQUIRES(repo_lock_);
  // Takes the bits of `mask` out of the registration (unless it belongs to
  // another handler than `eh`, when given) and calls handle_close on that
  // handler with the lock released (unless DONT_CALL); an emptied
  // registration goes. -1 when there is nothing to remove.
  int remove_handler_i(int handle, unsigned long mask,
                       QEL_Event_Handler *eh = nullptr)
      QEL_REQUIRES(repo_lock_);
  int suspend_handler_i(int handle) QEL_REQUIRES(repo_lock_);
  int resume_handler_i(int handle) QEL_REQUIRES(repo_lock_);
  int resume_handler_i(int handle, Handler_Repository::Event_Tuple &tuple)
      QEL_REQUIRES(repo_lock_);
  // The old mask, or -1; the epoll registration follows the new mask.
  int mask_ops_i(int handle, unsigned long mask, int ops)
      QEL_REQUIRES(repo_lock_);

  // The ms a wait for `timeout` takes: rounded up, so that a wait for a
  // timer does not end before it is due; -1 for none.
  static int wait_milliseconds(const QEL_Time_Value *timeout);
  // What may end a wait within `max_wait_time`: the earliest timer's time-
  // out when it comes first (`timers` then says so), else the caller's.
  QEL_Time_Value *wait_limit(QEL_Time_Value *max_wait_time,
                             QEL_Time_Value &buffer, bool &timers);
  // Waits for one event and dispatches it, or a due timer; the `pass`
  // ends the wait when the dispatch begins.
  class Pass;
  int run_pass(QEL_Time_Value *max_wait_time, Pass &pass);
  // The dispatch of what epoll_wait() took.
  int dispatch_io_event(const epoll_event &event, Pass &pass);
  int dispatch_notification(Pass &pass);

private:
  // What epoll waits for to serve `mask`.
  static uint32_t reactor_mask_to_poll_event(unsigned long mask);
  // Arms `handle` one-shot for `mask`: modified when `controlled`, added
  // when not. epoll_ctl's result.
  int arm(int handle, unsigned long mask, bool controlled)
      QEL_REQUIRES(repo_lock_);
  // Makes the signal handler, timer queue and notifier that were not
  // given; -1 when one cannot be allocated.
  int make_owned() QEL_REQUIRES(token_);
  void release_owned() QEL_REQUIRES(token_);
  // Waits until no loop thread is between the start of its pass and its
  // dispatch, waking them.
  void wait_for_loop_threads();
  // Unbinds every registration, calling handle_close on each with the
  // repository lock released.
  void close_registrations();
  // After an upcall: re-arms the handle, or removes the dispatched mask
  // for a negative `status`, if the registration is still the dispatched
  // one. The dispatch's result.
  int finish_upcall(int handle, QEL_Event_Handler *eh, unsigned long mask,
                    unsigned long generation, bool reactor_resumes, int status);
  // The registration of `handle` if it is still the one dispatched, else
  // null.
  Handler_Repository::Event_Tuple *
  still_registered(int handle, QEL_Event_Handler *eh, unsigned long generation)
      QEL_REQUIRES(repo_lock_);
  bool is_notifier(const QEL_Event_Handler *eh) const {
    return eh == static_cast<const QEL_Event_Handler *>(notify_handler_);
  }
  // Deactivated or closed: the loop must not wait.
  bool stopping() const {
    return deactivated_.load() != 0 || !initialized_.load();
  }
  template <class OP> static int each_signal(const QEL_Sig_Set &sigset, OP op);

  // An _i form taking a handle, run under the repository lock: for one
  // handle (a null handler gives EINVAL), for each handle of a set and
  // for every registered handle that is (not) suspended, in ascending
  // order; the first failure stops and is returned.
  typedef int (QEL_Dev_Poll_Reactor::*Handle_Op)(int);
  int with_repo_lock(int handle, Handle_Op op);
  int with_repo_lock(QEL_Event_Handler *handler, Handle_Op op);
  int each_handle(const QEL_Handle_Set &handles, Handle_Op op);
  int each_registered(bool suspended, Handle_Op op);

  // Written with the token held; the loop reads them without it.
  std::atomic<bool> initialized_{false};
  std::atomic<int> poll_fd_{-1};
  // The notify pipe's read end, -1 without one.
  std::atomic<int> notify_fd_{-1};
  // Whether an epoll_wait() interrupted by a signal is repeated.
  std::atomic<bool> restart_{false};
  // Loop threads between their start and their dispatch: close() waits for
  // them to leave, a new timer wakes them.
  std::atomic<int> waiting_{0};
  // Whether the timer queue may hold timers: odd when it may, even once a
  // pass found it empty with nothing scheduled since. Every schedule_timer
  // makes it a new odd value, so a pass that looked before cannot mark it
  // empty. A queue others may fill (given to the reactor, or handed out by
  // timer_queue()) is looked at in every pass.
  std::atomic<unsigned long> timer_state_{0};
  mutable std::atomic<bool> timers_shared_{false};
  Token token_;
  QEL_Lock_Adapter<Token> lock_adapter_;
  std::atomic<int> deactivated_{0};
  mutable QEL_Thread_Mutex repo_lock_ QEL_ACQUIRED_AFTER(token_);
  Handler_Repository handler_rep_ QEL_GUARDED_BY(repo_lock_);
  QEL_Timer_Queue *timer_queue_ = nullptr;
  bool delete_timer_queue_ = false;
  QEL_Sig_Handler *signal_handler_ = nullptr;
  bool delete_signal_handler_ = false;
  QEL_Reactor_Notify *notify_handler_ = nullptr;
  bool delete_notify_handler_ = false;
};

#endif
