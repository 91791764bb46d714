/*
 * Runs an event loop on Linux epoll in which several threads may wait at once and each takes one
 * event per pass. handle_events() repeats run_pass(), which waits until a handle, a timer or the
 * notify pipe is ready and then calls the handler. Registrations live in a table indexed by handle
 * and guarded by repo_lock_; a handle counts as suspended during its upcall, and handlers are
 * called without that lock. Other threads reach the loop through a notification queue, with bytes
 * in a pipe that serve only to wake it. token_ orders opening, closing and configuration, while an
 * atomic count of waiting threads lets close() wait until they have left the shared parts.
 */
#include "qel/Dev_Poll_Reactor.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/Guard_T.h"
#include "qel/Handle_Set.h"
#include "qel/Log_Macros.h"
#include "qel/Member_Function_Command.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_Thread.h"
#include "qel/QEL.h"
#include "qel/Sig_Handler.h"
#include "qel/Signal.h"
#include "qel/Timer_Heap.h"

typedef QEL_Event_Handler EH;
typedef QEL_Dev_Poll_Reactor::Handler_Repository::Event_Tuple Event_Tuple;

namespace {

// A handler whose policy is not ENABLED may be deleted in its own handle_close, so callers ask
// this beforehand and touch the pointer after that call only if the answer was true.
bool counts_references(QEL_Event_Handler *eh) {
  return eh->reference_counting_policy().value() ==
         EH::Reference_Counting_Policy::ENABLED;
}

} // namespace

// ================================================================ notifier

QEL_Dev_Poll_Reactor_Notify::~QEL_Dev_Poll_Reactor_Notify() = default;

// With the pipe disabled this succeeds without setting dp_reactor_, and notify() then returns 0
// without queueing anything. Otherwise dp_reactor_ is stored last, because notify() takes a
// non-null pointer as leave to use the pipe and the queue.
int QEL_Dev_Poll_Reactor_Notify::open(QEL_Reactor_Impl *reactor,
                                      QEL_Timer_Queue *,
                                      int disable_notify_pipe) {
  if (disable_notify_pipe != 0)
    return 0;
  // The cast gives null both for a null reactor and for another kind of reactor, so one check
  // refuses both.
  QEL_Dev_Poll_Reactor *const dp_reactor =
      dynamic_cast<QEL_Dev_Poll_Reactor *>(reactor);
  if (dp_reactor == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Nothing may block a reactor's thread: both ends non-blocking.
  if (open_wakeup_pipe(notification_pipe_, true) == -1)
    return -1;
  if (notification_queue_.open() == -1) {
    const QEL_Errno_Guard keep;
    notification_pipe_.close();
    return -1;
  }
  dp_reactor_.store(dp_reactor);
  return 0;
}

// The pointer is cleared first, so that a notify() beginning from here on returns 0 and leaves the
// emptied queue and the closed pipe alone.
int QEL_Dev_Poll_Reactor_Notify::close() {
  dp_reactor_.store(nullptr);
  notification_queue_.reset();
  return notification_pipe_.close();
}

// The notification is queued before the byte is sent. In the other order a loop thread could
// swallow the byte, find the queue still empty and go back to waiting, and the notification would
// lie there with nothing to announce it. A null handler is allowed and makes a bare wake-up; the
// time-out is ignored, since nothing here blocks.
int QEL_Dev_Poll_Reactor_Notify::notify(QEL_Event_Handler *handler,
                                        unsigned long mask, QEL_Time_Value *) {
  if (dp_reactor_.load() == nullptr)
    return 0;
  // Until the notification is queued the reference is the holder's, so
  // every failure gives it back.
  QEL_Event_Handler_var safe_handler(handler);
  if (handler != nullptr)
    handler->add_reference();
  // The ticket names this one entry, so that a failed wake-up can take back exactly it and not an
  // equal notification queued by another thread.
  QEL_Notification_Queue::Ticket ticket = 0;
  if (notification_queue_.push_new_notification(
          QEL_Notification_Buffer(handler, mask), &ticket) == -1)
    return -1;
  if (wake() == -1) {
    // A notification reported as not made must not be dispatched later.
    const QEL_Errno_Guard keep;
    QEL_Event_Handler *queued = nullptr;
    bool more = false;
    // A result of 1 means the entry was still queued and is now out; safe_handler then keeps the
    // reference and drops it on return.
    if (notification_queue_.withdraw_notification(ticket, queued, more) != 1)
      safe_handler.release(); // dispatched meanwhile: its reference is gone
    return -1;
  }
  safe_handler.release(); // the queued notification owns the reference now
  return 0;
}

// Since it uses send(), the pipe's write end has to be a socket. MSG_NOSIGNAL turns a closed
// reading end into an error result instead of a SIGPIPE for the process.
int QEL_Dev_Poll_Reactor_Notify::wake() {
  const char byte = 0;
  if (::send(notification_pipe_.write_handle(), &byte, 1,
             MSG_DONTWAIT | MSG_NOSIGNAL) == 1)
    return 0;
  // A full pipe counts as success: it is readable already, so the loop will wake without this
  // byte.
  return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

// Not supported: the loop takes notifications one at a time with read_notify_pipe() and
// dispatch_notify().
int QEL_Dev_Poll_Reactor_Notify::dispatch_notifications(int &,
                                                        QEL_Handle_Set &) {
  errno = EOPNOTSUPP;
  return -1;
}

// dispatch_io_event() hands the notify handle to dispatch_notification() before it looks for a
// handler in the table, so this upcall is not part of the normal path.
int QEL_Dev_Poll_Reactor_Notify::handle_input(int) {
  QELIB_LOG(LM_ERROR, "SHOULD NOT BE HERE.\n");
  return -1;
}

int QEL_Dev_Poll_Reactor_Notify::notify_handle() {
  return notification_pipe_.read_handle();
}

int QEL_Dev_Poll_Reactor_Notify::is_dispatchable(QEL_Notification_Buffer &) {
  errno = EOPNOTSUPP;
  return -1;
}

// The buffer is reset first, so that when nothing is queued the caller finds a null handler and
// not what the buffer held before.
int QEL_Dev_Poll_Reactor_Notify::dequeue_one(QEL_Notification_Buffer &buffer) {
  buffer = QEL_Notification_Buffer();
  return read_notify_pipe(notification_pipe_.read_handle(), buffer);
}

// Gives 1 with the next notification that has a handler, or else the queue's own result, 0 or
// negative. For a queue holding a bare wake-up, A and B: the pipe is emptied, the wake-up is
// skipped, A is popped, and because B remains one new byte is sent, so that this or another thread
// comes back for B.
int QEL_Dev_Poll_Reactor_Notify::read_notify_pipe(
    int handle, QEL_Notification_Buffer &buffer) {
  // The bytes only wake the loop: the queue says what to do.
  char bytes[1024];
  // The pipe is emptied before the queue is read, not after. A notification queued after the last
  // pop then still has its byte in the pipe, while draining afterwards could swallow it.
  while (::recv(handle, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
  }
  for (;;) {
    bool more = false;
    QEL_Notification_Buffer next;
    const int popped =
        notification_queue_.pop_next_notification(buffer, more, next);
    if (popped <= 0)
      return popped;
    if (buffer.eh_ == nullptr)
      continue; // a bare wake-up has done its work
    // The pipe was emptied: the notifications still queued need a byte.
    if (more)
      wake();
    return 1;
  }
}

// Gives 1 whatever the handler returned, because the pass has done its work. The reference dropped
// at the end is the one notify() took when it queued the handler. Both upcalls get -1 as the
// handle, since a notification belongs to none.
int QEL_Dev_Poll_Reactor_Notify::dispatch_notify(
    QEL_Notification_Buffer &buffer) {
  QEL_Event_Handler *const handler = buffer.eh_;
  // This is the case when the pass found only bare wake-ups, or when another thread had already
  // emptied the queue.
  if (handler == nullptr)
    return 1;
  // Read before the upcall: a DISABLED handler may be gone after it.
  const bool counting = counts_references(handler);
  int status = 0;
  // A mask without an upcall is logged and leaves status at 0: the handler is not closed for it,
  // but its reference is still dropped.
  if (const Upcall upcall = upcall_for(buffer.mask_, false))
    status = (handler->*upcall)(-1);
  else
    QELIB_LOG(LM_ERROR, "dispatch_notify invalid mask = %d\n",
              static_cast<int>(buffer.mask_));
  if (status == -1)
    handler->handle_close(-1, buffer.mask_);
  if (counting)
    handler->remove_reference();
  return 1;
}

// Zero is stored as 1; other values, negative ones included, are kept as given.
void QEL_Dev_Poll_Reactor_Notify::max_notify_iterations(int iterations) {
  max_notify_iterations_ = iterations == 0 ? 1 : iterations;
}

int QEL_Dev_Poll_Reactor_Notify::max_notify_iterations() {
  return max_notify_iterations_;
}

int QEL_Dev_Poll_Reactor_Notify::purge_pending_notifications(
    QEL_Event_Handler *handler, unsigned long mask) {
  return notification_queue_.purge_pending_notifications(handler, mask);
}

// ============================================================== repository

QEL_Dev_Poll_Reactor::Handler_Repository::~Handler_Repository() {
  delete[] handlers_;
}

// The table is indexed by the handle number itself, so size bounds the highest handle and not just
// the number of registrations: with 1024, the last usable handle is 1023. The new array is
// allocated before the old one is deleted, so running out of memory leaves the old table in place.
int QEL_Dev_Poll_Reactor::Handler_Repository::open(size_t size) {
  Event_Tuple *const handlers = new (std::nothrow) Event_Tuple[size];
  if (handlers == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  delete[] handlers_;
  handlers_ = handlers;
  max_size_ = size;
  size_ = 0;
  // Raised only: a small reactor must not lower the limit for the rest of
  // the process.
  return QEL::set_handle_limit(
      size > INT_MAX ? INT_MAX : static_cast<int>(size), 1);
}

// Only frees the table: no handle_close is called and no reference dropped. close_registrations()
// therefore unbinds the entries it finds before it calls this.
int QEL_Dev_Poll_Reactor::Handler_Repository::close() {
  delete[] handlers_;
  handlers_ = nullptr;
  max_size_ = 0;
  size_ = 0;
  return 0;
}

// The slot must be free. An old entry would be overwritten without dropping its handler's
// reference, and size_ would count the handle twice; register_handler_i() looks first. Callers
// hold repo_lock_.
int QEL_Dev_Poll_Reactor::Handler_Repository::bind(int handle,
                                                   QEL_Event_Handler *handler,
                                                   unsigned long mask) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (handle == -1)
    handle = handler->get_handle();
  if (!handle_in_range(handle)) {
    errno = EINVAL;
    return -1;
  }
  Event_Tuple &tuple = handlers_[handle];
  // The generation outlives the reset of the slot and grows with each bind. If an upcall began on
  // handle 7 at generation 4 and the same handler was meanwhile removed and registered again, the
  // slot says 5, and still_registered() can tell that the upcall's registration is gone.
  const unsigned long generation = tuple.generation + 1;
  tuple = Event_Tuple();
  tuple.event_handler = handler;
  tuple.mask = mask;
  tuple.generation = generation;
  handler->add_reference();
  ++size_;
  return 0;
}

// With decr_refcnt false the registration's reference passes to the caller, who drops it once
// handle_close has run. The slot is wiped except for its generation, from which the next bind()
// counts on.
int QEL_Dev_Poll_Reactor::Handler_Repository::unbind(int handle,
                                                     bool decr_refcnt) {
  Event_Tuple *const tuple = find(handle);
  if (tuple == nullptr)
    return -1;
  if (decr_refcnt)
    tuple->event_handler->remove_reference();
  const unsigned long generation = tuple->generation;
  *tuple = Event_Tuple();
  tuple->generation = generation;
  --size_;
  return 0;
}

// ========================================================== the reactor

QEL_Dev_Poll_Reactor::QEL_Dev_Poll_Reactor(QEL_Sig_Handler *sh,
                                           QEL_Timer_Queue *tq,
                                           int disable_notify_pipe,
                                           QEL_Reactor_Notify *notify, int,
                                           int s_queue)
    : token_(this, s_queue), lock_adapter_(token_),
      repo_lock_(nullptr, QEL_Thread_Mutex::adaptive_attributes()) {
  // A negative limit becomes 0, which open() refuses with EINVAL. A constructor cannot return the
  // failure, so it is logged, and initialized() tells whether the reactor can be used.
  const int limit = QEL::max_handles();
  if (open(limit > 0 ? static_cast<size_t>(limit) : 0, false, sh, tq,
           disable_notify_pipe, notify) == -1)
    QELIB_LOG(LM_ERROR, "%p\n",
              "QEL_Dev_Poll_Reactor::open failed inside "
              "QEL_Dev_Poll_Reactor::CTOR");
}

QEL_Dev_Poll_Reactor::QEL_Dev_Poll_Reactor(
    size_t size, bool restart, QEL_Sig_Handler *sh, QEL_Timer_Queue *tq,
    int disable_notify_pipe, QEL_Reactor_Notify *notify, int, int s_queue)
    : token_(this, s_queue), lock_adapter_(token_),
      repo_lock_(nullptr, QEL_Thread_Mutex::adaptive_attributes()) {
  if (open(size, restart, sh, tq, disable_notify_pipe, notify) == -1)
    QELIB_LOG(LM_ERROR, "%p\n",
              "QEL_Dev_Poll_Reactor::open failed inside "
              "QEL_Dev_Poll_Reactor::CTOR");
}

// close() may have run before: the epoll descriptor is then -1 and the ownership flags are false,
// so a second run releases nothing twice.
QEL_Dev_Poll_Reactor::~QEL_Dev_Poll_Reactor() {
  close();
}

// Builds in the order of need: helper objects, epoll descriptor, handle table, notifier, then the
// pipe's registration, which uses all of these. initialized_ is set last. From the epoll step on,
// a failure goes through close(), which undoes whatever exists by then. An open reactor is refused
// with -1 and left as it is.
int QEL_Dev_Poll_Reactor::open(size_t size, bool restart, QEL_Sig_Handler *sh,
                               QEL_Timer_Queue *tq, int disable_notify_pipe,
                               QEL_Reactor_Notify *notify) {
  QEL_Guard<Token> guard(token_);
  if (!guard.locked() || initialized_)
    return -1;

  restart_ = restart;
  signal_handler_ = sh;
  timer_queue_ = tq;
  // Somebody else may put timers straight into a queue that was passed in, without the reactor
  // hearing of it. wait_limit() then has to ask the queue on every pass.
  timers_shared_ = tq != nullptr;
  notify_handler_ = notify;
  if (make_owned() == -1) {
    // errno is set after the deletes, which could change it.
    release_owned();
    errno = ENOMEM;
    return -1;
  }

  // epoll_create() takes an int that must be positive. When the size is refused, poll_fd_ is still
  // -1, which the next step reads as the failure.
  if (size == 0 || size > INT_MAX) {
    errno = EINVAL;
  } else {
    poll_fd_ = ::epoll_create(static_cast<int>(size));
  }
  int result = poll_fd_ == -1 ? -1 : 0;
  if (result == 0) {
    QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
    result = repo.locked() ? handler_rep_.open(size) : -1;
  }
  if (result == 0)
    result = notify_handler_->open(this, nullptr, disable_notify_pipe);
  // notify_fd_ is set only once the registration has worked. dispatch_io_event() recognises the
  // pipe by it, and wait_for_loop_threads() takes it as proof that waiting threads can be woken.
  if (result == 0 && disable_notify_pipe == 0) {
    QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
    const int handle = notify_handler_->notify_handle();
    result = repo.locked()
                 ? register_handler_i(handle, notify_handler_, EH::READ_MASK)
                 : -1;
    if (result == 0)
      notify_fd_ = handle;
  }
  if (result == -1) {
    // close() takes token_ again while open() still holds it, so this relies on the token letting
    // its owner in a second time.
    const QEL_Errno_Guard keep;
    close();
    return -1;
  }
  initialized_ = true;
  return 0;
}

// Creates just the helpers the caller did not supply. Each flag is set right after its own
// allocation, so if the timer heap cannot be made after the signal handler was, only the signal
// handler is marked and release_owned() deletes only that.
int QEL_Dev_Poll_Reactor::make_owned() {
  if (signal_handler_ == nullptr) {
    signal_handler_ = new (std::nothrow) QEL_Sig_Handler;
    if (signal_handler_ == nullptr)
      return -1;
    delete_signal_handler_ = true;
  }
  if (timer_queue_ == nullptr) {
    timer_queue_ = new (std::nothrow) QEL_Timer_Heap;
    if (timer_queue_ == nullptr)
      return -1;
    delete_timer_queue_ = true;
  }
  if (notify_handler_ == nullptr) {
    notify_handler_ = new (std::nothrow) QEL_Dev_Poll_Reactor_Notify;
    if (notify_handler_ == nullptr)
      return -1;
    delete_notify_handler_ = true;
  }
  return 0;
}

void QEL_Dev_Poll_Reactor::release_owned() {
  if (delete_signal_handler_) {
    delete signal_handler_;
    signal_handler_ = nullptr;
    delete_signal_handler_ = false;
  }
  if (delete_timer_queue_) {
    delete timer_queue_;
    timer_queue_ = nullptr;
    delete_timer_queue_ = false;
  }
  if (delete_notify_handler_) {
    delete notify_handler_;
    notify_handler_ = nullptr;
    delete_notify_handler_ = false;
  }
}

// The order matters. initialized_ goes down first, so that loop threads leave, and they are waited
// for before anything they use is closed. The registrations go while the timer queue and the
// notifier still exist: their handle_close may cancel timers, and the notifier is itself in the
// table.
int QEL_Dev_Poll_Reactor::close() {
  QEL_Guard<Token> guard(token_);
  if (!guard.locked())
    return -1;
  initialized_ = false;
  wait_for_loop_threads();
  int result = 0;
  // Taken out atomically, so that later readers get -1 and not a number the system may have given
  // to another file. The interest set goes with the epoll descriptor, so the handles need no
  // removal one by one.
  const int poll_fd = poll_fd_.exchange(-1);
  if (poll_fd != -1)
    result = ::close(poll_fd);
  notify_fd_ = -1;
  if (delete_signal_handler_) {
    delete signal_handler_;
    signal_handler_ = nullptr;
    delete_signal_handler_ = false;
  }
  close_registrations();
  if (delete_timer_queue_) {
    delete timer_queue_;
    delete_timer_queue_ = false;
  } else if (timer_queue_ != nullptr) {
    // A queue supplied from outside is closed but not deleted: it stays its owner's.
    timer_queue_->close();
  }
  timer_queue_ = nullptr;
  QEL_Reactor_Notify *const notifier = notify_handler_;
  if (notifier != nullptr) {
    // Unhooked first: notify() reads the pointer without the token.
    notify_handler_ = nullptr;
    notifier->close();
    if (delete_notify_handler_)
      delete notifier;
    delete_notify_handler_ = false;
  }
  initialized_ = false;
  return result;
}

// A pass stops counting before its upcall begins, so a handler that calls close() from an upcall
// does not wait here for its own thread.
void QEL_Dev_Poll_Reactor::wait_for_loop_threads() {
  // They leave at once when they see the reactor closed; those already in
  // epoll_wait() find the pipe readable (nobody reads it now) and wake in
  // turn. Without a pipe they cannot be woken: close() does not wait.
  if (waiting_.load() == 0 || notify_fd_.load() == -1)
    return;
  wakeup_all_threads();
  while (waiting_.load() != 0)
    QEL_OS::thr_yield();
}

// Each registration is taken out under the lock and its handler is called without it, so
// handle_close may use the reactor's registration calls. The table itself is freed once the end is
// reached.
void QEL_Dev_Poll_Reactor::close_registrations() {
  // The bound is read at every step: handle_close may bind or unbind.
  for (int handle = 0;; ++handle) {
    QEL_Event_Handler *eh = nullptr;
    unsigned long mask = 0;
    {
      QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
      if (!repo.locked() ||
          static_cast<size_t>(handle) >= handler_rep_.max_size()) {
        if (repo.locked())
          handler_rep_.close();
        return;
      }
      Event_Tuple *const tuple = handler_rep_.find(handle);
      if (tuple == nullptr)
        continue;
      eh = tuple->event_handler;
      mask = tuple->mask;
      // With false, the registration's reference passes to this loop, which drops it after
      // handle_close.
      handler_rep_.unbind(handle, false);
    }
    // Read before handle_close: the application usually deletes a
    // handler it owns there.
    const bool counting = counts_references(eh);
    eh->handle_close(handle, mask);
    if (counting)
      eh->remove_reference();
  }
}

int QEL_Dev_Poll_Reactor::current_info(int, size_t &) {
  errno = EOPNOTSUPP;
  return -1;
}

// The former handler is deleted only if the reactor made it, and the new one stays the caller's.
// Null is accepted; signal registrations then fail with ESHUTDOWN.
int QEL_Dev_Poll_Reactor::set_sig_handler(QEL_Sig_Handler *signal_handler) {
  QEL_Guard<Token> guard(token_);
  if (!guard.locked())
    return -1;
  if (delete_signal_handler_)
    delete signal_handler_;
  signal_handler_ = signal_handler;
  delete_signal_handler_ = false;
  return 0;
}

// The new queue may hold timers already and stays the caller's, so it is marked as shared and not
// as owned. With null, schedule_timer() fails with ESHUTDOWN and the waits have no timer to end
// them.
int QEL_Dev_Poll_Reactor::timer_queue(QEL_Timer_Queue *tq) {
  QEL_Guard<Token> guard(token_);
  if (!guard.locked())
    return -1;
  if (delete_timer_queue_)
    delete timer_queue_;
  else if (timer_queue_ != nullptr)
    timer_queue_->close();
  timer_queue_ = tq;
  timers_shared_ = true;
  delete_timer_queue_ = false;
  return 0;
}

// Timers scheduled directly on the queue do not change timer_state_, so from the first call on the
// passes can no longer skip the queue when that state says it is empty.
QEL_Timer_Queue *QEL_Dev_Poll_Reactor::timer_queue() const {
  // The caller may schedule on it directly.
  timers_shared_ = true;
  return timer_queue_;
}

// ---------------------------------------------------------- the event loop

namespace {

// What run_pass gives when the wait must be made again.
constexpr int again = 2;

// The monotonic clock is used so that setting the system's time cannot stretch or cut a wait. As
// an example, 3 s and 2500 ns give 3000002.
int64_t monotonic_usecs() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A caller's relative time-out, counted down in handle_events(). Nothing
// is waited for before epoll_wait(), which takes the time as it is: the
// clock is read when the call starts, when it ends and in between only
// when a wait is repeated; plain microseconds keep the sums cheap.
class Time_Left {
public:
  // Null stands for a wait without limit, and the clock is then not read at all.
  explicit Time_Left(QEL_Time_Value *left)
      : left_(left), since_(left != nullptr ? monotonic_usecs() : 0) {}
  // The last reading, made on every way out of handle_events(), leaves the time still unused in
  // the caller's own value.
  ~Time_Left() { update(); }
  Time_Left(const Time_Left &) = delete;
  Time_Left &operator=(const Time_Left &) = delete;

  // Takes the time since the last reading off; false when none is left.
  bool update() {
    if (left_ == nullptr)
      return true;
    const int64_t now = monotonic_usecs();
    // With 2 s 500000 us left and 700000 us gone since the last reading, 1800000 remains and is
    // stored as 1 s 800000 us.
    const int64_t left = static_cast<int64_t>(left_->sec()) * 1000000 +
                         left_->usec() - (now - since_);
    // Moved on at each reading, so that the next one, the destructor's included, does not take the
    // same stretch off again.
    since_ = now;
    if (left <= 0) {
      *left_ = QEL_Time_Value::zero;
      return false;
    }
    *left_ = QEL_Time_Value(static_cast<int32_t>(left / 1000000),
                            static_cast<int32_t>(left % 1000000));
    return true;
  }

private:
  QEL_Time_Value *const left_;
  int64_t since_;
};

} // namespace

// A loop thread's pass through handle_events(): counted among the waiting
// threads until its dispatch begins, so that close() knows when nobody
// uses the epoll descriptor, the timer queue or the notifier any more.
class QEL_Dev_Poll_Reactor::Pass {
public:
  // The pass is counted before the reactor's state is checked, while close() clears initialized_
  // before it reads the count. So either the pass sees the reactor closed or close() sees the
  // pass.
  explicit Pass(std::atomic<int> &waiting) : waiting_(waiting) {
    waiting_.fetch_add(1);
  }
  ~Pass() { leave(); }
  Pass(const Pass &) = delete;
  Pass &operator=(const Pass &) = delete;

  // Called before an upcall and again by the destructor; counted_ makes sure that the count goes
  // down once. Without the early call, a handler that closes the reactor would wait for itself.
  void leave() {
    if (counted_) {
      counted_ = false;
      waiting_.fetch_sub(1);
    }
  }

private:
  std::atomic<int> &waiting_;
  bool counted_ = true;
};

// Gives a positive value when something was dispatched, 0 when the time ran out and -1 on failure.
// Only an interrupted wait with restart set, or a timer that was not quite due, leads to another
// turn. run_pass() reads the limit through the same pointer that left counts down, so a repeated
// wait gets only what remains.
int QEL_Dev_Poll_Reactor::handle_events(QEL_Time_Value *max_wait_time) {
  Time_Left left(max_wait_time);
  Pass pass(waiting_);
  for (;;) {
    // Checked on every turn, so that a loop whose waits keep being repeated still ends when it is
    // told to stop.
    if (stopping()) {
      errno = ESHUTDOWN;
      return -1;
    }
    const int result = run_pass(max_wait_time, pass);
    if (result != again)
      return result;
    if (!left.update())
      return 0;
  }
}

int QEL_Dev_Poll_Reactor::handle_events(QEL_Time_Value &max_wait_time) {
  return handle_events(&max_wait_time);
}

int QEL_Dev_Poll_Reactor::alertable_handle_events(
    QEL_Time_Value *max_wait_time) {
  return handle_events(max_wait_time);
}

int QEL_Dev_Poll_Reactor::alertable_handle_events(
    QEL_Time_Value &max_wait_time) {
  return handle_events(&max_wait_time);
}

// One pass takes at most one event from epoll, which leaves the others to the other threads. Its
// result is that of handle_events(), or again when the wait has to be repeated.
int QEL_Dev_Poll_Reactor::run_pass(QEL_Time_Value *max_wait_time, Pass &pass) {
  QEL_Time_Value buffer;
  bool timers = false;
  // timers is true only when a timer ends the wait before the caller's own limit would. That flag
  // later tells a timer falling due from the caller's time running out, as epoll_wait() gives 0
  // for both.
  const QEL_Time_Value *const limit = wait_limit(max_wait_time, buffer, timers);
  epoll_event event;
  int found = 0;
  // Timers first: with one due there is no wait.
  if (!timers || *limit != QEL_Time_Value::zero)
    found = ::epoll_wait(poll_fd_.load(std::memory_order_relaxed), &event, 1,
                         wait_milliseconds(limit));
  if (found == 1)
    return dispatch_io_event(event, pass);
  if (found == -1) {
    if (errno != EINTR) {
      const QEL_Errno_Guard keep;
      QELIB_LOG(LM_ERROR, "%t: %p\n", "epoll_wait");
      return -1;
    }
    if (restart_.load(std::memory_order_relaxed))
      return again;
    if (QEL_Sig_Handler::sig_pending() == 0)
      return -1;
    // The signal's handler ran: that was the event.
    QEL_Sig_Handler::sig_pending(0);
    return 1;
  }
  // The wait lasted as long as the caller allowed and no timer was due before that.
  if (!timers)
    return 0;
  // The queue runs the command just before the upcall.
  QEL_Member_Function_Command<Pass> leave(pass, &Pass::leave);
  const int expired = timer_queue_->expire_single(leave);
  // None due yet by the queue's clock: the wait goes on.
  return expired == 0 ? again : expired;
}

QEL_Time_Value *QEL_Dev_Poll_Reactor::wait_limit(QEL_Time_Value *max_wait_time,
                                                 QEL_Time_Value &buffer,
                                                 bool &timers) {
  timers = false;
  QEL_Timer_Queue *const tq = timer_queue_;
  // An odd state means the queue may hold timers, an even one that a pass found it empty, which
  // saves asking again. The state must be read before the queue: if it was 5, the queue looked
  // empty and schedule_timer() has made it 7 meanwhile, the exchange from 5 to 6 fails and the new
  // timer is not overlooked.
  unsigned long state = timer_state_.load();
  if (tq == nullptr || (state % 2 == 0 && !timers_shared_.load()))
    return max_wait_time;
  QEL_Time_Value *const earliest = tq->calculate_timeout(nullptr, &buffer);
  if (earliest == nullptr) {
    // Empty: the passes leave it alone until a timer is scheduled, unless
    // one was scheduled since the state was read.
    if (state % 2 != 0)
      timer_state_.compare_exchange_strong(state, state + 1);
    return max_wait_time;
  }
  if (max_wait_time != nullptr && *max_wait_time <= *earliest)
    return max_wait_time;
  timers = true;
  return earliest;
}

// Null becomes -1, which epoll_wait() and poll() take as no limit. Fractions are rounded up, so
// 1500 us become 2 ms and 1 us becomes 1 ms. Rounded down, the last fraction before a timer would
// be a wait of 0, and the loop would spin until the timer was due.
int QEL_Dev_Poll_Reactor::wait_milliseconds(const QEL_Time_Value *timeout) {
  if (timeout == nullptr)
    return -1;
  const int64_t usec =
      static_cast<int64_t>(timeout->sec()) * 1000000 + timeout->usec();
  if (usec <= 0)
    return 0;
  const int64_t ms = (usec + 999) / 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Only looks and dispatches nothing. Gives 1 when an event waits or when the wait was bounded by a
// timer, which is then due, and 0 when nothing came or the loop is deactivated. It counts as a
// pass, so that close() does not close the epoll descriptor under the poll.
int QEL_Dev_Poll_Reactor::work_pending(const QEL_Time_Value &max_wait_time) {
  if (deactivated_.load() != 0)
    return 0;
  Pass pass(waiting_);
  if (!initialized_.load()) {
    errno = ESHUTDOWN;
    return -1;
  }
  // The epoll descriptor polls readable while an event waits; nothing is
  // taken from it.
  QEL_Time_Value mwt(max_wait_time);
  QEL_Time_Value buffer;
  bool timers = false;
  const QEL_Time_Value *const limit = wait_limit(&mwt, buffer, timers);
  pollfd ready = {poll_fd_.load(), POLLIN, 0};
  const int found = ::poll(&ready, 1, wait_milliseconds(limit));
  if (found == -1)
    return -1;
  return found > 0 || timers ? 1 : 0;
}

// Handles one notification per pass. The pipe is not one-shot, so several threads may wake for the
// same byte; the late ones read a null handler and return 1 without an upcall.
int QEL_Dev_Poll_Reactor::dispatch_notification(Pass &pass) {
  // Left unread while the loop stops: the pipe stays readable, and every
  // thread waiting wakes in its turn.
  if (stopping()) {
    errno = ESHUTDOWN;
    return -1;
  }
  QEL_Reactor_Notify *const notifier = notify_handler_;
  QEL_Notification_Buffer buffer;
  const int read = notifier->read_notify_pipe(
      notify_fd_.load(std::memory_order_relaxed), buffer);
  // A deactivation whose byte was just read must still wake the others.
  if (stopping())
    wakeup_all_threads();
  // The upcall may take long or close the reactor, so the thread stops counting before it.
  pass.leave();
  if (read == -1)
    return -1;
  return notifier->dispatch_notify(buffer);
}

// The event was one-shot, so the kernel reports nothing more for this handle until it is armed
// again. Under the lock the entry is marked as suspended, and what the upcall needs is copied out;
// the upcall runs without the lock, and finish_upcall() puts the handle back to work.
int QEL_Dev_Poll_Reactor::dispatch_io_event(const epoll_event &event,
                                            Pass &pass) {
  const int handle = event.data.fd;
  const uint32_t events = event.events;
  if (handle == notify_fd_.load(std::memory_order_relaxed))
    return dispatch_notification(pass);
  pass.leave();

  typedef int (EH::*Upcall)(int);
  QEL_Event_Handler *eh = nullptr;
  unsigned long mask = 0;
  Upcall upcall = nullptr;
  unsigned long generation = 0;
  bool reactor_resumes = false;
  bool counting = false;
  {
    QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
    if (!repo.locked())
      return -1;
    Event_Tuple *const tuple = handler_rep_.find(handle);
    if (tuple == nullptr)
      return 0; // removed since epoll reported it
    // In an upcall, or suspended: a mask change by another thread armed
    // the handle again after a loop thread had taken its event but before
    // that thread got here. The handle is armed again when the upcall
    // ends (or when it is resumed), and reports then what still holds.
    if (tuple->suspended)
      return 0;
    eh = tuple->event_handler;
    // One upcall per event; the one-shot handle reports the rest again
    // once it is re-armed.
    if ((events & EPOLLOUT) != 0) {
      mask = EH::WRITE_MASK;
      upcall = &EH::handle_output;
    } else if ((events & EPOLLPRI) != 0) {
      mask = EH::EXCEPT_MASK;
      upcall = &EH::handle_exception;
    } else if ((events & EPOLLIN) != 0) {
      // Data comes before an error or a hang-up: with EPOLLIN and EPOLLHUP together the handler
      // can still read what the peer sent before it closed.
      mask = EH::READ_MASK;
      upcall = &EH::handle_input;
    } else if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
      // An error or hang-up with nothing to read or write ends the registration. The call lets go
      // of repo_lock_ while it calls the handler, so tuple must not be used after it.
      remove_handler_i(handle, EH::ALL_EVENTS_MASK, eh);
      return 1;
    } else {
      QELIB_LOG(LM_ERROR, "(%t) dispatch_io h %d unknown events 0x%x\n", handle,
                events);
      // Nothing to call: armed again, so that the handle is not lost.
      arm(handle, tuple->mask, tuple->controlled);
      return 0;
    }
    // Keeps other threads out of this handler for this handle, and makes mask changes wait for the
    // end of the upcall. controlled stays as it is, because the handle remains in the epoll set,
    // unlike after suspend_handler_i().
    tuple->suspended = true;
    // Zero from resume_handler() leaves the re-arming to the reactor; with any other value the
    // application has to resume the handle itself. awaiting_resume records that the reactor still
    // owes it, and a suspend or resume during the upcall clears it.
    reactor_resumes = eh->resume_handler() == 0;
    tuple->awaiting_resume = reactor_resumes;
    generation = tuple->generation;
    // Taken under the lock: a removal by another thread must not drop the
    // last reference first.
    counting = counts_references(eh);
    if (counting)
      eh->add_reference();
  }

  // A positive result asks for another call at once, on this thread and without going through
  // epoll.
  int status;
  do
    status = (eh->*upcall)(handle);
  while (status > 0);
  const int result =
      finish_upcall(handle, eh, mask, generation, reactor_resumes, status);
  if (counting)
    eh->remove_reference();
  return result;
}

// A negative status removes only the event that was being handled: if handle_input fails on a
// handle registered for reading and writing, READ_MASK is cleared and the handle is armed again
// for writing alone.
int QEL_Dev_Poll_Reactor::finish_upcall(int handle, QEL_Event_Handler *eh,
                                        unsigned long mask,
                                        unsigned long generation,
                                        bool reactor_resumes, int status) {
  // Neither a removal nor a re-arming is due, so the lock is not needed.
  if (status == 0 && !reactor_resumes)
    return 1;
  QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
  if (!repo.locked())
    return status == 0 ? -1 : 1;
  // The registration may have gone during the upcall, and the handle may
  // even belong to someone else now: then there is nothing to do.
  Event_Tuple *tuple = still_registered(handle, eh, generation);
  if (tuple != nullptr && status < 0) {
    remove_handler_i(handle, mask, eh);
    // Looked up again, because handle_close ran without the lock and may have changed or replaced
    // the entry.
    tuple = still_registered(handle, eh, generation);
  }
  // Suspended by the application during the upcall: it stays so.
  if (tuple != nullptr && reactor_resumes && tuple->awaiting_resume) {
    tuple->awaiting_resume = false;
    resume_handler_i(handle, *tuple);
  }
  return 1;
}

// The handler's address alone is not enough: the same handler may have been registered anew, or a
// new one may have been created at the same address. The caller holds repo_lock_, and the pointer
// is good only while it does.
Event_Tuple *QEL_Dev_Poll_Reactor::still_registered(int handle,
                                                    QEL_Event_Handler *eh,
                                                    unsigned long generation) {
  Event_Tuple *const tuple = handler_rep_.find(handle);
  return tuple != nullptr && tuple->event_handler == eh &&
                 tuple->generation == generation
             ? tuple
             : nullptr;
}

int QEL_Dev_Poll_Reactor::deactivated() {
  return deactivated_.load();
}

// The flag is stored before the wake-up, so that the threads it wakes find it set and leave the
// pipe unread for the next.
void QEL_Dev_Poll_Reactor::deactivate(int do_stop) {
  deactivated_.store(do_stop);
  wakeup_all_threads();
}

// ------------------------------------------------------------ registration

uint32_t QEL_Dev_Poll_Reactor::reactor_mask_to_poll_event(unsigned long mask) {
  // A pending connect waits for both directions, an accept only for input. A mask with none of
  // these bits gives 0, and epoll reports only errors and hang-ups for such a handle.
  uint32_t events = 0;
  if ((mask & (EH::READ_MASK | EH::ACCEPT_MASK | EH::CONNECT_MASK)) != 0)
    events |= EPOLLIN;
  if ((mask & (EH::WRITE_MASK | EH::CONNECT_MASK)) != 0)
    events |= EPOLLOUT;
  if ((mask & EH::EXCEPT_MASK) != 0)
    events |= EPOLLPRI;
  return events;
}

// EPOLL_CTL_MOD also switches a one-shot handle on again after it has fired, and a condition that
// still holds is then reported afresh. controlled says whether the handle is in the epoll set:
// adding one that is there fails with EEXIST, changing one that is not fails with ENOENT.
int QEL_Dev_Poll_Reactor::arm(int handle, unsigned long mask, bool controlled) {
  epoll_event ev{};
  ev.events = reactor_mask_to_poll_event(mask) | EPOLLONESHOT;
  ev.data.fd = handle;
  return ::epoll_ctl(poll_fd_, controlled ? EPOLL_CTL_MOD : EPOLL_CTL_ADD,
                     handle, &ev);
}

int QEL_Dev_Poll_Reactor::register_handler(QEL_Event_Handler *handler,
                                           unsigned long mask) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return register_handler(handler->get_handle(), handler, mask);
}

int QEL_Dev_Poll_Reactor::register_handler(int handle,
                                           QEL_Event_Handler *handler,
                                           unsigned long mask) {
  QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
  if (!repo.locked())
    return -1;
  return register_handler_i(handle, handler, mask);
}

int QEL_Dev_Poll_Reactor::register_handler(int, int, QEL_Event_Handler *,
                                           unsigned long) {
  errno = EOPNOTSUPP;
  return -1;
}

// The first failure stops the loop, and the handles before it stay registered.
int QEL_Dev_Poll_Reactor::register_handler(const QEL_Handle_Set &handles,
                                           QEL_Event_Handler *handler,
                                           unsigned long mask) {
  QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
  if (!repo.locked())
    return -1;
  QEL_Handle_Set_Iterator it(handles);
  for (int handle = it(); handle != -1; handle = it())
    if (register_handler_i(handle, handler, mask) == -1)
      return -1;
  return 0;
}

// The caller holds repo_lock_. For a handle the same handler already has, the new bits are added
// to the old mask: READ_MASK followed by WRITE_MASK gives both, without a second reference or a
// new generation. For a new handle the lock also holds back a thread that gets an event at once,
// until the entry is complete.
int QEL_Dev_Poll_Reactor::register_handler_i(int handle,
                                             QEL_Event_Handler *handler,
                                             unsigned long mask) {
  if (handle == -1 || mask == EH::NULL_MASK || handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (Event_Tuple *const tuple = handler_rep_.find(handle)) {
    // Another handler's registration must not swallow this one.
    if (tuple->event_handler != handler) {
      errno = EEXIST;
      return -1;
    }
    if (mask_ops_i(handle, mask, ADD_MASK) == -1) {
      const QEL_Errno_Guard keep;
      QELIB_LOG(LM_ERROR, "%p\n", "mask_ops_i");
      return -1;
    }
    return 0;
  }
  if (handler_rep_.bind(handle, handler, mask) == -1)
    return -1;
  epoll_event ev{};
  ev.events = reactor_mask_to_poll_event(mask);
  // The notify pipe stays armed while notifications wait.
  if (!is_notifier(handler))
    ev.events |= EPOLLONESHOT;
  ev.data.fd = handle;
  // EEXIST: the number was closed without a removal while its file stays
  // open under another number; the stale entry becomes this one.
  if (::epoll_ctl(poll_fd_, EPOLL_CTL_ADD, handle, &ev) == -1 &&
      (errno != EEXIST ||
       ::epoll_ctl(poll_fd_, EPOLL_CTL_MOD, handle, &ev) == -1)) {
    const QEL_Errno_Guard keep;
    QELIB_LOG(LM_ERROR, "%p\n", "epoll_ctl");
    // The handler learns of the failure from the result, not from handle_close; true drops the
    // reference that bind() took.
    handler_rep_.unbind(handle, true);
    return -1;
  }
  handler_rep_.find(handle)->controlled = true;
  return 0;
}

int QEL_Dev_Poll_Reactor::remove_handler(QEL_Event_Handler *handler,
                                         unsigned long mask) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return remove_handler(handler->get_handle(), mask);
}

int QEL_Dev_Poll_Reactor::remove_handler(int handle, unsigned long mask) {
  QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
  if (!repo.locked())
    return -1;
  return remove_handler_i(handle, mask);
}

// The lock is taken anew for each handle, as each removal may call the application. The first
// failure ends the loop with the earlier handles already removed.
int QEL_Dev_Poll_Reactor::remove_handler(const QEL_Handle_Set &handles,
                                         unsigned long mask) {
  QEL_Handle_Set_Iterator it(handles);
  for (int handle = it(); handle != -1; handle = it())
    if (remove_handler(handle, mask) == -1)
      return -1;
  return 0;
}

// The caller holds repo_lock_, which is released and taken again around the upcall, so entries
// found before this call must be looked up again after it. With eh null, whoever owns the handle
// is removed. With eh given, the table is changed only if the handle is still its own, but eh gets
// its handle_close either way, unless DONT_CALL is set.
int QEL_Dev_Poll_Reactor::remove_handler_i(int handle, unsigned long mask,
                                           QEL_Event_Handler *eh) {
  Event_Tuple *const tuple = handler_rep_.find(handle);
  if (tuple == nullptr && eh == nullptr)
    return -1;
  QEL_Event_Handler *to_close = eh;
  bool unbound = false;
  if (tuple != nullptr && (eh == nullptr || eh == tuple->event_handler)) {
    // Taking READ_MASK from a handle registered for reading and writing leaves it registered for
    // writing, and handle_close is told READ_MASK. Only an empty mask unbinds the handle.
    if (mask_ops_i(handle, mask, CLR_MASK) == -1) {
      // Closed before its removal: the kernel has dropped it from the
      // interest set already, and the registration must go with it.
      if (errno != EBADF && errno != ENOENT)
        return -1;
      tuple->mask = EH::NULL_MASK;
      tuple->controlled = false;
    }
    to_close = tuple->event_handler;
    // Gone before handle_close, which may close the handle and have it
    // registered anew.
    if (tuple->mask == EH::NULL_MASK)
      unbound = handler_rep_.unbind(handle, false) == 0;
  }
  // Read before handle_close: the application usually deletes a handler
  // it owns there.
  const bool drop_reference = unbound && counts_references(to_close);
  const bool call = (mask & EH::DONT_CALL) == 0;
  if (call || drop_reference) {
    // Both calls may run application code that comes back into the reactor. The lock is taken
    // again below because the caller's guard expects to hold it.
    repo_lock_.release();
    if (call)
      to_close->handle_close(handle, mask);
    if (drop_reference)
      to_close->remove_reference();
    repo_lock_.acquire();
  }
  return 0;
}

// ------------------------------------------------- suspension, resumption

int QEL_Dev_Poll_Reactor::with_repo_lock(int handle, Handle_Op op) {
  QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
  if (!repo.locked())
    return -1;
  return (this->*op)(handle);
}

int QEL_Dev_Poll_Reactor::with_repo_lock(QEL_Event_Handler *handler,
                                         Handle_Op op) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return with_repo_lock(handler->get_handle(), op);
}

// The whole set is handled under one lock. A failure stops the loop, and the handles before it
// stay changed.
int QEL_Dev_Poll_Reactor::each_handle(const QEL_Handle_Set &handles,
                                      Handle_Op op) {
  QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
  if (!repo.locked())
    return -1;
  QEL_Handle_Set_Iterator it(handles);
  for (int handle = it(); handle != -1; handle = it())
    if ((this->*op)(handle) == -1)
      return -1;
  return 0;
}

// Applies op only to entries in the given state. A handle in an upcall counts as suspended too, so
// resume_handlers() reaches it as well.
int QEL_Dev_Poll_Reactor::each_registered(bool suspended, Handle_Op op) {
  QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
  if (!repo.locked())
    return -1;
  const int end = static_cast<int>(handler_rep_.max_size());
  for (int handle = 0; handle < end; ++handle) {
    Event_Tuple *const tuple = handler_rep_.find(handle);
    // The notify pipe is not the application's: it stays armed as it is.
    if (tuple != nullptr && tuple->suspended == suspended &&
        !is_notifier(tuple->event_handler) && (this->*op)(handle) == -1)
      return -1;
  }
  return 0;
}

int QEL_Dev_Poll_Reactor::suspend_handler(QEL_Event_Handler *handler) {
  return with_repo_lock(handler, &QEL_Dev_Poll_Reactor::suspend_handler_i);
}

int QEL_Dev_Poll_Reactor::suspend_handler(int handle) {
  return with_repo_lock(handle, &QEL_Dev_Poll_Reactor::suspend_handler_i);
}

int QEL_Dev_Poll_Reactor::suspend_handler(const QEL_Handle_Set &handles) {
  return each_handle(handles, &QEL_Dev_Poll_Reactor::suspend_handler_i);
}

int QEL_Dev_Poll_Reactor::suspend_handlers() {
  return each_registered(false, &QEL_Dev_Poll_Reactor::suspend_handler_i);
}

int QEL_Dev_Poll_Reactor::resume_handler(QEL_Event_Handler *handler) {
  return with_repo_lock(handler, &QEL_Dev_Poll_Reactor::resume_handler_i);
}

int QEL_Dev_Poll_Reactor::resume_handler(int handle) {
  return with_repo_lock(handle, &QEL_Dev_Poll_Reactor::resume_handler_i);
}

int QEL_Dev_Poll_Reactor::resume_handler(const QEL_Handle_Set &handles) {
  return each_handle(handles, &QEL_Dev_Poll_Reactor::resume_handler_i);
}

int QEL_Dev_Poll_Reactor::resume_handlers() {
  return each_registered(true, &QEL_Dev_Poll_Reactor::resume_handler_i);
}

// Takes the handle out of the epoll set altogether but keeps its registration and mask, from which
// resume_handler_i() adds it again.
int QEL_Dev_Poll_Reactor::suspend_handler_i(int handle) {
  Event_Tuple *const tuple = handler_rep_.find(handle);
  if (tuple == nullptr)
    return -1;
  // In an upcall: the reactor must not re-arm it when the upcall ends.
  tuple->awaiting_resume = false;
  // Already out of the set. A handle in an upcall is suspended but still controlled, and goes on
  // to be removed from the set.
  if (tuple->suspended && !tuple->controlled)
    return 0;
  if (tuple->controlled &&
      ::epoll_ctl(poll_fd_, EPOLL_CTL_DEL, handle, nullptr) == -1)
    return -1;
  tuple->controlled = false;
  tuple->suspended = true;
  return 0;
}

int QEL_Dev_Poll_Reactor::resume_handler_i(int handle) {
  Event_Tuple *const tuple = handler_rep_.find(handle);
  return tuple == nullptr ? -1 : resume_handler_i(handle, *tuple);
}

// If the arming fails the entry stays suspended, so the call can be made again. With an empty mask
// there is nothing to arm: only the mark is cleared, and mask_ops_i() arms the handle when bits
// are added.
int QEL_Dev_Poll_Reactor::resume_handler_i(int handle, Event_Tuple &tuple) {
  if (!tuple.suspended)
    return 0;
  // The reactor no longer owes a resumption when the upcall ends, as this call takes its place.
  tuple.awaiting_resume = false;
  if (tuple.mask != EH::NULL_MASK) {
    if (arm(handle, tuple.mask, tuple.controlled) == -1)
      return -1;
    tuple.controlled = true;
  }
  tuple.suspended = false;
  return 0;
}

// ------------------------------------------------------------------- masks

int QEL_Dev_Poll_Reactor::mask_ops(QEL_Event_Handler *handler,
                                   unsigned long mask, int ops) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return mask_ops(handler->get_handle(), mask, ops);
}

int QEL_Dev_Poll_Reactor::mask_ops(int handle, unsigned long mask, int ops) {
  QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
  if (!repo.locked())
    return -1;
  return mask_ops_i(handle, mask, ops);
}

// Gives the mask from before the change, so adding WRITE_MASK to a handle that has READ_MASK
// returns READ_MASK. The caller holds repo_lock_.
int QEL_Dev_Poll_Reactor::mask_ops_i(int handle, unsigned long mask, int ops) {
  Event_Tuple *const tuple = handler_rep_.find(handle);
  if (tuple == nullptr)
    return -1;
  // A signal handler that changes registrations must not find one half
  // made.
  QEL_Sig_Guard sb;
  const unsigned long old_mask = tuple->mask;
  unsigned long new_mask;
  switch (ops) {
  case GET_MASK:
    return static_cast<int>(old_mask);
  case SET_MASK:
    new_mask = mask;
    break;
  case ADD_MASK:
    new_mask = old_mask | mask;
    break;
  case CLR_MASK:
    new_mask = old_mask & ~mask;
    break;
  default:
    errno = EINVAL;
    return -1;
  }
  tuple->mask = new_mask;
  // Suspended: the new mask takes effect when the handle is resumed.
  if (tuple->suspended && (!tuple->controlled || new_mask != EH::NULL_MASK))
    return static_cast<int>(old_mask);
  if (new_mask != EH::NULL_MASK) {
    // Changing the entry is tried first. ENOENT means that the handle is not in the epoll set, for
    // instance because its mask was empty until now, and it is then added.
    if (arm(handle, new_mask, true) == -1 &&
        (errno != ENOENT || arm(handle, new_mask, false) == -1))
      return -1;
    tuple->controlled = true;
  } else {
    // A handle in an upcall gets here too when its mask becomes empty, and leaves the set at once
    // without waiting for the upcall to end.
    if (::epoll_ctl(poll_fd_, EPOLL_CTL_DEL, handle, nullptr) == -1)
      return -1;
    tuple->controlled = false;
  }
  return static_cast<int>(old_mask);
}

int QEL_Dev_Poll_Reactor::schedule_wakeup(QEL_Event_Handler *handler,
                                          unsigned long mask) {
  return mask_ops(handler, mask, ADD_MASK);
}

int QEL_Dev_Poll_Reactor::schedule_wakeup(int handle, unsigned long mask) {
  return mask_ops(handle, mask, ADD_MASK);
}

int QEL_Dev_Poll_Reactor::cancel_wakeup(QEL_Event_Handler *handler,
                                        unsigned long mask) {
  return mask_ops(handler, mask, CLR_MASK);
}

int QEL_Dev_Poll_Reactor::cancel_wakeup(int handle, unsigned long mask) {
  return mask_ops(handle, mask, CLR_MASK);
}

int QEL_Dev_Poll_Reactor::ready_ops(QEL_Event_Handler *, unsigned long, int) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_Dev_Poll_Reactor::ready_ops(int, unsigned long, int) {
  errno = EOPNOTSUPP;
  return -1;
}

// ----------------------------------------------------------------- timers

long QEL_Dev_Poll_Reactor::schedule_timer(QEL_Event_Handler *handler,
                                          const void *act,
                                          const QEL_Time_Value &delay,
                                          const QEL_Time_Value &interval) {
  // The timer is queued first, then the state is changed, then a thread is woken, so that whoever
  // sees the new state or the wake-up also finds the timer in the queue.
  QEL_Guard<Token> guard(token_);
  if (!guard.locked())
    return -1;
  if (timer_queue_ == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  // The queue wants an absolute time. It is made from the queue's own clock, since that decides
  // when the timer is due.
  const long id = timer_queue_->schedule(
      handler, act, timer_queue_->gettimeofday() + delay, interval);
  if (id == -1)
    return -1;
  // A new odd state: the passes look at the queue again.
  unsigned long state = timer_state_.load();
  // The result is odd and differs from the old value whatever that was: 6 becomes 9 and 9 becomes
  // 11. The loop repeats if another thread changed the state in between.
  while (!timer_state_.compare_exchange_weak(state, (state | 1) + 2)) {
  }
  // Threads waiting already may wait past the new timer: one must wake.
  if (waiting_.load() != 0)
    wakeup_all_threads();
  return id;
}

int QEL_Dev_Poll_Reactor::reset_timer_interval(long timer_id,
                                               const QEL_Time_Value &interval) {
  QEL_Guard<Token> guard(token_);
  if (!guard.locked())
    return -1;
  if (timer_queue_ == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  return timer_queue_->reset_interval(timer_id, interval);
}

// The queue has its own lock: no token.
int QEL_Dev_Poll_Reactor::cancel_timer(QEL_Event_Handler *handler,
                                       int dont_call_handle_close) {
  // Read once, so that the check and the call use the same pointer even if close() clears the
  // member meanwhile. On a closed reactor the answer is 0, as nothing is left to cancel.
  QEL_Timer_Queue *const tq = timer_queue_;
  return tq == nullptr ? 0 : tq->cancel(handler, dont_call_handle_close);
}

int QEL_Dev_Poll_Reactor::cancel_timer(long timer_id, const void **act,
                                       int dont_call_handle_close) {
  QEL_Timer_Queue *const tq = timer_queue_;
  return tq == nullptr ? 0 : tq->cancel(timer_id, act, dont_call_handle_close);
}

// ----------------------------------------------------------------- signals

int QEL_Dev_Poll_Reactor::register_handler(int signum,
                                           QEL_Event_Handler *new_sh,
                                           QEL_Sig_Action *new_disp,
                                           QEL_Event_Handler **old_sh,
                                           QEL_Sig_Action *old_disp) {
  if (signal_handler_ == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  return signal_handler_->register_handler(signum, new_sh, new_disp, old_sh,
                                           old_disp);
}

// Tries every signal of the set from 1 to 64 even after a failure. With 2, 9 and 15 in the set and
// 9 refused, 2 and 15 are still dealt with and the result is -1.
template <class OP>
int QEL_Dev_Poll_Reactor::each_signal(const QEL_Sig_Set &sigset, OP op) {
  int failed = 0;
  for (int s = 1; s <= 64; ++s)
    if (sigset.is_member(s) == 1 && op(s) == -1)
      ++failed;
  return failed > 0 ? -1 : 0;
}

int QEL_Dev_Poll_Reactor::register_handler(const QEL_Sig_Set &sigset,
                                           QEL_Event_Handler *new_sh,
                                           QEL_Sig_Action *new_disp) {
  // One copy serves the whole set, so that its signals all go to the same handler object.
  QEL_Sig_Handler *const sh = signal_handler_;
  if (sh == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  return each_signal(sigset, [&](int s) {
    return sh->register_handler(s, new_sh, new_disp, nullptr, nullptr);
  });
}

int QEL_Dev_Poll_Reactor::remove_handler(int signum, QEL_Sig_Action *new_disp,
                                         QEL_Sig_Action *old_disp, int sigkey) {
  if (signal_handler_ == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  return signal_handler_->remove_handler(signum, new_disp, old_disp, sigkey);
}

int QEL_Dev_Poll_Reactor::remove_handler(const QEL_Sig_Set &sigset) {
  QEL_Sig_Handler *const sh = signal_handler_;
  if (sh == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  return each_signal(sigset, [&](int s) {
    return sh->remove_handler(s, nullptr, nullptr, -1);
  });
}

// Gives -1 when the signal has no handler. The out pointer may be null for a mere question, and no
// reference is added here, unlike in the lookup by handle.
int QEL_Dev_Poll_Reactor::handler(int signum, QEL_Event_Handler **handler) {
  QEL_Sig_Handler *const sh = signal_handler_;
  QEL_Event_Handler *const eh = sh != nullptr ? sh->handler(signum) : nullptr;
  if (eh == nullptr)
    return -1;
  if (handler != nullptr)
    *handler = eh;
  return 0;
}

// ----------------------------------------------------------- notification

int QEL_Dev_Poll_Reactor::notify(QEL_Event_Handler *handler, unsigned long mask,
                                 QEL_Time_Value *timeout) {
  // Takes no token, so it does not wait for a thread that holds it. close() clears this pointer
  // before it closes the notifier, and later calls fail with ESHUTDOWN.
  QEL_Reactor_Notify *const notifier = notify_handler_;
  if (notifier == nullptr) {
    errno = ESHUTDOWN;
    return -1;
  }
  return notifier->notify(handler, mask, timeout) == -1 ? -1 : 0;
}

void QEL_Dev_Poll_Reactor::max_notify_iterations(int iterations) {
  QEL_Guard<Token> guard(token_);
  if (guard.locked() && notify_handler_ != nullptr)
    notify_handler_->max_notify_iterations(iterations);
}

int QEL_Dev_Poll_Reactor::max_notify_iterations() {
  QEL_Guard<Token> guard(token_);
  if (!guard.locked() || notify_handler_ == nullptr)
    return -1;
  return notify_handler_->max_notify_iterations();
}

int QEL_Dev_Poll_Reactor::purge_pending_notifications(QEL_Event_Handler *eh,
                                                      unsigned long mask) {
  QEL_Reactor_Notify *const notifier = notify_handler_;
  return notifier == nullptr ? 0
                             : notifier->purge_pending_notifications(eh, mask);
}

// Sends a single bare wake-up. In normal running the first thread to read it uses it up; only
// while the loop stops is it left unread, so that the threads wake one after another. A failure to
// send it is not reported.
void QEL_Dev_Poll_Reactor::wakeup_all_threads() {
  notify(nullptr, EH::NULL_MASK);
}

// ----------------------------------------------------------------- queries

QEL_Event_Handler *QEL_Dev_Poll_Reactor::find_handler(int handle) {
  QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
  if (!repo.locked())
    return nullptr;
  Event_Tuple *const tuple = handler_rep_.find(handle);
  if (tuple == nullptr)
    return nullptr;
  // Taken under the lock, so that a removal by another thread cannot drop the last reference
  // first. The caller has to give it back.
  tuple->event_handler->add_reference();
  return tuple->event_handler;
}

// Every bit of mask must be registered: asking for reading and writing fails on a handle
// registered only for reading, while an empty mask matches any registered handle. A reference is
// added only when the handler is handed out.
int QEL_Dev_Poll_Reactor::handler(int handle, unsigned long mask,
                                  QEL_Event_Handler **handler) {
  QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
  if (!repo.locked())
    return -1;
  Event_Tuple *const tuple = handler_rep_.find(handle);
  if (tuple == nullptr || (tuple->mask & mask) != mask)
    return -1;
  if (handler != nullptr) {
    *handler = tuple->event_handler;
    tuple->event_handler->add_reference();
  }
  return 0;
}

bool QEL_Dev_Poll_Reactor::initialized() {
  QEL_Guard<Token> guard(token_);
  return guard.locked() && initialized_;
}

// The notify pipe is registered like any other handle and is counted too.
size_t QEL_Dev_Poll_Reactor::size() const {
  QEL_Guard<QEL_Thread_Mutex> repo(repo_lock_);
  return handler_rep_.size();
}

// The loop has no owner thread, as any number of threads may be in handle_events() together. The
// call succeeds and leaves the output untouched.
int QEL_Dev_Poll_Reactor::owner(QEL_thread_t, QEL_thread_t *) {
  return 0;
}

int QEL_Dev_Poll_Reactor::owner(QEL_thread_t *) {
  return 0;
}

bool QEL_Dev_Poll_Reactor::restart() {
  QEL_Guard<Token> guard(token_);
  return guard.locked() && restart_;
}

// Gives the previous setting, and also false when the token could not be had. The passes read
// restart_ without the token, so a change takes effect at the next interrupted wait.
bool QEL_Dev_Poll_Reactor::restart(bool restart) {
  QEL_Guard<Token> guard(token_);
  if (!guard.locked())
    return false;
  const bool previous = restart_;
  restart_ = restart;
  return previous;
}

// Accepted without effect; the getter below fails with EOPNOTSUPP.
void QEL_Dev_Poll_Reactor::requeue_position(int) {}

int QEL_Dev_Poll_Reactor::requeue_position() {
  errno = EOPNOTSUPP;
  return -1;
}
