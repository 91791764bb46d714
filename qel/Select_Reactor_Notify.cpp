#include "qel/Select_Reactor_Notify.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>

#include "qel/Handle_Set.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/QEL.h"
#include "qel/Select_Reactor_Base.h"
#include "qel/Time_Value.h"

namespace {

constexpr size_t record_size = sizeof(QEL_Notification_Buffer);

} // namespace

QEL_Select_Reactor_Notify::~QEL_Select_Reactor_Notify() = default;

int QEL_Select_Reactor_Notify::open(QEL_Reactor_Impl *reactor,
                                    QEL_Timer_Queue *,
                                    int disable_notify_pipe) {
  if (disable_notify_pipe != 0) {
    select_reactor_ = nullptr;
    return 0;
  }
  select_reactor_ = dynamic_cast<QEL_Select_Reactor_Impl *>(reactor);
  if (select_reactor_ == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The write end stays blocking: a record is never dropped for want of
  // room, and the pipe holds one record per burst anyway.
  if (open_wakeup_pipe(notification_pipe_, false) == -1)
    return -1;
  if (notification_queue_.open() == -1 ||
      select_reactor_->register_handler(notification_pipe_.read_handle(), this,
                                        QEL_Event_Handler::READ_MASK) == -1)
    return fail_open();
  return 0;
}

int QEL_Select_Reactor_Notify::fail_open() {
  const QEL_Errno_Guard keep_reason;
  notification_pipe_.close();
  return -1;
}

int QEL_Select_Reactor_Notify::close() {
  notification_queue_.reset();
  return notification_pipe_.close();
}

int QEL_Select_Reactor_Notify::notify(QEL_Event_Handler *handler,
                                      unsigned long mask,
                                      QEL_Time_Value *timeout) {
  if (select_reactor_ == nullptr)
    return 0;
  // Until the notification is queued the reference is the holder's, so
  // every failure gives it back.
  QEL_Event_Handler_var safe_handler(handler);
  if (handler != nullptr)
    handler->add_reference();
  const QEL_Notification_Buffer buffer(handler, mask);
  QEL_Notification_Queue::Ticket ticket = 0;
  const int first = notification_queue_.push_new_notification(buffer, &ticket);
  if (first == -1)
    return -1;
  if (first == 1 && write_record(buffer, timeout) == -1) {
    // A notification reported as not made must not be dispatched later:
    // take it back, and drop its reference only if it was still queued.
    if (withdraw(ticket, timeout) == 0)
      safe_handler.release();
    return -1;
  }
  safe_handler.release(); // the queued notification owns the reference now
  return 0;
}

int QEL_Select_Reactor_Notify::withdraw(QEL_Notification_Queue::Ticket ticket,
                                        const QEL_Time_Value *timeout) {
  const QEL_Errno_Guard keep_errno;
  QEL_Event_Handler *handler = nullptr;
  bool more = false;
  const int withdrawn =
      notification_queue_.withdraw_notification(ticket, handler, more);
  // Notifications queued behind this one found the queue busy and wrote no
  // record of their own; without one they would wait for good.
  if (withdrawn == 1 && more)
    write_record(QEL_Notification_Buffer(), timeout);
  return withdrawn == 1 ? 1 : 0;
}

int QEL_Select_Reactor_Notify::write_record(
    const QEL_Notification_Buffer &buffer, const QEL_Time_Value *timeout) {
  const int handle = notification_pipe_.write_handle();
  const char *const bytes = reinterpret_cast<const char *>(&buffer);
  // MSG_NOSIGNAL: a pipe closed under a late notify fails with EPIPE
  // instead of ending the process. The pipe almost always has room: one
  // non-blocking send, and only a full pipe waits as the caller allows.
  ssize_t n = ::send(handle, bytes, record_size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    if (timeout != nullptr && *timeout == QEL_Time_Value::zero) {
      errno = ETIME;
      return -1;
    }
    n = QEL::send(handle, bytes, record_size, MSG_NOSIGNAL, timeout);
  }
  if (n == static_cast<ssize_t>(record_size))
    return 0;
  if (n <= 0)
    return -1;
  // Never leave half a record: the reader would wait for the rest.
  const size_t rest = record_size - static_cast<size_t>(n);
  return QEL::send_n(handle, bytes + n, rest, MSG_NOSIGNAL) ==
                 static_cast<ssize_t>(rest)
             ? 0
             : -1;
}

int QEL_Select_Reactor_Notify::dispatch_notifications(
    int &active_handles, QEL_Handle_Set &read_set) {
  const int read_handle = notification_pipe_.read_handle();
  if (read_handle == -1 || !read_set.is_set(read_handle))
    return 0;
  --active_handles;
  read_set.clr_bit(read_handle);
  return handle_input(read_handle);
}

int QEL_Select_Reactor_Notify::handle_input(int handle) {
  int dispatched = 0;
  int result = 0;
  QEL_Notification_Buffer buffer;
  while ((result = read_notify_pipe(handle, buffer)) > 0) {
    if (dispatch_notify(buffer) > 0 && ++dispatched == max_notify_iterations_)
      break;
  }
  if (select_reactor_ != nullptr)
    select_reactor_->renew();
  return result == -1 ? -1 : dispatched;
}

int QEL_Select_Reactor_Notify::notify_handle() {
  return notification_pipe_.read_handle();
}

int QEL_Select_Reactor_Notify::is_dispatchable(QEL_Notification_Buffer &) {
  return 1;
}

int QEL_Select_Reactor_Notify::read_notify_pipe(
    int handle, QEL_Notification_Buffer &buffer) {
  char *const bytes = reinterpret_cast<char *>(&buffer);
  const ssize_t n = QEL::recv(handle, bytes, record_size);
  if (n > 0) {
    if (static_cast<size_t>(n) < record_size) {
      const size_t rest = record_size - static_cast<size_t>(n);
      if (QEL::recv_n(handle, bytes + n, rest) != static_cast<ssize_t>(rest))
        return -1;
    }
    return 1;
  }
  // 0 is the end of the stream: the write end is gone, nothing will come.
  return n == -1 && errno == EAGAIN ? 0 : -1;
}

int QEL_Select_Reactor_Notify::dispatch_notify(
    QEL_Notification_Buffer &buffer) {
  const int popped = take_notification(buffer);
  return popped <= 0 ? popped : dispatch_taken(buffer);
}

int QEL_Select_Reactor_Notify::take_notification(
    QEL_Notification_Buffer &buffer) {
  bool more = false;
  QEL_Notification_Buffer next;
  const int popped =
      notification_queue_.pop_next_notification(buffer, more, next);
  // Keep one record in the pipe while notifications wait.
  if (popped > 0 && more)
    write_record(next, nullptr);
  return popped;
}

int QEL_Select_Reactor_Notify::dispatch_taken(QEL_Notification_Buffer &buffer) {
  QEL_Event_Handler *const handler = buffer.eh_;
  if (handler == nullptr)
    return 1;
  // Read before the upcall: a DISABLED handler may be gone after it.
  const bool counting = handler->reference_counting_policy().value() ==
                        QEL_Event_Handler::Reference_Counting_Policy::ENABLED;
  int status = 0;
  if (const Upcall upcall = upcall_for(buffer.mask_, true))
    status = (handler->*upcall)(-1);
  else
    QELIB_LOG(LM_ERROR, "invalid mask = %d\n", static_cast<int>(buffer.mask_));
  if (status == -1)
    handler->handle_close(-1, QEL_Event_Handler::EXCEPT_MASK);
  if (counting)
    handler->remove_reference();
  return 1;
}

void QEL_Select_Reactor_Notify::max_notify_iterations(int iterations) {
  max_notify_iterations_ = iterations == 0 ? 1 : iterations;
}

int QEL_Select_Reactor_Notify::max_notify_iterations() {
  return max_notify_iterations_;
}

int QEL_Select_Reactor_Notify::purge_pending_notifications(
    QEL_Event_Handler *handler, unsigned long mask) {
  return notification_queue_.purge_pending_notifications(handler, mask);
}
