/*
 * Runs the thread that expires the timers of a proactor. svc sleeps on timer_event_ until the
 * earliest timer is due or someone signals, and each signal makes it look at the stop flag and the
 * queue afresh. start returns once that thread is running; destroy, which the destructor calls
 * too, stops it and waits for its end.
 */
#include "qel/Proactor_Timer_Handler.h"

#include <cerrno>

#include "qel/Log_Macros.h"
#include "qel/Proactor.h"

QEL_Proactor_Timer_Handler::QEL_Proactor_Timer_Handler(QEL_Proactor &proactor)
    : QEL_Task<QEL_NULL_SYNCH, QEL_System_Time_Policy>(proactor.thr_mgr()),
      proactor_(proactor) {}

QEL_Proactor_Timer_Handler::~QEL_Proactor_Timer_Handler() {
  destroy();
}

int QEL_Proactor_Timer_Handler::destroy() {
  // The flag is set before the signal: a thread woken first could still read 0 and go back to
  // sleep, and wait() would not return.
  shutting_down_ = 1;
  timer_event_.signal();
  wait();
  return 0;
}

int QEL_Proactor_Timer_Handler::signal() {
  return timer_event_.signal();
}

int QEL_Proactor_Timer_Handler::start() {
  if (activate(THR_NEW_LWP | THR_JOINABLE | THR_INHERIT_SCHED) == -1)
    return -1;
  std::unique_lock<std::mutex> running(running_lock_);
  // The predicate covers a thread that got here first: its notification is gone by now, but
  // running_ is already true.
  running_changed_.wait(running, [this] { return running_; });
  return 0;
}

int QEL_Proactor_Timer_Handler::svc() {
  {
    std::lock_guard<std::mutex> running(running_lock_);
    running_ = true;
  }
  running_changed_.notify_all();
  while (shutting_down_.load() == 0) {
    QEL_Proactor::TIMER_QUEUE *const queue = proactor_.timer_queue();
    // Under the queue's lock: the earliest expiry less the queue's time,
    // zero when due, null without timers.
    QEL_Time_Value relative;
    const QEL_Time_Value *const wait =
        queue == nullptr ? nullptr
                         : queue->calculate_timeout(nullptr, &relative);
    // Without a queue or a timer the sleep has no time limit, so only a signal ends it. A result
    // of 0 means signalled, and the loop starts over; ETIME means that a timer is due.
    const int waited =
        wait == nullptr ? timer_event_.wait() : timer_event_.wait(wait, 0);
    if (waited == 0)
      continue;
    if (errno == ETIME) {
      if (queue != nullptr)
        queue->expire();
      continue;
    }
    QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t):%p\n",
              "QEL_Proactor_Timer_Handler::svc:wait failed");
    return -1;
  }
  return 0;
}
