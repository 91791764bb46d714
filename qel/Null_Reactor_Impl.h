/*
 * Declares a reactor implementation whose own state is one errno value and one lock that points
 * back at it. A caller working through QEL_Reactor_Impl reaches these overrides by virtual
 * dispatch and, after a -1 or a null pointer, finds the reason in errno. That reason is given at
 * construction, can be replaced with error(int), and is shared with the lock that lock() hands
 * out. No call has to come first: open() and close() change nothing.
 */
#ifndef QEL_NULL_REACTOR_IMPL_H
#define QEL_NULL_REACTOR_IMPL_H

// The implementation a reactor facade forwards to when its real one could
// not be made: every operation fails with -1 and the errno of that failure,
// so the facade itself never has to ask whether it has an implementation.
// Operations without a result do nothing; those that answer a question give
// the answer of a reactor that holds nothing (no handler, no timer queue,
// size 0, not initialized, not deactivated: an event loop over it fails
// rather than ends as if asked to).

#include <cerrno>

#include "qel/Lock.h"
#include "qel/Reactor_Impl.h"

// An operation added here should end in fail() when it has a way to report failure, so that its
// errno agrees with the others.
class QEL_Null_Reactor_Impl : public QEL_Reactor_Impl {
public:
  // `error` 0 is replaced by EINVAL: a failure always has a reason.
  explicit QEL_Null_Reactor_Impl(int error = EINVAL);
  ~QEL_Null_Reactor_Impl() override;

  // The errno every operation fails with.
  int error() const { return error_; }
  // Writes a plain int that has no lock of its own, so call it only while no other thread uses the
  // object.
  void error(int error);

  // Default arguments of a virtual function come from the static type used in the call. Here and
  // below, a default that differed from the base class's would give another value through a base
  // pointer than through this class.
  int open(size_t size, bool restart = false,
           QEL_Sig_Handler *signal_handler = nullptr,
           QEL_Timer_Queue *timer_queue = nullptr, int disable_notify_pipe = 0,
           QEL_Reactor_Notify *notify = nullptr) override;
  int current_info(int handle, size_t &size) override;
  int set_sig_handler(QEL_Sig_Handler *signal_handler) override;
  int timer_queue(QEL_Timer_Queue *timer_queue) override;
  QEL_Timer_Queue *timer_queue() const override;
  int close() override;

  int work_pending(
      const QEL_Time_Value &max_wait_time = QEL_Time_Value::zero) override;
  // No event is waited for, even with a null max_wait_time, and a time passed in is not reduced.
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
  // old_sh and old_disp are not filled in, so a caller that means to restore them later must check
  // the result first.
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
  int resumable_handler() override;
  int uses_event_associations() override;

  long schedule_timer(
      QEL_Event_Handler *handler, const void *act, const QEL_Time_Value &delay,
      const QEL_Time_Value &interval = QEL_Time_Value::zero) override;
  int reset_timer_interval(long timer_id,
                           const QEL_Time_Value &interval) override;
  int cancel_timer(QEL_Event_Handler *handler,
                   int dont_call_handle_close = 1) override;
  // The act target is not written, so a caller that would free what it finds there has to look at
  // the result first.
  int cancel_timer(long timer_id, const void **act = nullptr,
                   int dont_call_handle_close = 1) override;

  int schedule_wakeup(QEL_Event_Handler *handler, unsigned long mask) override;
  int schedule_wakeup(int handle, unsigned long mask) override;
  int cancel_wakeup(QEL_Event_Handler *handler, unsigned long mask) override;
  int cancel_wakeup(int handle, unsigned long mask) override;

  // Fails even for notify() without arguments, so it wakes no waiting thread.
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
  size_t size() const override;
  // A lock that cannot be taken: each of its operations fails likewise.
  QEL_Lock &lock() override;
  void wakeup_all_threads() override;
  // No owner is recorded and old_owner is not written, so asking for the owner afterwards fails
  // too.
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

  void dump() const override;

private:
  // As a nested class it may call the private fail() of its owner, which keeps the lock and the
  // reactor operations on one errno.
  class Failing_Lock : public QEL_Lock {
  public:
    explicit Failing_Lock(const QEL_Null_Reactor_Impl &owner) : owner_(owner) {}
    int remove() override;
    int acquire() override;
    int tryacquire() override;
    int release() override;
    int acquire_read() override;
    int acquire_write() override;
    int tryacquire_read() override;
    int tryacquire_write() override;
    int tryacquire_write_upgrade() override;

  private:
    // A reference, not a copy of the errno, so that a change through error(int) is seen here as
    // well. The owner holds this lock as a member and so outlives it.
    const QEL_Null_Reactor_Impl &owner_;
  };

  // -1 with errno set to error().
  int fail() const;

  // Kept nonzero by the constructor and by error(int), the only places that write it.
  int error_;
  Failing_Lock lock_;
};

#endif
