#ifndef QEL_SELECT_REACTOR_NOTIFY_H
#define QEL_SELECT_REACTOR_NOTIFY_H

// The notifier of the select family of reactors. Notifications wait in a
// queue; the wake-up is a private socket pair, the notify pipe, whose read
// end is registered with the reactor for reading. Exactly one record sits
// in the pipe while the queue is not empty, so a burst of notifications
// costs one write and the reactor reads one record per dispatch.

#include "qel/Notification_Queue.h"
#include "qel/Pipe.h"
#include "qel/Reactor_Notify.h"

class QEL_Select_Reactor_Impl;

class QEL_Select_Reactor_Notify : public QEL_Reactor_Notify {
public:
  QEL_Select_Reactor_Notify() = default;
  ~QEL_Select_Reactor_Notify() override;

  // Opens the pipe (close-on-exec; the read end non-blocking, the write end
  // blocking) and the queue, and registers the read end with `reactor` for
  // reading. `reactor` must be of the select family (else EINVAL); the
  // timer queue is not used. Disabled, nothing is opened and notify drops
  // every notification. 0, or -1 with errno and the pipe closed.
  int open(QEL_Reactor_Impl *reactor, QEL_Timer_Queue *timer_queue = nullptr,
           int disable_notify_pipe = 0) override;
  // Drops the pending notifications and closes the pipe: close's result.
  int close() override;

  // Queues the notification, holding a reference to an ENABLED handler
  // until it is dispatched or purged; writes the wake-up record when the
  // queue was empty (waiting at most `timeout` for room, ETIME when it
  // expires). 0, or -1 with errno and nothing queued.
  int notify(QEL_Event_Handler *handler = nullptr,
             unsigned long mask = QEL_Event_Handler::EXCEPT_MASK,
             QEL_Time_Value *timeout = nullptr) override;
  int dispatch_notifications(int &active_handles,
                             QEL_Handle_Set &read_set) override;
  // The reactor's upcall for the pipe: dispatches up to the iteration
  // limit, then lets threads waiting for the reactor's token have it. The
  // number dispatched, or -1 when the pipe failed.
  int handle_input(int handle) override;
  int notify_handle() override;
  int is_dispatchable(QEL_Notification_Buffer &buffer) override;
  int dispatch_notify(QEL_Notification_Buffer &buffer) override;
  int take_notification(QEL_Notification_Buffer &buffer) override;
  int dispatch_taken(QEL_Notification_Buffer &buffer) override;
  int read_notify_pipe(int handle, QEL_Notification_Buffer &buffer) override;
  // 0 is taken as 1.
  void max_notify_iterations(int iterations) override;
  int max_notify_iterations() override;
  int purge_pending_notifications(
      QEL_Event_Handler *handler,
      unsigned long mask = QEL_Event_Handler::ALL_EVENTS_MASK) override;
  void dump() const override {}

private:
  // Writes one record whole: 0, or -1 with errno.
  int write_record(const QEL_Notification_Buffer &buffer,
                   const QEL_Time_Value *timeout);
  // After the wake-up write for `ticket` failed: takes the notification
  // back unless it was dispatched or purged meanwhile. 1 when it was taken
  // back (its reference is the caller's again), else 0. errno is kept.
  int withdraw(QEL_Notification_Queue::Ticket ticket,
               const QEL_Time_Value *timeout);
  int fail_open();

  // Null while notifications are disabled.
  QEL_Select_Reactor_Impl *select_reactor_ = nullptr;
  QEL_Pipe notification_pipe_;
  int max_notify_iterations_ = -1;
  QEL_Notification_Queue notification_queue_;
};

#endif
