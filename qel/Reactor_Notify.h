#ifndef QEL_REACTOR_NOTIFY_H
#define QEL_REACTOR_NOTIFY_H

// How a reactor lets other threads reach its event loop: a notifier queues
// notifications (a handler and the upcall to make on it) from any thread
// and has the event loop dispatch them.

#include "qel/Event_Handler.h"
#include "qel/Notification_Queue.h"
#include "qel/Timer_Queuefwd.h"

class QEL_Handle_Set;
class QEL_Pipe;
class QEL_Reactor_Impl;
class QEL_Time_Value;

class QEL_Reactor_Notify : public QEL_Event_Handler {
public:
  ~QEL_Reactor_Notify() override;

  // Binds the notifier to `reactor`; a non-zero `disable_notify_pipe`
  // makes every later notify a no-op. 0, or -1 with errno.
  virtual int open(QEL_Reactor_Impl *reactor,
                   QEL_Timer_Queue *timer_queue = nullptr,
                   int disable_notify_pipe = 0) = 0;
  virtual int close() = 0;

  // From any thread: have the event loop call `handler` for `mask` (or only
  // wake it, with a null handler). 0, or -1 with errno.
  virtual int notify(QEL_Event_Handler *handler = nullptr,
                     unsigned long mask = QEL_Event_Handler::EXCEPT_MASK,
                     QEL_Time_Value *timeout = nullptr) = 0;
  // When the notify handle is in `read_set`: takes it out, counts it off
  // `active_handles` and dispatches; the number dispatched, or -1.
  virtual int dispatch_notifications(int &active_handles,
                                     QEL_Handle_Set &read_set) = 0;
  // The handle the event loop waits on for notifications.
  virtual int notify_handle() = 0;
  virtual int is_dispatchable(QEL_Notification_Buffer &buffer) = 0;
  // Dispatches the oldest queued notification; `buffer` receives it. 1 when
  // one was dispatched, 0 when none was queued, -1 on failure.
  virtual int dispatch_notify(QEL_Notification_Buffer &buffer) = 0;
  // dispatch_notify in two steps, so that the event loop sees what it is
  // about to dispatch: take_notification puts the oldest queued
  // notification into `buffer` (1, 0 when none was queued, -1 on
  // failure), dispatch_taken makes its upcall (1). Here the record read
  // from the pipe is the notification.
  virtual int take_notification(QEL_Notification_Buffer &) { return 1; }
  virtual int dispatch_taken(QEL_Notification_Buffer &buffer) {
    return dispatch_notify(buffer);
  }
  // Reads one wake-up record: 1, 0 when none is there, -1 on failure.
  virtual int read_notify_pipe(int handle, QEL_Notification_Buffer &buffer) = 0;
  // How many notifications one wake-up dispatches at most (-1: all).
  virtual void max_notify_iterations(int iterations) = 0;
  virtual int max_notify_iterations() = 0;
  // Drops queued notifications of `handler` (every handler when null) for
  // the bits of `mask`; the number dropped, or -1.
  virtual int purge_pending_notifications(
      QEL_Event_Handler *handler,
      unsigned long mask = QEL_Event_Handler::ALL_EVENTS_MASK) = 0;
  virtual void dump() const = 0;

protected:
  typedef int (QEL_Event_Handler::*Upcall)(int);

  // The upcall a notification for `mask` makes: handle_input for READ_MASK
  // and ACCEPT_MASK, handle_output for WRITE_MASK, handle_exception for
  // EXCEPT_MASK and, with `qos`, handle_qos and handle_group_qos for their
  // masks; null for any other mask.
  static Upcall upcall_for(unsigned long mask, bool qos);
  // Opens a notifier's wake-up pipe: both ends close-on-exec (a child
  // process must not hold them), the read end non-blocking and, with
  // `non_blocking_write`, the write end too. 0, or -1 with errno and the
  // pipe closed.
  static int open_wakeup_pipe(QEL_Pipe &pipe, bool non_blocking_write);
};

#endif
