/*
 * Serves queued accept requests from one listening socket. accept appends a request to pending_;
 * when the pseudo task reports the listen handle, handle_input pairs the oldest request with a new
 * connection and posts it to the proactor, whose event loop later runs complete and so the
 * handler. The handle is watched only while requests wait: the first one resumes it, and taking
 * the last suspends it. lock_ guards pending_ and open_, and a request has one owner at a time:
 * the queue, then the proactor.
 */
#include "qel/POSIX_Asynch_Accept.h"

#include <cerrno>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/Message_Block.h"
#include "qel/OS_Errno.h"
#include "qel/POSIX_Proactor.h"

namespace {

// Room for the two IPv4 socket addresses an accept reserves in the block.
constexpr size_t ADDRESS_ROOM = 32;

} // namespace

QEL_POSIX_Asynch_Accept_Result::QEL_POSIX_Asynch_Accept_Result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int listen_handle,
    int accept_handle, QEL_Message_Block &block, size_t bytes_to_read,
    const void *act, int event, int priority, int signal_number)
    : QEL_POSIX_Asynch_Result(handler_proxy, act, event, 0, 0, priority,
                              signal_number),
      block_(block), listen_handle_(listen_handle) {
  // The descriptor field holds the accepting side, not the listening one, which is kept in
  // listen_handle_.
  aio_fildes = accept_handle;
  aio_nbytes = bytes_to_read;
}

QEL_POSIX_Asynch_Accept_Result::~QEL_POSIX_Asynch_Accept_Result() {
  // Until a handler has been given the connection this object owns it, so a result destroyed while
  // still queued closes the socket. accepted_ keeps a request that got no connection from closing
  // anything.
  if (!delivered_ && accepted_)
    ::close(aio_fildes);
}

void QEL_POSIX_Asynch_Accept_Result::complete(size_t bytes_transferred,
                                              int success,
                                              const void *completion_key,
                                              unsigned long error) {
  record(bytes_transferred, success, completion_key, error);
  block_.wr_ptr(bytes_transferred);
  const QEL_Asynch_Accept::Result result(this);
  // With the handler gone, nobody takes the socket: it goes with us.
  QEL_Handler *const handler = this->handler();
  // Set before the call: from then on the socket is the handler's, and the destructor must leave
  // it alone.
  delivered_ = handler != nullptr;
  if (handler != nullptr)
    handler->handle_accept(result);
}

QEL_POSIX_Asynch_Accept::QEL_POSIX_Asynch_Accept(
    QEL_POSIX_Proactor *posix_proactor)
    : QEL_POSIX_Asynch_Operation(posix_proactor) {}

QEL_POSIX_Asynch_Accept::~QEL_POSIX_Asynch_Accept() {
  close();
  reactor(nullptr);
}

int QEL_POSIX_Asynch_Accept::open(const QEL_Handler::Proxy_Ptr &handler_proxy,
                                  int handle, const void *completion_key,
                                  QEL_Proactor *proactor) {
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;
    if (open_) {
      QELIB_LOG(LM_ERROR,
                "%N:%l:QEL_POSIX_Asynch_Accept::open:acceptor already open\n");
      return -1;
    }
    if (QEL_POSIX_Asynch_Operation::open(handler_proxy, handle, completion_key,
                                         proactor) == -1)
      return -1;
    open_ = true;
  }
  // Called with lock_ released, because handle_input and handle_close, which the registration
  // makes reachable, take it themselves.
  if (posix_proactor_->get_asynch_pseudo_task().register_io_handler(
          handle_, this, QEL_Event_Handler::ACCEPT_MASK, 1) == -1) {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    open_ = false;
    // Undoes the opening so that open can be tried again, and keeps close from closing a
    // descriptor that was never taken over.
    handle_ = -1;
    return -1;
  }
  return 0;
}

int QEL_POSIX_Asynch_Accept::accept(QEL_Message_Block &block,
                                    size_t bytes_to_read, int accept_handle,
                                    const void *act, int priority,
                                    int signal_number, int) {
  if (!is_open())
    return -1;
  // The first test keeps the unsigned subtraction from wrapping. Example: 100 bytes to read need
  // 132 of space; with 120 only 20 are left for the addresses, and the call fails with ENOBUFS.
  if (bytes_to_read > block.space() ||
      block.space() - bytes_to_read < ADDRESS_ROOM) {
    errno = ENOBUFS;
    return -1;
  }
  QEL_POSIX_Asynch_Accept_Result *const result =
      new (std::nothrow) QEL_POSIX_Asynch_Accept_Result(
          handler_proxy_, handle_, accept_handle, block, bytes_to_read, act,
          posix_proactor_->get_handle(), priority, signal_number);
  if (result == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // Ownership passes here even on failure, as enqueue then deletes the result itself.
  const int pending = enqueue(result);
  // The first request wakes the listen handle; later ones queue behind it.
  return pending == 1
             ? posix_proactor_->get_asynch_pseudo_task().resume_io_handler(
                   handle_)
             : (pending == -1 ? -1 : 0);
}

// The answer can be outdated once the lock is released, so enqueue tests open_ again.
bool QEL_POSIX_Asynch_Accept::is_open() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (guard.locked() && open_)
    return true;
  if (guard.locked())
    QELIB_LOG(LM_ERROR, "%N:%l:QEL_POSIX_Asynch_Accept::accept"
                        "acceptor was not opened before\n");
  return false;
}

// Returns the queue length, counted under the lock, so the caller can tell whether its request was
// the first.
int QEL_POSIX_Asynch_Accept::enqueue(QEL_POSIX_Asynch_Accept_Result *result) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  // Closed meanwhile: the request would never be served.
  if (!guard.locked() || !open_) {
    delete result;
    return -1;
  }
  try {
    pending_.push_back(result);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    QELIB_LOG(LM_ERROR, "%N:%l:%p\n",
              "QEL_POSIX_Asynch_Accept::accept: enqueue failed");
    delete result;
    return -1;
  }
  return static_cast<int>(pending_.size());
}

QEL_POSIX_Asynch_Accept_Result *QEL_POSIX_Asynch_Accept::next_request() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return nullptr;
  if (pending_.empty()) {
    QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t):%p\n",
              "QEL_POSIX_Asynch_Accept::handle_input: dequeueing failed");
    return nullptr;
  }
  QEL_POSIX_Asynch_Accept_Result *const result = pending_.front();
  pending_.pop_front();
  // Still under the lock, so that an accept() queuing now resumes after us.
  if (pending_.empty())
    posix_proactor_->get_asynch_pseudo_task().suspend_io_handler(handle_);
  return result;
}

int QEL_POSIX_Asynch_Accept::handle_input(int) {
  QEL_POSIX_Asynch_Accept_Result *const result = next_request();
  // Accepts even without a request: a connection left waiting would keep the listen handle
  // readable. SOCK_CLOEXEC keeps the new socket from passing to programs the process executes.
  const int accepted = QEL_OS::restart_on_eintr(
      [this] { return ::accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC); });
  if (result == nullptr) {
    // Nobody asked for this connection.
    if (accepted != -1)
      ::close(accepted);
    return 0;
  }
  if (accepted == -1) {
    // A failed accept still uses up the request; its handler learns the errno through the
    // completion.
    result->set_error(errno);
    QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t):%p\n",
              "QEL_POSIX_Asynch_Accept::handle_input: accept");
  }
  result->accepted(accepted);
  // Once posted, the result belongs to the proactor and may already be gone, so only the failure
  // path touches it again.
  if (result->post_completion(posix_proactor_) == -1) {
    QELIB_LOG(LM_ERROR, "Error:(%P | %t):%p\n",
              "QEL_POSIX_Asynch_Accept::handle_input:  <post_completion> "
              "failed");
    delete result; // and the connection
  }
  return 0;
}

// The caller must hold lock_. When open and asked to notify, each request completes with
// ECANCELED, no bytes and handle -1; otherwise it is destroyed silently.
size_t QEL_POSIX_Asynch_Accept::cancel_uncompleted(bool notify) {
  size_t removed = 0;
  while (!pending_.empty()) {
    QEL_POSIX_Asynch_Accept_Result *const result = pending_.front();
    pending_.pop_front();
    ++removed;
    if (!open_ || !notify) {
      delete result;
      continue;
    }
    result->accept_handle(-1);
    result->set_bytes_transferred(0);
    result->set_error(ECANCELED);
    if (result->post_completion(posix_proactor_) == -1) {
      QELIB_LOG(LM_ERROR, "(%P | %t):%p\n",
                "QEL_POSIX_Asynch_Accept::cancel_uncompleted");
      delete result;
    }
  }
  return removed;
}

int QEL_POSIX_Asynch_Accept::cancel() {
  size_t removed = 0;
  bool open = false;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;
    open = open_;
    removed = cancel_uncompleted(open_);
  }
  // 1 says there was nothing to cancel. An open acceptor gives 0 even with an empty queue.
  if (!open)
    return removed == 0 ? 1 : 0;
  posix_proactor_->get_asynch_pseudo_task().suspend_io_handler(handle_);
  return 0;
}

int QEL_POSIX_Asynch_Accept::close() {
  bool open = false;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;
    open = open_;
    cancel_uncompleted(open_);
  }
  // The watch ends before the descriptor is closed, since the system may give the same number to
  // another file at once.
  if (open && handle_ != -1)
    posix_proactor_->get_asynch_pseudo_task().remove_io_handler(handle_);
  if (handle_ != -1)
    ::close(handle_);
  // Makes a repeated close skip both the removal and the closing of the descriptor.
  handle_ = -1;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  open_ = false;
  return 0;
}

int QEL_POSIX_Asynch_Accept::handle_close(int, unsigned long) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return 0;
  // Requests still queued here are dropped without a completion, unlike in close, which notifies
  // their handlers while the acceptor is open.
  cancel_uncompleted(false);
  open_ = false;
  return 0;
}
