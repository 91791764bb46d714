#ifndef QEL_REACTOR_IMPL_H
#define QEL_REACTOR_IMPL_H

// The interface every reactor implementation offers (select, thread-pool,
// priority and epoll); the facade QEL_Reactor forwards to it.

#include <cerrno>
#include <cstddef>

#include "qel/Event_Handler.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Time_Value.h"
#include "qel/Timer_Queuefwd.h"

class QEL_Handle_Set;
class QEL_Lock;
class QEL_Reactor_Notify;
class QEL_Sig_Action;
class QEL_Sig_Handler;
class QEL_Sig_Set;

class QEL_Reactor_Impl {
public:
  // Operations of mask_ops and ready_ops.
  static constexpr int GET_MASK = 1; // report the current bits
  static constexpr int SET_MASK = 2; // make the bits exactly the given ones
  static constexpr int ADD_MASK = 3; // add the given bits
  static constexpr int CLR_MASK = 4; // remove the given bits

  QEL_Reactor_Impl() = default;
  virtual ~QEL_Reactor_Impl();

  QEL_Reactor_Impl(const QEL_Reactor_Impl &) = delete;
  QEL_Reactor_Impl &operator=(const QEL_Reactor_Impl &) = delete;

  // Null arguments let the implementation make (and own) its own signal
  // handler, timer queue and notifier.
  virtual int open(size_t size, bool restart = false,
                   QEL_Sig_Handler *signal_handler = nullptr,
                   QEL_Timer_Queue *timer_queue = nullptr,
                   int disable_notify_pipe = 0,
                   QEL_Reactor_Notify *notify = nullptr) = 0;
  virtual int current_info(int handle, size_t &size) = 0;
  virtual int set_sig_handler(QEL_Sig_Handler *signal_handler) = 0;
  virtual int timer_queue(QEL_Timer_Queue *timer_queue) = 0;
  virtual QEL_Timer_Queue *timer_queue() const = 0;
  virtual int close() = 0;

  // >0 when work is pending, 0 when none came within the wait, -1 on error.
  virtual int
  work_pending(const QEL_Time_Value &max_wait_time = QEL_Time_Value::zero) = 0;
  // The number of events dispatched, 0 on time-out, -1 on error. A given
  // wait is relative and is decremented by the time spent; null waits
  // without limit.
  virtual int handle_events(QEL_Time_Value *max_wait_time = nullptr) = 0;
  virtual int
  alertable_handle_events(QEL_Time_Value *max_wait_time = nullptr) = 0;
  virtual int handle_events(QEL_Time_Value &max_wait_time) = 0;
  // What wait_for_input_alone found.
  enum Lone_Wait { LONE_TIME_OUT = 0, LONE_READABLE = 1, LONE_BUSY = 2 };
  // For a thread that has the event loop to itself and expects input from
  // `handler` only: when the reactor watches nothing but `handler`'s handle
  // (for input) and its notifications, with no timer and nothing ready,
  // suspended or awaiting resumption, waits for `handle` to be readable
  // without dispatching it, so that the caller reads it on its own thread.
  // Whatever needs the reactor meanwhile (a registration, a timer, a
  // notification) ends the wait as LONE_BUSY, unread: the caller then runs
  // the event loop. LONE_TIME_OUT when `max_wait_time` (null: no limit,
  // counted down) ran out; -1 with errno. Reactors without it: LONE_BUSY.
  virtual int wait_for_input_alone(QEL_Event_Handler *handler,
                                   QEL_Time_Value *max_wait_time) {
    (void)handler;
    (void)max_wait_time;
    return LONE_BUSY;
  }
  // For a registered `handler` that reads its input in a moment and
  // resumes its handle itself (its resume_handler() is 1): its input
  // upcalls begin while the thread still leads the event loop, so that
  // resuming the handle takes effect at once and the next leader waits
  // with the handle watched again. The upcall passes the lead on with
  // end_upcall_lead(), which it must do before anything that may block or
  // take a lock that is taken before the reactor's; the reactor does it
  // when the upcall returns. The registration going for good ends the
  // arrangement. 0, or -1 (ENOTSUP) in reactors that do not lead into
  // upcalls.
  virtual int lead_into_input_upcalls(QEL_Event_Handler *handler) {
    (void)handler;
    errno = ENOTSUP;
    return -1;
  }
  // Passes the lead on if the calling thread holds it for the start of an
  // input upcall of this reactor; nothing otherwise.
  virtual void end_upcall_lead() {}
  virtual int alertable_handle_events(QEL_Time_Value &max_wait_time) = 0;
  virtual int deactivated() = 0;
  // Non-zero ends the event loops: handle_events then fails.
  virtual void deactivate(int do_stop) = 0;

  // The handle comes from the handler's get_handle().
  virtual int register_handler(QEL_Event_Handler *handler,
                               unsigned long mask) = 0;
  virtual int register_handler(int handle, QEL_Event_Handler *handler,
                               unsigned long mask) = 0;
  virtual int register_handler(int event_handle, int io_handle,
                               QEL_Event_Handler *handler,
                               unsigned long mask) = 0;
  virtual int register_handler(const QEL_Handle_Set &handles,
                               QEL_Event_Handler *handler,
                               unsigned long mask) = 0;
  virtual int register_handler(int signum, QEL_Event_Handler *new_sh,
                               QEL_Sig_Action *new_disp = nullptr,
                               QEL_Event_Handler **old_sh = nullptr,
                               QEL_Sig_Action *old_disp = nullptr) = 0;
  virtual int register_handler(const QEL_Sig_Set &sigset,
                               QEL_Event_Handler *new_sh,
                               QEL_Sig_Action *new_disp = nullptr) = 0;

  virtual int remove_handler(QEL_Event_Handler *handler,
                             unsigned long mask) = 0;
  virtual int remove_handler(int handle, unsigned long mask) = 0;
  virtual int remove_handler(const QEL_Handle_Set &handles,
                             unsigned long mask) = 0;
  virtual int remove_handler(int signum, QEL_Sig_Action *new_disp,
                             QEL_Sig_Action *old_disp = nullptr,
                             int sigkey = -1) = 0;
  virtual int remove_handler(const QEL_Sig_Set &sigset) = 0;

  virtual int suspend_handler(QEL_Event_Handler *handler) = 0;
  virtual int suspend_handler(int handle) = 0;
  virtual int suspend_handler(const QEL_Handle_Set &handles) = 0;
  virtual int suspend_handlers() = 0;
  virtual int resume_handler(QEL_Event_Handler *handler) = 0;
  virtual int resume_handler(int handle) = 0;
  virtual int resume_handler(const QEL_Handle_Set &handles) = 0;
  virtual int resume_handlers() = 0;
  // 1 when handlers may resume themselves after an upcall.
  virtual int resumable_handler() = 0;
  virtual int uses_event_associations() = 0;

  virtual long
  schedule_timer(QEL_Event_Handler *handler, const void *act,
                 const QEL_Time_Value &delay,
                 const QEL_Time_Value &interval = QEL_Time_Value::zero) = 0;
  virtual int reset_timer_interval(long timer_id,
                                   const QEL_Time_Value &interval) = 0;
  virtual int cancel_timer(QEL_Event_Handler *handler,
                           int dont_call_handle_close = 1) = 0;
  virtual int cancel_timer(long timer_id, const void **act = nullptr,
                           int dont_call_handle_close = 1) = 0;

  // Add bits to a registration's mask.
  virtual int schedule_wakeup(QEL_Event_Handler *handler,
                              unsigned long mask) = 0;
  virtual int schedule_wakeup(int handle, unsigned long mask) = 0;
  // Clear bits of a registration's mask.
  virtual int cancel_wakeup(QEL_Event_Handler *handler, unsigned long mask) = 0;
  virtual int cancel_wakeup(int handle, unsigned long mask) = 0;

  // Wakes the event loop and, with a handler, calls it there for `mask`.
  virtual int notify(QEL_Event_Handler *handler = nullptr,
                     unsigned long mask = QEL_Event_Handler::EXCEPT_MASK,
                     QEL_Time_Value *timeout = nullptr) = 0;
  virtual void max_notify_iterations(int iterations) = 0;
  virtual int max_notify_iterations() = 0;
  // The number of queued notifications dropped.
  virtual int purge_pending_notifications(
      QEL_Event_Handler *handler,
      unsigned long mask = QEL_Event_Handler::ALL_EVENTS_MASK) = 0;

  // The handler with one reference added for the caller, or null.
  virtual QEL_Event_Handler *find_handler(int handle) = 0;
  virtual int handler(int handle, unsigned long mask,
                      QEL_Event_Handler **handler = nullptr) = 0;
  virtual int handler(int signum, QEL_Event_Handler **handler = nullptr) = 0;

  virtual bool initialized() = 0;
  // The capacity in handles.
  virtual size_t size() const = 0;
  virtual QEL_Lock &lock() = 0;
  virtual void wakeup_all_threads() = 0;
  virtual int owner(QEL_thread_t new_owner,
                    QEL_thread_t *old_owner = nullptr) = 0;
  virtual int owner(QEL_thread_t *owner) = 0;
  virtual bool restart() = 0;
  // Returns the previous value.
  virtual bool restart(bool restart) = 0;
  virtual void requeue_position(int position) = 0;
  virtual int requeue_position() = 0;

  // The old mask, or -1.
  virtual int mask_ops(QEL_Event_Handler *handler, unsigned long mask,
                       int ops) = 0;
  virtual int mask_ops(int handle, unsigned long mask, int ops) = 0;
  virtual int ready_ops(QEL_Event_Handler *handler, unsigned long mask,
                        int ops) = 0;
  virtual int ready_ops(int handle, unsigned long mask, int ops) = 0;

  virtual void dump() const = 0;
};

#endif
