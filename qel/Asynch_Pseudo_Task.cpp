/*
 * Runs a reactor's event loop in a thread of its own, so that I/O handlers registered by other
 * threads are dispatched there. start spawns the thread and returns once svc has reported that it
 * runs; svc then handles events until stop sets a flag and wakes it. The handler calls in between
 * go straight to the same reactor.
 */
#include "qel/Asynch_Pseudo_Task.h"

#include <csignal>

#include "qel/Event_Handler.h"
#include "qel/Log_Macros.h"
#include "qel/OS_NS_Thread.h"

namespace {
// Every event mask, with the bit that suppresses handle_close.
const unsigned long ALL_EVENTS_DONT_CALL = 1023;
} // namespace

QEL_Asynch_Pseudo_Task::QEL_Asynch_Pseudo_Task()
    : reactor_(&select_reactor_, false) {}

// The thread uses the reactor members, so it must have ended before they are destroyed.
QEL_Asynch_Pseudo_Task::~QEL_Asynch_Pseudo_Task() {
  stop();
}

int QEL_Asynch_Pseudo_Task::start() {
  if (!reactor_.initialized()) {
    QELIB_LOG(LM_ERROR, "%N:%l:%p\n", "start reactor is not initialized");
    return -1;
  }
  if (activate() == -1)
    return -1;
  std::unique_lock<std::mutex> running(running_lock_);
  running_changed_.wait(running, [this] { return running_; });
  return 0;
}

int QEL_Asynch_Pseudo_Task::stop() {
  if (thr_count() == 0)
    return 0;
  // Ended by a flag and a notification rather than by deactivating the
  // reactor from outside, which waits for its token: the stop may run at
  // the process's exit, when the token's wake-up can no longer be made.
  stopping_.store(true);
  // The flag is set before this wake-up; in the other order the loop could wake, find it still
  // false and block again. The wait that follows keeps the reactor open until the loop has left
  // it.
  reactor_.notify();
  wait();
  reactor_.close();
  return 0;
}

int QEL_Asynch_Pseudo_Task::register_io_handler(int handle,
                                                QEL_Event_Handler *handler,
                                                unsigned long mask,
                                                int suspend) {
  if (reactor_.register_handler(handle, handler, mask) == -1)
    return -1;
  if (suspend == 0)
    return 0;
  if (reactor_.suspend_handler(handle) == -1) {
    QELIB_LOG(LM_ERROR, "%N:%l:%p\n", "register_io_handler (suspended)");
    // Undoes the registration, so that -1 leaves no handler behind, and without a handle_close
    // call on a handler whose registration is reported as failed.
    reactor_.remove_handler(handle, ALL_EVENTS_DONT_CALL);
    return -1;
  }
  return 0;
}

int QEL_Asynch_Pseudo_Task::remove_io_handler(int handle) {
  return reactor_.remove_handler(handle, ALL_EVENTS_DONT_CALL);
}

int QEL_Asynch_Pseudo_Task::remove_io_handler(QEL_Handle_Set &handles) {
  return reactor_.remove_handler(handles, ALL_EVENTS_DONT_CALL);
}

int QEL_Asynch_Pseudo_Task::suspend_io_handler(int handle) {
  return reactor_.suspend_handler(handle);
}

int QEL_Asynch_Pseudo_Task::resume_io_handler(int handle) {
  return reactor_.resume_handler(handle);
}

int QEL_Asynch_Pseudo_Task::svc() {
  {
    // Setting the flag under the lock keeps start from missing the notification between its test
    // and its sleep.
    std::lock_guard<std::mutex> running(running_lock_);
    running_ = true;
  }
  running_changed_.notify_all();
  sigset_t realtime;
  sigemptyset(&realtime);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo)
    sigaddset(&realtime, signo);
  // The mask applies to this thread alone, keeping realtime signals from interrupting the loop. A
  // failure is logged and the loop runs anyway.
  if (QEL_OS::thr_sigsetmask(SIG_BLOCK, &realtime, nullptr) == -1)
    QELIB_LOG(LM_ERROR, "Error:(%P | %t):%p\n", "pthread_sigmask");
  reactor_.owner(QEL_OS::thr_self());
  // A failed handle_events ends the loop only if the reactor is deactivated; after other failures
  // it tries again.
  while (!stopping_.load())
    if (reactor_.handle_events() == -1 && reactor_.deactivated() != 0)
      break;
  return 0;
}
