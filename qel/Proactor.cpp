/*
 * Runs asynchronous I/O through one implementation object, adding to it a timer queue with its own
 * thread, event loops that several threads can share, and a process-wide instance. The constructor
 * sets up the implementation, then the queue, then the timer thread, and close() ends the thread
 * before it touches the other two. The loops share an end flag and a count of running threads: the
 * count tells the ending call how many wake-ups to post. The process-wide pointer and its
 * ownership flag change only under the static object guard, while the pointer alone is also read
 * without it. The factory calls go straight to the implementation.
 */
#include "qel/Proactor.h"

#include <cerrno>
#include <new>

#include "qel/Framework_Component_T.h"
#include "qel/Framework_Repository.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/Object_Manager.h"
#include "qel/POSIX_SIG_Proactor.h"
#include "qel/Proactor_Handle_Timeout_Upcall.h"
#include "qel/Service_Config.h"
#include "qel/Time_Value.h"

// Atomic because instance() first reads it without the guard.
std::atomic<QEL_Proactor *> QEL_Proactor::proactor_{nullptr};
// Says whether close_singleton() deletes the current instance. It is a plain bool, so it is read
// and written only with the static object guard held.
bool QEL_Proactor::delete_proactor_ = false;

// The early returns leave the later members at their null defaults, which close() and the timer
// methods test for. A constructor cannot return an error, so errno and a null implementation() are
// what a caller can check.
QEL_Proactor::QEL_Proactor(QEL_Proactor_Impl *implementation,
                           bool delete_implementation, TIMER_QUEUE *timer_queue)
    : implementation_(implementation),
      delete_implementation_(delete_implementation) {
  if (implementation_ == nullptr) {
    implementation_ = new (std::nothrow) QEL_POSIX_SIG_Proactor(1024);
    if (implementation_ == nullptr) {
      errno = ENOMEM;
      return;
    }
    // Overrides the caller's argument: what was made here must be deleted here, even though the
    // argument's default is false.
    delete_implementation_ = true;
  }
  // The queue has to be in place before the timer thread is started below.
  this->timer_queue(timer_queue);
  timer_handler_ = new (std::nothrow) QEL_Proactor_Timer_Handler(*this);
  if (timer_handler_ == nullptr) {
    errno = ENOMEM;
    return;
  }
  // A thread that does not start is only logged. The facade stays usable for I/O, and
  // timer_handler_ stays set.
  if (timer_handler_->start() == -1)
    QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t):%p\n",
              "Task::activate:could not create thread\n");
}

// Expects no concurrent use of the old queue, since nothing here locks. Timers still pending in
// the old queue are not carried over to the new one.
void QEL_Proactor::timer_queue(TIMER_QUEUE *timer_queue) {
  if (delete_timer_queue_) {
    delete timer_queue_;
    // Cleared at once, so that a failed allocation below leaves a null queue that nobody tries to
    // delete.
    delete_timer_queue_ = false;
  }
  timer_queue_ = timer_queue;
  if (timer_queue_ == nullptr) {
    timer_queue_ = new (std::nothrow) QEL_Proactor_Timer_Heap;
    if (timer_queue_ == nullptr) {
      errno = ENOMEM;
      return;
    }
    delete_timer_queue_ = true;
  }
  typedef QEL_Timer_Queue_Upcall_Base<QEL_Handler *,
                                      QEL_Proactor_Handle_Timeout_Upcall>
      Upcall_Queue;
  // Only a queue with this upcall type has a functor to bind. Another kind of queue is accepted as
  // it is, and its expiries must find their way to a proactor by themselves.
  if (Upcall_Queue *const upcalls = dynamic_cast<Upcall_Queue *>(timer_queue_))
    upcalls->upcall_functor().proactor(*this);
}

long QEL_Proactor::schedule_timer(QEL_Handler &handler, const void *act,
                                  const QEL_Time_Value &time) {
  // A zero interval makes it a one-shot timer.
  return schedule_timer(handler, act, time, QEL_Time_Value::zero);
}

long QEL_Proactor::schedule_repeating_timer(QEL_Handler &handler,
                                            const void *act,
                                            const QEL_Time_Value &interval) {
  // The interval also serves as the first delay: with 5 s the timer is due after 5, 10 and 15 s,
  // not at once.
  return schedule_timer(handler, act, interval, interval);
}

long QEL_Proactor::schedule_timer(QEL_Handler &handler, const void *act,
                                  const QEL_Time_Value &delay,
                                  const QEL_Time_Value &interval) {
  if (timer_queue_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // The queue works with absolute times, so the delay is added to the queue's own clock and not to
  // another one. At queue time 100 s, a delay of 2 s gives an expiry of 102 s.
  const QEL_Time_Value expiry = timer_queue_->gettimeofday() + delay;
  const long id = timer_queue_->schedule(&handler, act, expiry, interval);
  // Signalled only once the timer is in the queue, because the new timer may be due earlier than
  // anything the thread knew of. The signal's result is ignored, as the timer is scheduled either
  // way.
  if (id != -1 && timer_handler_ != nullptr)
    timer_handler_->signal();
  return id;
}

// Without a queue no timer can be pending, so 0 is the same answer as for an unknown id.
int QEL_Proactor::cancel_timer(long timer_id, const void **act,
                               int dont_call_handle_close) {
  return timer_queue_ == nullptr
             ? 0
             : timer_queue_->cancel(timer_id, act, dont_call_handle_close);
}

int QEL_Proactor::cancel_timer(QEL_Handler &handler,
                               int dont_call_handle_close) {
  return timer_queue_ == nullptr
             ? 0
             : timer_queue_->cancel(&handler, dont_call_handle_close);
}

QEL_Proactor::~QEL_Proactor() {
  close();
}

// Pointers and ownership flags are cleared along the way, so the destructor's call after an
// explicit close() deletes nothing twice. Failures are logged and do not stop the remaining steps.
int QEL_Proactor::close() {
  // No timer reaches the implementation once its thread has ended.
  delete timer_handler_;
  timer_handler_ = nullptr;
  // The implementation is closed whether owned or borrowed; ownership only decides about the
  // deletion that follows.
  if (implementation_ != nullptr && implementation_->close() == -1)
    QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t):%p\n",
              "QEL_Proactor::close: implementation close");
  if (delete_implementation_) {
    delete implementation_;
    implementation_ = nullptr;
    delete_implementation_ = false;
  }
  if (delete_timer_queue_) {
    delete timer_queue_;
    delete_timer_queue_ = false;
  } else if (timer_queue_ != nullptr) {
    // A borrowed queue is closed but left for its owner to delete.
    timer_queue_->close();
  }
  timer_queue_ = nullptr;
  return 0;
}

// ------------------------------------------------- the process-wide facade

QEL_Proactor *QEL_Proactor::instance(size_t) {
  // The acquire load pairs with the release stores below: a thread that sees the pointer also sees
  // the fully constructed facade behind it. Once an instance exists, this path takes no lock.
  QEL_Proactor *proactor = proactor_.load(std::memory_order_acquire);
  if (proactor != nullptr)
    return proactor;

  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;
  // Looked up again under the guard, since another thread may have made the instance between the
  // first load and the locking. Without this, two threads could each make one.
  proactor = proactor_.load();
  if (proactor != nullptr)
    return proactor;

  proactor = new (std::nothrow) QEL_Proactor;
  if (proactor == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (proactor->implementation() == nullptr) {
    // A facade that cannot do anything is no instance: fail now and try
    // again on the next call.
    const QEL_Errno_Guard keep_reason;
    delete proactor;
    return nullptr;
  }
  // Set before the registration below, which passes the flag on.
  delete_proactor_ = true;
  proactor_.store(proactor, std::memory_order_release);
  register_framework_component(proactor);
  return proactor;
}

// Passing null uninstalls the current facade, and the next instance() call without a facade makes
// a new one. The ownership flag then describes the new pointer only, so the class no longer
// deletes the previous facade.
QEL_Proactor *QEL_Proactor::instance(QEL_Proactor *proactor,
                                     bool delete_proactor) {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;
  QEL_Proactor *const previous = proactor_.load();
  proactor_.store(proactor, std::memory_order_release);
  delete_proactor_ = delete_proactor;
  // One entry closes whichever instance is current at exit; later ones are
  // needed only once the pointer was empty.
  if (previous == nullptr && proactor != nullptr)
    register_framework_component(proactor);
  return previous;
}

// A facade the class does not own is left installed and untouched.
void QEL_Proactor::close_singleton() {
  QEL_Proactor *doomed = nullptr;
  {
    QEL_Static_Object_Guard guard;
    if (!guard.locked() || !delete_proactor_)
      return;
    // The flag goes first: a close_singleton reached from the facade's own
    // destruction then deletes nothing twice.
    delete_proactor_ = false;
    // Emptied under the guard, so no later instance() call can return the facade that is about to
    // be deleted.
    doomed = proactor_.exchange(nullptr);
  }
  // Outside the lock: closing joins the pseudo task's thread, which takes
  // that lock when it starts (its service configuration context).
  delete doomed;
}

// Both callers hold the static object guard, which makes reading the ownership flag here sound.
void QEL_Proactor::register_framework_component(QEL_Proactor *proactor) {
  qel_register_process_wide(proactor, delete_proactor_);
}

const char *QEL_Proactor::name() {
  return "QEL_Proactor";
}

const char *QEL_Proactor::dll_name() {
  return "QEL";
}

// As an event-loop hook, the 1 after a reconfiguration makes the loop skip its check of the last
// result and go on with another round.
int QEL_Proactor::check_reconfiguration(QEL_Proactor *) {
  if (!QEL_Service_Config::reconfig_occurred())
    return 0;
  QEL_Service_Config::reconfigure();
  return 1;
}

// ------------------------------------------------------------ event loops

int QEL_Proactor::proactor_run_event_loop(PROACTOR_EVENT_HOOK hook) {
  {
    // Testing the end flag and counting this thread happen under one lock. So
    // proactor_end_event_loop() either counts the thread and posts a wake-up for it, or the thread
    // sees the flag and returns without waiting.
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;
    if (end_event_loop_.load() != 0)
      return 0;
    ++thread_count_;
  }
  int result = 0;
  while (end_event_loop_.load() == 0) {
    result = implementation_->handle_events();
    // The hook runs after every round, successful or not. Its non-zero result only skips the error
    // check: the loop condition is still tested, so a hook cannot keep an ended loop running.
    if (hook != nullptr && hook(this) != 0)
      continue;
    if (result == -1)
      break;
  }
  // Reached after an error as well as after an ended loop, so the count stays right for the
  // threads that remain.
  leave_event_loop();
  return result;
}

int QEL_Proactor::proactor_run_event_loop(QEL_Time_Value &wait_time,
                                          PROACTOR_EVENT_HOOK hook) {
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;
    if (end_event_loop_.load() != 0 || wait_time == QEL_Time_Value::zero)
      return 0;
    ++thread_count_;
  }
  int result = 0;
  while (end_event_loop_.load() == 0) {
    // The same variable goes into each round and is reduced there, so the limit covers the whole
    // run and not each round anew.
    result = implementation_->handle_events(wait_time);
    if (hook != nullptr && hook(this) != 0)
      continue;
    // A 0 means that the round dispatched nothing, which is how the used-up time ends the loop. A
    // non-zero hook result passes over this check too.
    if (result == -1 || result == 0)
      break;
  }
  leave_event_loop();
  return result;
}

// Works as a chain. With three threads running, the ending call posts 3 wake-ups; if one round
// takes two of them, a thread may still be waiting. The first thread to leave sees a count of 2
// and posts one more, the second sees 1 and does the same, and the last sees 0 and posts none.
void QEL_Proactor::leave_event_loop() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return;
  --thread_count_;
  // A thread leaving because of an error, with the loop not ended, wakes nobody: the others are
  // meant to keep waiting.
  if (thread_count_ > 0 && end_event_loop_.load() != 0)
    proactor_post_wakeup_completions(1);
}

// The flag is set before the wake-ups go out, so a woken thread finds it when it tests its loop
// condition. The count is copied under the lock and the posting is done after releasing it, with
// one wake-up per counted thread.
int QEL_Proactor::proactor_end_event_loop() {
  int count = 0;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;
    end_event_loop_.store(1);
    count = thread_count_;
  }
  return count == 0 ? 0 : proactor_post_wakeup_completions(count);
}

int QEL_Proactor::proactor_event_loop_done() {
  return end_event_loop_.load() != 0 ? 1 : 0;
}

// Call it only when the earlier runs have returned. A thread that was woken but has not yet tested
// the flag would find 0 and carry on with its loop.
int QEL_Proactor::proactor_reset_event_loop() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;
  end_event_loop_.store(0);
  return 0;
}

int QEL_Proactor::proactor_post_wakeup_completions(int count) {
  return implementation_->post_wakeup_completions(count);
}

int QEL_Proactor::handle_events(QEL_Time_Value &wait_time) {
  return implementation_->handle_events(wait_time);
}

int QEL_Proactor::handle_events() {
  return implementation_->handle_events();
}

// ------------------------------------------------ plain forwarding

int QEL_Proactor::register_handle(int handle, const void *completion_key) {
  // The forwarding methods use implementation_ without testing it. They need a facade that has
  // one, which an owning facade no longer does after close().
  return implementation_->register_handle(handle, completion_key);
}

size_t QEL_Proactor::number_of_threads() const {
  return implementation_->number_of_threads();
}

void QEL_Proactor::number_of_threads(size_t threads) {
  implementation_->number_of_threads(threads);
}

int QEL_Proactor::get_handle() const {
  return implementation_->get_handle();
}

int QEL_Proactor::wake_up_dispatch_threads() {
  return 0;
}

int QEL_Proactor::close_dispatch_threads(int) {
  return 0;
}

// The factories hand back the implementation's pointer unchanged, so a failure there reaches the
// caller exactly as the implementation reports it.
QEL_Asynch_Read_Stream_Impl *QEL_Proactor::create_asynch_read_stream() {
  return implementation_->create_asynch_read_stream();
}
QEL_Asynch_Write_Stream_Impl *QEL_Proactor::create_asynch_write_stream() {
  return implementation_->create_asynch_write_stream();
}
QEL_Asynch_Read_File_Impl *QEL_Proactor::create_asynch_read_file() {
  return implementation_->create_asynch_read_file();
}
QEL_Asynch_Write_File_Impl *QEL_Proactor::create_asynch_write_file() {
  return implementation_->create_asynch_write_file();
}
QEL_Asynch_Accept_Impl *QEL_Proactor::create_asynch_accept() {
  return implementation_->create_asynch_accept();
}
QEL_Asynch_Connect_Impl *QEL_Proactor::create_asynch_connect() {
  return implementation_->create_asynch_connect();
}
QEL_Asynch_Transmit_File_Impl *QEL_Proactor::create_asynch_transmit_file() {
  return implementation_->create_asynch_transmit_file();
}
QEL_Asynch_Read_Dgram_Impl *QEL_Proactor::create_asynch_read_dgram() {
  return implementation_->create_asynch_read_dgram();
}
QEL_Asynch_Write_Dgram_Impl *QEL_Proactor::create_asynch_write_dgram() {
  return implementation_->create_asynch_write_dgram();
}

// The facade keeps no record of the results made here and below. The act pointer is passed along
// without being looked at.
QEL_Asynch_Read_Stream_Result_Impl *
QEL_Proactor::create_asynch_read_stream_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_read, const void *act, int event,
    int priority, int signal_number) {
  return implementation_->create_asynch_read_stream_result(
      handler_proxy, handle, block, bytes_to_read, act, event, priority,
      signal_number);
}

QEL_Asynch_Write_Stream_Result_Impl *
QEL_Proactor::create_asynch_write_stream_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_write, const void *act, int event,
    int priority, int signal_number) {
  return implementation_->create_asynch_write_stream_result(
      handler_proxy, handle, block, bytes_to_write, act, event, priority,
      signal_number);
}

// The two offset parts are forwarded separately; nothing here combines or checks them.
QEL_Asynch_Read_File_Result_Impl *QEL_Proactor::create_asynch_read_file_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_read, const void *act,
    uint64_t offset, unsigned long offset_high, int event, int priority,
    int signal_number) {
  return implementation_->create_asynch_read_file_result(
      handler_proxy, handle, block, bytes_to_read, act, offset, offset_high,
      event, priority, signal_number);
}

QEL_Asynch_Write_File_Result_Impl *
QEL_Proactor::create_asynch_write_file_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_write, const void *act,
    uint64_t offset, unsigned long offset_high, int event, int priority,
    int signal_number) {
  return implementation_->create_asynch_write_file_result(
      handler_proxy, handle, block, bytes_to_write, act, offset, offset_high,
      event, priority, signal_number);
}

// The block is passed as a pointer here, not as a reference as in the stream and file calls. The
// protocol family stands between the flags and act.
QEL_Asynch_Read_Dgram_Result_Impl *
QEL_Proactor::create_asynch_read_dgram_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block *block, size_t bytes_to_read, int flags,
    int protocol_family, const void *act, int event, int priority,
    int signal_number) {
  return implementation_->create_asynch_read_dgram_result(
      handler_proxy, handle, block, bytes_to_read, flags, protocol_family, act,
      event, priority, signal_number);
}

QEL_Asynch_Write_Dgram_Result_Impl *
QEL_Proactor::create_asynch_write_dgram_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block *block, size_t bytes_to_write, int flags, const void *act,
    int event, int priority, int signal_number) {
  return implementation_->create_asynch_write_dgram_result(
      handler_proxy, handle, block, bytes_to_write, flags, act, event, priority,
      signal_number);
}

// Listening and accepted handle are both plain ints, so the compiler would not notice if they were
// swapped. Their order has to match the implementation's.
QEL_Asynch_Accept_Result_Impl *QEL_Proactor::create_asynch_accept_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int listen_handle,
    int accept_handle, QEL_Message_Block &block, size_t bytes_to_read,
    const void *act, int event, int priority, int signal_number) {
  return implementation_->create_asynch_accept_result(
      handler_proxy, listen_handle, accept_handle, block, bytes_to_read, act,
      event, priority, signal_number);
}

QEL_Asynch_Connect_Result_Impl *QEL_Proactor::create_asynch_connect_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int connect_handle,
    const void *act, int event, int priority, int signal_number) {
  return implementation_->create_asynch_connect_result(
      handler_proxy, connect_handle, act, event, priority, signal_number);
}

// The same care is needed for the socket and file handles, and for the neighbouring integer sizes
// and offsets, which convert silently.
QEL_Asynch_Transmit_File_Result_Impl *
QEL_Proactor::create_asynch_transmit_file_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int socket, int file,
    QEL_Asynch_Transmit_File::Header_And_Trailer *header_and_trailer,
    size_t bytes_to_write, uint64_t offset, unsigned long offset_high,
    size_t bytes_per_send, unsigned long flags, const void *act, int event,
    int priority, int signal_number) {
  return implementation_->create_asynch_transmit_file_result(
      handler_proxy, socket, file, header_and_trailer, bytes_to_write, offset,
      offset_high, bytes_per_send, flags, act, event, priority, signal_number);
}

// Makes a result object through the implementation and puts nothing into timer_queue_, so
// cancel_timer() has no id for it. Use schedule_timer() for a timer that can be cancelled.
QEL_Asynch_Result_Impl *
QEL_Proactor::create_asynch_timer(const QEL_Handler::Proxy_Ptr &handler_proxy,
                                  const void *act, const QEL_Time_Value &time,
                                  int event, int priority, int signal_number) {
  return implementation_->create_asynch_timer(handler_proxy, act, time, event,
                                              priority, signal_number);
}
