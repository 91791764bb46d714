/*
 * Starts a non-blocking connect and turns its outcome into a result object posted to the proactor.
 * An outcome known at once goes from connect_i straight to post_result; a connection in progress
 * is parked in pending_ under its descriptor and then registered with the pseudo task. From there
 * handle_output, handle_close and cancel_all may compete for it, and whoever removes it from
 * pending_ becomes its sole owner and must pass it to post_result. lock_ guards open_ and pending_
 * and is released before calls into the reactor. The result carries the socket, so deleting an
 * undelivered result also closes it.
 */
#include "qel/POSIX_Asynch_Connect.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/Addr.h"
#include "qel/Guard_T.h"
#include "qel/Handle_Set.h"
#include "qel/Log_Macros.h"
#include "qel/POSIX_Proactor.h"
#include "qel/QEL.h"

QEL_POSIX_Asynch_Connect_Result::QEL_POSIX_Asynch_Connect_Result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int connect_handle,
    const void *act, int event, int priority, int signal_number)
    : QEL_POSIX_Asynch_Result(handler_proxy, act, event, 0, 0, priority,
                              signal_number) {
  aio_fildes = connect_handle;
  aio_nbytes = 0;
}

QEL_POSIX_Asynch_Connect_Result::~QEL_POSIX_Asynch_Connect_Result() {
  if (!delivered_ && aio_fildes != -1)
    ::close(aio_fildes);
}

void QEL_POSIX_Asynch_Connect_Result::complete(size_t bytes_transferred,
                                               int success,
                                               const void *completion_key,
                                               unsigned long error) {
  // The outcome has to be recorded first, because the wrapper passed to the handler reads it back
  // through this object.
  record(bytes_transferred, success, completion_key, error);
  const QEL_Asynch_Connect::Result result(this);
  // With the handler gone, nobody takes the socket: it goes with us.
  QEL_Handler *const handler = this->handler();
  // Set before the upcall: from then on the handler may close the socket, and the destructor must
  // not close that number again.
  delivered_ = handler != nullptr;
  if (handler != nullptr)
    handler->handle_connect(result);
}

QEL_POSIX_Asynch_Connect::QEL_POSIX_Asynch_Connect(
    QEL_POSIX_Proactor *posix_proactor)
    : QEL_POSIX_Asynch_Operation(posix_proactor) {}

QEL_POSIX_Asynch_Connect::~QEL_POSIX_Asynch_Connect() {
  // pending_ holds raw pointers and the reactor holds this object, so both are emptied while the
  // members still exist.
  close();
  reactor(nullptr);
}

int QEL_POSIX_Asynch_Connect::open(const QEL_Handler::Proxy_Ptr &handler_proxy,
                                   int handle, const void *completion_key,
                                   QEL_Proactor *proactor) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked() || open_)
    return -1;
  // No handle is known yet: the base's -1 for it does not matter.
  QEL_POSIX_Asynch_Operation::open(handler_proxy, handle, completion_key,
                                   proactor);
  open_ = true;
  return 0;
}

int QEL_POSIX_Asynch_Connect::connect(int connect_handle,
                                      const QEL_Addr &remote_sap,
                                      const QEL_Addr &local_sap, int reuse_addr,
                                      const void *act, int priority,
                                      int signal_number) {
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;
    if (!open_) {
      QELIB_LOG(LM_ERROR, "%N:%l:QEL_POSIX_Asynch_Connect::connect"
                          "connector was not opened before\n");
      return -1;
    }
  }
  // The lock is already released here, since post_result and the reactor calls below must run
  // without it.
  QEL_POSIX_Asynch_Connect_Result *const result = new (std::nothrow)
      QEL_POSIX_Asynch_Connect_Result(handler_proxy_, connect_handle, act,
                                      posix_proactor_->get_handle(), priority,
                                      signal_number);
  if (result == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // Both -1 (set-up failed) and 1 (finished) mean there is nothing to wait for. A connection
  // refused at once, for example, gives 1, is posted with ECONNREFUSED, and connect returns 0.
  if (connect_i(result, remote_sap, local_sap, reuse_addr) != 0)
    return post_result(result, true);
  const int handle = result->connect_handle();
  bool stored = false;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked()) {
      post_result(result, false);
      return -1;
    }
    try {
      // Stored before the handle is registered: the pseudo task's thread may call handle_output as
      // soon as registration succeeds, and it must find the result here.
      pending_.emplace(handle, result);
      stored = true;
    } catch (const std::bad_alloc &) {
      errno = ENOMEM;
    }
  }
  // Handled outside the guarded block because post_result takes lock_ itself. The log shows
  // ENOMEM, while the handler receives EFAULT.
  if (!stored) {
    QELIB_LOG(LM_ERROR, "%N:%l:%p\n", "QEL_POSIX_Asynch_Connect::connect:bind");
    result->set_error(EFAULT);
    return post_result(result, true);
  }
  if (posix_proactor_->get_asynch_pseudo_task().register_io_handler(
          handle, this, QEL_Event_Handler::CONNECT_MASK, 0) == -1) {
    // A concurrent cancel may already have taken the result, and then it belongs to that thread.
    // Going through take keeps it from being posted or deleted twice.
    QEL_POSIX_Asynch_Connect_Result *const taken = take(handle);
    if (taken != nullptr) {
      taken->set_error(EFAULT);
      post_result(taken, true);
    }
    return -1;
  }
  return 0;
}

int QEL_POSIX_Asynch_Connect::connect_i(QEL_POSIX_Asynch_Connect_Result *result,
                                        const QEL_Addr &remote_sap,
                                        const QEL_Addr &local_sap,
                                        int reuse_addr) {
  result->set_bytes_transferred(0);
  const auto fail = [result](const char *step) {
    // errno is saved before logging, which could overwrite it.
    result->set_error(errno);
    QELIB_LOG(LM_ERROR, "QEL_POSIX_Asynch_Connect::connect_i: %p\n", step);
    return -1;
  };
  int handle = result->connect_handle();
  if (handle == -1) {
    handle = ::socket(remote_sap.get_type(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle == -1)
      return fail("socket");
    // Stored at once so that the result owns the new socket; a failure in a later step then cannot
    // leak it.
    result->connect_handle(handle);
    const int one = 1;
    if (remote_sap.get_type() != AF_UNIX && reuse_addr != 0 &&
        ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) ==
            -1) {
      // What the socket-option wrapper reports for any failure.
      errno = ENOTSUP;
      return fail("setsockopt");
    }
  }
  // A local address with the type and size of sap_any stands for "none given"; bind is skipped and
  // the system picks the local end.
  if ((local_sap.get_type() != QEL_Addr::sap_any.get_type() ||
       local_sap.get_size() != QEL_Addr::sap_any.get_size()) &&
      ::bind(handle, static_cast<const sockaddr *>(local_sap.get_addr()),
             static_cast<socklen_t>(local_sap.get_size())) == -1)
    return fail("bind");
  if (QEL::set_flags(handle, O_NONBLOCK) == -1) {
    result->set_error(errno);
    QELIB_LOG(LM_ERROR, "%N:%l:%p\n",
              "QEL_POSIX_Asynch_Connect::connect_i: set_flags");
    return -1;
  }
  const int connected = QEL_OS::restart_on_eintr([&remote_sap, handle] {
    return ::connect(handle,
                     static_cast<const sockaddr *>(remote_sap.get_addr()),
                     static_cast<socklen_t>(remote_sap.get_size()));
  });
  if (connected == 0)
    return 1;
  if (errno == EINPROGRESS || errno == EAGAIN)
    return 0;
  // An immediate refusal counts as finished rather than as a set-up failure, so it is not logged
  // here.
  result->set_error(errno);
  return 1;
}

int QEL_POSIX_Asynch_Connect::post_result(
    QEL_POSIX_Asynch_Connect_Result *result, bool post_enable) {
  bool open = false;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    // A lock that could not be taken counts as closed, so the result is deleted rather than
    // posted.
    open = guard.locked() && open_;
  }
  if (open && post_enable) {
    // Once posting succeeds the proactor owns the result, and it must not be touched again here.
    if (result->post_completion(posix_proactor_) == 0)
      return 0;
    QELIB_LOG(LM_ERROR, "Error:(%P | %t):%p\n",
              "QEL_POSIX_Asynch_Connect::post_result:  <post_completion> "
              "failed");
  }
  delete result; // and its socket
  return -1;
}

// Finding and erasing under one lock hold lets just one of several competing threads get the
// result; the others see null and leave it alone.
QEL_POSIX_Asynch_Connect_Result *QEL_POSIX_Asynch_Connect::take(int handle) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return nullptr;
  const auto found = pending_.find(handle);
  if (found == pending_.end())
    return nullptr;
  QEL_POSIX_Asynch_Connect_Result *const result = found->second;
  pending_.erase(found);
  return result;
}

int QEL_POSIX_Asynch_Connect::handle_output(int handle) {
  QEL_POSIX_Asynch_Connect_Result *const result = take(handle);
  if (result == nullptr)
    return -1;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) == -1)
    error = errno;
  // Unregistered before posting: afterwards the handler may close the socket, and a new connect
  // could reuse the number and lose its own registration.
  posix_proactor_->get_asynch_pseudo_task().remove_io_handler(handle);
  result->set_bytes_transferred(0);
  result->set_error(static_cast<unsigned long>(error));
  post_result(result, true);
  return 0;
}

int QEL_POSIX_Asynch_Connect::handle_close(int handle, unsigned long) {
  posix_proactor_->get_asynch_pseudo_task().remove_io_handler(handle);
  QEL_POSIX_Asynch_Connect_Result *const result = take(handle);
  // Nothing pending means the result was already taken elsewhere, so no second completion is
  // posted.
  if (result == nullptr)
    return -1;
  result->set_bytes_transferred(0);
  result->set_error(ECANCELED);
  post_result(result, true);
  return 0;
}

int QEL_POSIX_Asynch_Connect::cancel_all() {
  std::map<int, QEL_POSIX_Asynch_Connect_Result *> cancelled;
  bool open = false;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;
    open = open_;
    // Swapping empties the shared map in one step, so the reactor and post_result can be called
    // without the lock, and later upcalls for these handles find nothing.
    cancelled.swap(pending_);
  }
  // Out of the reactor before the handler owns the sockets: a handle it
  // closes may come back at once for another connect.
  if (open && !cancelled.empty()) {
    QEL_Handle_Set handles;
    for (const auto &entry : cancelled)
      handles.set_bit(entry.first);
    posix_proactor_->get_asynch_pseudo_task().remove_io_handler(handles);
  }
  for (const auto &entry : cancelled) {
    entry.second->set_bytes_transferred(0);
    entry.second->set_error(ECANCELED);
    post_result(entry.second, true);
  }
  return static_cast<int>(cancelled.size());
}

int QEL_POSIX_Asynch_Connect::cancel() {
  const int removed = cancel_all();
  // Maps the count to the interface's codes: 3 removed gives 0, none removed gives 1, and a lock
  // failure stays -1.
  return removed == -1 ? -1 : (removed == 0 ? 1 : 0);
}

int QEL_POSIX_Asynch_Connect::close() {
  // Cancelling comes before open_ is cleared, because post_result deletes results instead of
  // posting them once the operation is closed.
  if (cancel_all() == -1)
    return -1;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  open_ = false;
  return 0;
}
