/*
 * Has finished requests queue a real-time signal, which an event-loop thread takes with
 * sigwaitinfo or sigtimedwait, so no signal handler is involved. A request's signal carries its
 * slot number; a posted result waits in the result queue and its signal only wakes a thread. The
 * constructors fix the set of accepted signals, and it is blocked before the pseudo task starts.
 * With an empty set highest_signal_ stays -1, and starting, posting and waiting fail with EINVAL.
 */
#include "qel/POSIX_SIG_Proactor.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <pthread.h>
#include <unistd.h>

#include "qel/Log_Macros.h"

QEL_POSIX_SIG_Proactor::QEL_POSIX_SIG_Proactor(size_t max_aio_operations,
                                               const QEL_POSIX_AIO_Calls &calls)
    : QEL_POSIX_AIOCB_Proactor(max_aio_operations, PROACTOR_SIG, calls) {
  sigemptyset(&rt_completion_signals_);
  if (sigaddset(&rt_completion_signals_, SIGRTMIN) == -1)
    QELIB_LOG(LM_ERROR, "QEL_POSIX_SIG_Proactor: %p\n", "sigaddset");
  setup_signal_handler(SIGRTMIN);
  finish_construction();
}

QEL_POSIX_SIG_Proactor::QEL_POSIX_SIG_Proactor(const sigset_t &mask,
                                               size_t max_aio_operations,
                                               const QEL_POSIX_AIO_Calls &calls)
    : QEL_POSIX_AIOCB_Proactor(max_aio_operations, PROACTOR_SIG, calls) {
  if (sigemptyset(&rt_completion_signals_) == -1)
    QELIB_LOG(LM_ERROR, "Error:(%P | %t):%p\n", "sigemptyset failed");
  // Only real-time signals are taken over from the mask; an ordinary one such as SIGINT is passed
  // over, so it is neither blocked nor waited for here.
  for (int si = SIGRTMIN; si <= SIGRTMAX; ++si) {
    const int member = sigismember(&mask, si);
    if (member == -1) {
      QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t)::%p\n",
                "QEL_POSIX_SIG_Proactor::QEL_POSIX_SIG_Proactor:"
                "sigismember failed");
    } else if (member == 1) {
      sigaddset(&rt_completion_signals_, si);
      setup_signal_handler(si);
    }
  }
  finish_construction();
}

void QEL_POSIX_SIG_Proactor::finish_construction() {
  // The search runs downwards and stops at the first member, so highest_signal_ has to be -1 on
  // entry. A set of SIGRTMIN and SIGRTMIN+3 gives SIGRTMIN+3.
  for (int si = SIGRTMAX; si >= SIGRTMIN && highest_signal_ == -1; --si)
    if (sigismember(&rt_completion_signals_, si) == 1)
      highest_signal_ = si;
  if (highest_signal_ == -1)
    QELIB_LOG(LM_ERROR, "Error:%N:%l:(%P | %t)::%s\n",
              "QEL_POSIX_SIG_Proactor::QEL_POSIX_SIG_Proactor:Signal mask "
              "set empty");
  // Blocking has to come before the start because a new thread inherits its creator's mask. In the
  // other order the pseudo task's thread could receive a completion signal, whose default action
  // ends the process. Threads that already exist keep their own masks.
  block_signals();
  get_asynch_pseudo_task().start();
}

QEL_POSIX_SIG_Proactor::~QEL_POSIX_SIG_Proactor() {
  close();
  // Draining comes after close() so that signals queued up to then are taken too.
  drain_signals();
}

void QEL_POSIX_SIG_Proactor::drain_signals() const {
  if (highest_signal_ == -1)
    return;
  const timespec none = {0, 0};
  // The zero limit makes each call a poll that takes one pending signal; the loop ends when a call
  // returns -1. A signal left pending would be delivered as soon as a thread unblocked it.
  while (::sigtimedwait(&rt_completion_signals_, nullptr, &none) > 0) {
  }
}

QEL_POSIX_Proactor::Proactor_Type QEL_POSIX_SIG_Proactor::get_impl_type() {
  return PROACTOR_SIG;
}

int QEL_POSIX_SIG_Proactor::setup_signal_handler(int) const {
  return 0;
}

int QEL_POSIX_SIG_Proactor::block_signals() const {
  const int failed =
      ::pthread_sigmask(SIG_BLOCK, &rt_completion_signals_, nullptr);
  if (failed == 0)
    return 0;
  // pthread_sigmask returns its error number and leaves errno alone, so it is copied for callers
  // that read errno.
  errno = failed;
  return -1;
}

bool QEL_POSIX_SIG_Proactor::refuse() const {
  if (highest_signal_ != -1)
    return false;
  errno = EINVAL;
  return true;
}

// Maps a requested signal to one the event loop waits for, since another would never wake it. With
// SIGRTMIN and SIGRTMIN+2 accepted, SIGRTMIN+2 is kept, while SIGRTMIN+1 and 0 both become
// SIGRTMIN+2. An empty set gives -1.
int QEL_POSIX_SIG_Proactor::carrier(int signal_number) const {
  return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX &&
                 sigismember(&rt_completion_signals_, signal_number) == 1
             ? signal_number
             : highest_signal_;
}

// ------------------------------------------------------------ requests

int QEL_POSIX_SIG_Proactor::allocate_aio_slot(QEL_POSIX_Asynch_Result *result) {
  const int slot = lowest_free_slot(0);
  if (slot == -1) {
    QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t)::\nQEL_POSIX_SIG_Proactor::"
                        "allocate_aio_slot internal Proactor error 1\n");
    return -1;
  }
  result->aio_sigevent.sigev_notify = SIGEV_SIGNAL;
  result->aio_sigevent.sigev_signo = carrier(result->signal_number());
  // The slot number travels with the signal, so handle_events_i can go straight to the finished
  // request without scanning the table.
  result->aio_sigevent.sigev_value.sival_int = slot;
  return slot;
}

int QEL_POSIX_SIG_Proactor::start_aio(QEL_POSIX_Asynch_Result *result,
                                      int opcode) {
  return refuse() ? -1 : QEL_POSIX_AIOCB_Proactor::start_aio(result, opcode);
}

int QEL_POSIX_SIG_Proactor::post_completion(QEL_POSIX_Asynch_Result *result) {
  return refuse() ? -1 : QEL_POSIX_AIOCB_Proactor::post_completion(result);
}

int QEL_POSIX_SIG_Proactor::notify_completion(int signal_number) {
  const pid_t pid = ::getpid();
  if (pid == -1) {
    QELIB_LOG(LM_ERROR, "Error:%N:%l(%P | %t):%p", "<getpid> failed");
    return -1;
  }
  const int signal = carrier(signal_number);
  if (signal == -1) {
    errno = EINVAL;
    return -1;
  }
  sigval value;
  // No slot belongs to a posted result. The waiting side recognises this signal by its SI_QUEUE
  // code and does not read the value.
  value.sival_int = -1;
  if (::sigqueue(pid, signal, value) == 0)
    return 0;
  // EAGAIN means the limit on queued signals is reached, a condition of load that is returned to
  // the caller without a log entry.
  if (errno != EAGAIN)
    QELIB_LOG(LM_ERROR, "Error:%N:%l:(%P | %t):%p\n", "<sigqueue> failed");
  return -1;
}

// ------------------------------------------------------------- waiting

int QEL_POSIX_SIG_Proactor::handle_events() {
  return handle_events_i(nullptr);
}

int QEL_POSIX_SIG_Proactor::handle_events(QEL_Time_Value &wait_time) {
  // A steady clock keeps changes to the system time out of the measured wait.
  const auto start = std::chrono::steady_clock::now();
  const int result = handle_events_i(&wait_time);
  reduce_wait_time(wait_time, start);
  return result;
}

int QEL_POSIX_SIG_Proactor::handle_events_i(const QEL_Time_Value *timeout) {
  if (refuse())
    return -1;
  siginfo_t info{};
  int signal;
  if (timeout != nullptr) {
    // Microseconds become nanoseconds: 1.5 s is 1 s and 500000 us, so tv_nsec is 500000000.
    const timespec limit = {static_cast<time_t>(timeout->sec()),
                            static_cast<long>(timeout->usec()) * 1000};
    do
      signal = ::sigtimedwait(&rt_completion_signals_, &info, &limit);
    while (signal == -1 && errno == EINTR);
    // EAGAIN from sigtimedwait is the elapsed limit, which counts as no event and not as an error.
    if (signal == -1)
      return errno == EAGAIN ? 0 : -1;
  } else {
    do
      signal = ::sigwaitinfo(&rt_completion_signals_, &info);
    while (signal == -1 && errno == EINTR);
    if (signal == -1)
      return -1;
  }

  // One slot: the one the request's signal names, else slot 0.
  size_t index = 0;
  const size_t count = 1;
  bool scan = true;
  if (info.si_code == SI_ASYNCIO) {
    // This is the number that allocate_aio_slot stored in the request.
    index = static_cast<size_t>(info.si_value.sival_int);
  } else if (info.si_code == SI_QUEUE) {
    scan = false;
  } else {
    QELIB_LOG(LM_DEBUG,
              "%N:%l:(%P | %t): QEL_POSIX_SIG_Proactor::handle_events: "
              "Unexpected signal code (%d) returned from sigwait; expecting "
              "%d\n",
              signal, info.si_code);
  }
  int dispatched = scan ? dispatch_completed(index, count) : 0;
  // The queue is processed after every signal taken, so a posted result can also be dispatched by
  // a thread that a request woke.
  dispatched += process_result_queue();
  return dispatched > 0 ? 1 : 0;
}

// -------------------------------------------------------------- timers

QEL_Asynch_Result_Impl *QEL_POSIX_SIG_Proactor::create_asynch_timer(
    const QEL_Handler::Proxy_Ptr &handler_proxy, const void *act,
    const QEL_Time_Value &time, int event, int priority, int signal_number) {
  // -1 asks for a default, the highest accepted signal. Other numbers are kept as they are, even
  // outside the set, because carrier maps them when the expired timer is posted.
  if (signal_number == -1) {
    for (int si = SIGRTMAX; si >= SIGRTMIN; --si) {
      const int member = sigismember(&rt_completion_signals_, si);
      if (member == -1) {
        QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t)::%s\n",
                  "QEL_POSIX_SIG_Proactor::create_asynch_timer:sigismember "
                  "failed");
        return nullptr;
      }
      if (member == 1) {
        signal_number = si;
        break;
      }
    }
    if (signal_number == -1) {
      QELIB_LOG(LM_ERROR, "Error:%N:%l:(%P | %t)::%s\n",
                "QEL_POSIX_SIG_Proactor::QEL_POSIX_SIG_Proactor:Signal mask "
                "set empty");
      return nullptr;
    }
  }
  QEL_Asynch_Result_Impl *const timer =
      QEL_POSIX_AIOCB_Proactor::create_asynch_timer(
          handler_proxy, act, time, event, priority, signal_number);
  if (timer == nullptr)
    errno = ENOMEM;
  return timer;
}
