/*
 * Turns the platform's completion callbacks into semaphore posts, which an event-loop thread waits
 * for before it scans the slots. A shared Notifier stands between the two sides because a callback
 * can outlast the proactor: its lock guards both the pointer back and the count of callbacks due.
 * Whichever side finds the other finished deletes it.
 */
#include "qel/POSIX_CB_Proactor.h"

#include <cerrno>
#include <mutex>

#include "qel/Log_Macros.h"
#include "qel/OS_NS_sys_time.h"

namespace {
const unsigned long NO_TIME_OUT = 2147483647;
} // namespace

struct QEL_POSIX_CB_Proactor::Notifier {
  std::mutex lock;
  // Null once the proactor has gone.
  QEL_POSIX_CB_Proactor *proactor;
  // Notifications still to come: one per request the platform accepted.
  long in_flight = 0;
};

QEL_POSIX_CB_Proactor::QEL_POSIX_CB_Proactor(size_t max_aio_operations,
                                             const QEL_POSIX_AIO_Calls &calls)
    : QEL_POSIX_AIOCB_Proactor(max_aio_operations, PROACTOR_CALLBACK, calls),
      sema_(0, nullptr, nullptr, 2147483647),
      notifier_(new Notifier{{}, this}) {
  get_asynch_pseudo_task().start();
}

QEL_POSIX_CB_Proactor::~QEL_POSIX_CB_Proactor() {
  close();
  bool last;
  {
    std::lock_guard<std::mutex> guard(notifier_->lock);
    // Detaching under the lock waits out a callback that is posting, so sema_ is not destroyed
    // while in use; later callbacks find null and post nothing.
    notifier_->proactor = nullptr;
    last = notifier_->in_flight <= 0;
  }
  if (last)
    delete notifier_;
}

QEL_POSIX_Proactor::Proactor_Type QEL_POSIX_CB_Proactor::get_impl_type() {
  return PROACTOR_CALLBACK;
}

void QEL_POSIX_CB_Proactor::aio_completion_func(sigval value) {
  Notifier *const notifier = static_cast<Notifier *>(value.sival_ptr);
  if (notifier == nullptr)
    return;
  bool orphaned;
  {
    std::lock_guard<std::mutex> guard(notifier->lock);
    // A fast callback can run before start_aio_i counts its request, so the count may go 0, -1, 0;
    // the proactor is still attached then, so this does not pass for the last callback.
    --notifier->in_flight;
    if (notifier->proactor != nullptr)
      notifier->proactor->notify_completion(0);
    orphaned = notifier->proactor == nullptr && notifier->in_flight == 0;
  }
  if (orphaned)
    delete notifier;
}

int QEL_POSIX_CB_Proactor::start_aio_i(QEL_POSIX_Asynch_Result *result) {
  const int started = QEL_POSIX_AIOCB_Proactor::start_aio_i(result);
  // Only an accepted request calls back; counting a refused one would keep the notifier from being
  // freed.
  if (started == 0) {
    std::lock_guard<std::mutex> guard(notifier_->lock);
    ++notifier_->in_flight;
  }
  return started;
}

int QEL_POSIX_CB_Proactor::notify_completion(int) {
  return sema_.release();
}

int QEL_POSIX_CB_Proactor::allocate_aio_slot(QEL_POSIX_Asynch_Result *result) {
  const int slot = QEL_POSIX_AIOCB_Proactor::allocate_aio_slot(result);
  if (slot == -1)
    return -1;
  result->aio_sigevent.sigev_notify = SIGEV_THREAD;
  result->aio_sigevent.sigev_notify_function = aio_completion_func;
  result->aio_sigevent.sigev_notify_attributes = nullptr;
  result->aio_sigevent.sigev_value.sival_ptr = notifier_;
  return slot;
}

int QEL_POSIX_CB_Proactor::handle_events_i(unsigned long ms) {
  int waited;
  if (ms == NO_TIME_OUT) {
    waited = sema_.acquire();
  } else {
    QEL_Time_Value deadline = QEL_OS::gettimeofday();
    QEL_Time_Value span;
    span.msec(static_cast<int64_t>(ms));
    deadline += span;
    waited = sema_.acquire(deadline);
    if (waited == -1 && errno == ETIMEDOUT)
      errno = ETIME;
  }
  if (waited == -1 && errno != EINTR && errno != ETIME)
    QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t)::%p\n",
              "QEL_POSIX_CB_Proactor::handle_events:semaphore acquire failed");

  // The scan also follows a timed-out wait. One scan may collect several requests, so a later post
  // can wake a thread that finds nothing and returns 0.
  int dispatched = dispatch_completed(0, max_aio_operations());
  dispatched += process_result_queue();
  return dispatched > 0 ? 1 : 0;
}
