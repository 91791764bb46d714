#ifndef ZOT_UBERGESTALT_READY_CONDITION_H
#define ZOT_UBERGESTALT_READY_CONDITION_H

// What ORBs wait on while the first one sets up the process-wide services:
// the outcome of the set-up and the thread doing it, under a recursive
// mutex (never held while the set-up runs: the set-up takes the static
// object lock, which a waiting ORB's caller may hold), and the condition
// that announces the outcome.

#include "qel/Condition_Recursive_Thread_Mutex.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Thread_Annotations.h"

class ZOT_Ubergestalt_Ready_Condition {
public:
  ZOT_Ubergestalt_Ready_Condition() : condition_(mutex_) {}

  ZOT_Ubergestalt_Ready_Condition(const ZOT_Ubergestalt_Ready_Condition &) =
      delete;
  ZOT_Ubergestalt_Ready_Condition &
  operator=(const ZOT_Ubergestalt_Ready_Condition &) = delete;

  QEL_Recursive_Thread_Mutex &mutex() QEL_RETURN_CAPABILITY(mutex_) {
    return mutex_;
  }
  QEL_Condition_Recursive_Thread_Mutex &condition() { return condition_; }

  // Set once the process-wide set-up ended, one way or the other.
  bool ready QEL_GUARDED_BY(mutex_) = false;
  bool failed QEL_GUARDED_BY(mutex_) = false;
  // The thread doing the set-up while it runs: it never waits for itself.
  bool working QEL_GUARDED_BY(mutex_) = false;
  QEL_thread_t worker QEL_GUARDED_BY(mutex_){};
  // ORBs that opened their services and have not closed them.
  int service_open_count QEL_GUARDED_BY(mutex_) = 0;

private:
  QEL_Recursive_Thread_Mutex mutex_;
  QEL_Condition_Recursive_Thread_Mutex condition_;
};

#endif // ZOT_UBERGESTALT_READY_CONDITION_H
