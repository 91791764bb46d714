#include "qel/Barrier.h"

#include <cerrno>

#include "qel/Guard_T.h"

QEL_Sub_Barrier::QEL_Sub_Barrier(unsigned int count, QEL_Thread_Mutex &lock,
                                 const char *name, void *arg)
    : barrier_finished_(lock, name, arg), running_threads_(count) {}

QEL_Barrier::QEL_Barrier(unsigned int count, const char *name, void *arg)
    : lock_(name, static_cast<QEL_mutexattr_t *>(arg)), current_generation_(0),
      count_(count), sub_barrier_1_(count, lock_, name, arg),
      sub_barrier_2_(count, lock_, name, arg), sub_barrier_{&sub_barrier_1_,
                                                            &sub_barrier_2_} {}

QEL_Sub_Barrier *QEL_Barrier::current_sub_barrier() {
  QEL_Sub_Barrier *sbp = sub_barrier_[current_generation_];
  if (sbp == nullptr)
    errno = ESHUTDOWN;
  return sbp;
}

int QEL_Barrier::wait() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;

  QEL_Sub_Barrier *sbp = current_sub_barrier();
  if (sbp == nullptr)
    return -1;

  if (sbp->running_threads_ <= 1) {
    // Last to arrive (a barrier of 0 or 1 never blocks): the meeting is
    // over. New arrivals go to the other sub-barrier while this one's
    // waiters are still leaving.
    sbp->running_threads_ = count_;
    current_generation_ = 1 - current_generation_;
    sbp->barrier_finished_.broadcast();
    return 0;
  }

  --sbp->running_threads_;
  // The count goes back to count_ only when the meeting completes or the
  // barrier shuts down; anything else is a spurious wake-up.
  while (sbp->running_threads_ != count_) {
    if (sbp->barrier_finished_.wait() == -1)
      return -1;
  }

  return current_sub_barrier() != nullptr ? 0 : -1;
}

int QEL_Barrier::shutdown() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;

  QEL_Sub_Barrier *sbp = current_sub_barrier();
  if (sbp == nullptr)
    return -1;

  sub_barrier_[0] = nullptr;
  sub_barrier_[1] = nullptr;
  // Looks like a completed meeting to the waiters, who then find the
  // barrier shut down.
  sbp->running_threads_ = count_;
  sbp->barrier_finished_.broadcast();
  return 0;
}
