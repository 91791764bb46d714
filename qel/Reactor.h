#ifndef QEL_REACTOR_H
#define QEL_REACTOR_H

// The reactor facade that applications hold: it forwards every operation
// to one reactor implementation, which it owns or borrows, gives handlers
// it registers this facade as their reactor, offers a process-wide
// instance and runs event loops.

#include <atomic>
#include <cstddef>

#include "qel/Null_Reactor_Impl.h"
#include "qel/Reactor_Impl.h"
#include "qel/Reactor_Timer_Interface.h"

class QEL_Reactor : public QEL_Reactor_Timer_Interface {
public:
  static constexpr int GET_MASK = QEL_Reactor_Impl::GET_MASK;
  static constexpr int SET_MASK = QEL_Reactor_Impl::SET_MASK;
  static constexpr int ADD_MASK = QEL_Reactor_Impl::ADD_MASK;
  static constexpr int CLR_MASK = QEL_Reactor_Impl::CLR_MASK;

  // Called by the event loops after each round; non-zero runs another
  // round at once, whatever the round's result.
  typedef int (*REACTOR_EVENT_HOOK)(QEL_Reactor *);

  // A null implementation makes the default one, owned by the facade. When
  // that fails, errno tells why, implementation() stays null and the facade
  // forwards to a QEL_Null_Reactor_Impl instead: every operation then fails
  // with -1 and that errno.
  explicit QEL_Reactor(QEL_Reactor_Impl *implementation = nullptr,
                       bool delete_implementation = false);
  // Closes the implementation and deletes it when owned.
  ~QEL_Reactor() override;

  // The process-wide facade, made on first use; null when it cannot be.
  static QEL_Reactor *instance();
  // Installs another process-wide facade (deleted by close_singleton when
  // `delete_reactor` is set) and returns the previous one, which the caller
  // now owns.
  static QEL_Reactor *instance(QEL_Reactor *reactor,
                               bool delete_reactor = false);
  // Deletes the process-wide facade if it is owned by the class.
  static void close_singleton();
  // The names of the instance's framework-repository entry.
  static const char *name();
  static const char *dll_name();

  // A hook for the event loops: performs a pending reconfiguration of the
  // services and returns 1, or returns 0 when none is pending.
  static int check_reconfiguration(QEL_Reactor *reactor);

  // Run until the implementation is deactivated (0) or fails (-1).
  int run_reactor_event_loop(REACTOR_EVENT_HOOK hook = nullptr);
  int run_alertable_reactor_event_loop(REACTOR_EVENT_HOOK hook = nullptr);
  // Also return 0 when a round dispatches nothing and `tv`, decremented by
  // each round, has no microseconds left.
  int run_reactor_event_loop(QEL_Time_Value &tv,
                             REACTOR_EVENT_HOOK hook = nullptr);
  // Also return the result of a round that dispatched nothing.
  int run_alertable_reactor_event_loop(QEL_Time_Value &tv,
                                       REACTOR_EVENT_HOOK hook = nullptr);

  // Null when the default implementation could not be made.
  QEL_Reactor_Impl *implementation() const {
    return implementation_ != &unusable_ ? implementation_ : nullptr;
  }

  // Forwarded to the implementation.
  int open(size_t size, bool restart = false,
           QEL_Sig_Handler *signal_handler = nullptr,
           QEL_Timer_Queue *timer_queue = nullptr, int disable_notify_pipe = 0,
           QEL_Reactor_Notify *notify = nullptr);
  int current_info(int handle, size_t &size);
  int set_sig_handler(QEL_Sig_Handler *signal_handler);
  int timer_queue(QEL_Timer_Queue *timer_queue);
  QEL_Timer_Queue *timer_queue() const;
  int close();

  int work_pending(const QEL_Time_Value &max_wait_time = QEL_Time_Value::zero);
  int handle_events(QEL_Time_Value *max_wait_time = nullptr);
  int alertable_handle_events(QEL_Time_Value *max_wait_time = nullptr);
  int handle_events(QEL_Time_Value &max_wait_time);
  int alertable_handle_events(QEL_Time_Value &max_wait_time);
  int deactivated();
  // Takes the token: never from handle_signal (see register_handler below).
  void deactivate(int do_stop);

  // These four, schedule_wakeup(handler, mask) and schedule_timer make
  // this facade the handler's reactor, and put the previous one back when
  // the implementation refuses.
  int register_handler(QEL_Event_Handler *handler, unsigned long mask);
  int register_handler(int handle, QEL_Event_Handler *handler,
                       unsigned long mask);
  int register_handler(int event_handle, int io_handle,
                       QEL_Event_Handler *handler, unsigned long mask);
  int register_handler(const QEL_Handle_Set &handles,
                       QEL_Event_Handler *handler, unsigned long mask);
  // Signal registrations: the handler's handle_signal runs in signal
  // context, where it may only set a lock-free flag (see QEL_Event_Handler),
  // and the handler gets no reactor. An event loop ends on a signal so:
  //
  //   std::atomic<bool> stop{false}; // set by handle_signal
  //   while (!stop)
  //     reactor.handle_events();
  //
  // The select and thread-pool reactors return from handle_events after a
  // wait that a registered signal interrupted, unless restart is set: the
  // wait then goes on, and only a time limit (handle_events(tv)) brings the
  // loop back to its flag. A signal that comes after the flag was tested
  // but before the wait began is seen when the wait next ends.
  int register_handler(int signum, QEL_Event_Handler *new_sh,
                       QEL_Sig_Action *new_disp = nullptr,
                       QEL_Event_Handler **old_sh = nullptr,
                       QEL_Sig_Action *old_disp = nullptr);
  int register_handler(const QEL_Sig_Set &sigset, QEL_Event_Handler *new_sh,
                       QEL_Sig_Action *new_disp = nullptr);

  int remove_handler(QEL_Event_Handler *handler, unsigned long mask);
  int remove_handler(int handle, unsigned long mask);
  int remove_handler(const QEL_Handle_Set &handles, unsigned long mask);
  int remove_handler(int signum, QEL_Sig_Action *new_disp,
                     QEL_Sig_Action *old_disp = nullptr, int sigkey = -1);
  int remove_handler(const QEL_Sig_Set &sigset);

  int suspend_handler(QEL_Event_Handler *handler);
  int suspend_handler(int handle);
  int suspend_handler(const QEL_Handle_Set &handles);
  int suspend_handlers();
  int resume_handler(QEL_Event_Handler *handler);
  int resume_handler(int handle);
  int resume_handler(const QEL_Handle_Set &handles);
  int resume_handlers();
  int resumable_handler();
  int uses_event_associations();

  long schedule_timer(
      QEL_Event_Handler *handler, const void *act, const QEL_Time_Value &delay,
      const QEL_Time_Value &interval = QEL_Time_Value::zero) override;
  int reset_timer_interval(long timer_id,
                           const QEL_Time_Value &interval) override;
  int cancel_timer(QEL_Event_Handler *handler,
                   int dont_call_handle_close = 1) override;
  int cancel_timer(long timer_id, const void **act = nullptr,
                   int dont_call_handle_close = 1) override;

  int schedule_wakeup(QEL_Event_Handler *handler, unsigned long mask);
  int schedule_wakeup(int handle, unsigned long mask);
  int cancel_wakeup(QEL_Event_Handler *handler, unsigned long mask);
  int cancel_wakeup(int handle, unsigned long mask);

  // A handler that has no reactor gets this facade as its reactor.
  int notify(QEL_Event_Handler *handler = nullptr,
             unsigned long mask = QEL_Event_Handler::EXCEPT_MASK,
             QEL_Time_Value *timeout = nullptr);
  void max_notify_iterations(int iterations);
  int max_notify_iterations();
  int purge_pending_notifications(
      QEL_Event_Handler *handler,
      unsigned long mask = QEL_Event_Handler::ALL_EVENTS_MASK);

  QEL_Event_Handler *find_handler(int handle);
  int handler(int handle, unsigned long mask,
              QEL_Event_Handler **handler = nullptr);
  int handler(int signum, QEL_Event_Handler **handler = nullptr);

  bool initialized();
  size_t size() const;
  QEL_Lock &lock();
  void wakeup_all_threads();
  int owner(QEL_thread_t new_owner, QEL_thread_t *old_owner = nullptr);
  int owner(QEL_thread_t *owner);
  bool restart();
  bool restart(bool restart);
  void requeue_position(int position);
  int requeue_position();

  int mask_ops(QEL_Event_Handler *handler, unsigned long mask, int ops);
  int mask_ops(int handle, unsigned long mask, int ops);
  int ready_ops(QEL_Event_Handler *handler, unsigned long mask, int ops);
  int ready_ops(int handle, unsigned long mask, int ops);

  void dump() const;

private:
  // The implementation a facade made without one gets.
  static QEL_Reactor_Impl *make_default_implementation();
  // Registers the framework-repository entry that closes the instance at
  // process exit. Called under the static-object lock.
  static void register_framework_component(QEL_Reactor *reactor);

  // Stands in for an implementation that could not be made.
  QEL_Null_Reactor_Impl unusable_;
  // Never null.
  QEL_Reactor_Impl *implementation_;
  bool delete_implementation_;

  static std::atomic<QEL_Reactor *> reactor_;
  // Whether close_singleton deletes the instance.
  static bool delete_reactor_;
};

#endif
