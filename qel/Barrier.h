#ifndef QEL_BARRIER_H
#define QEL_BARRIER_H

// A meeting point for a fixed number of threads: each wait() blocks until
// that many threads have called it, then all of them go on together.

#include "qel/Condition_Thread_Mutex.h"
#include "qel/Thread_Mutex.h"

// One meeting's state. The barrier alternates between two of these so that
// the threads leaving one meeting cannot be confused with those arriving for
// the next.
class QEL_Sub_Barrier {
public:
  QEL_Sub_Barrier(unsigned int count, QEL_Thread_Mutex &lock,
                  const char *name = nullptr, void *arg = nullptr);

  QEL_Sub_Barrier(const QEL_Sub_Barrier &) = delete;
  QEL_Sub_Barrier &operator=(const QEL_Sub_Barrier &) = delete;

  // Broadcast when the meeting is complete (or the barrier shut down);
  // bound to the barrier's lock.
  QEL_Condition<QEL_Thread_Mutex> barrier_finished_;
  // Threads still to arrive; back at the barrier's count when the meeting
  // is over.
  unsigned int running_threads_;
};

class QEL_Barrier {
public:
  // count threads must meet; name and arg (native mutex attributes, may be
  // null) go to the lock.
  explicit QEL_Barrier(unsigned int count, const char *name = nullptr,
                       void *arg = nullptr);
  virtual ~QEL_Barrier() = default;

  QEL_Barrier(const QEL_Barrier &) = delete;
  QEL_Barrier &operator=(const QEL_Barrier &) = delete;

  // Blocks until count threads have called wait(). 0 when the meeting
  // completes; -1 with ESHUTDOWN when the barrier is or gets shut down.
  int wait();
  // Releases every waiter with ESHUTDOWN and makes later calls fail.
  // 0, or -1 with ESHUTDOWN when already shut down.
  int shutdown();

protected:
  // The sub-barrier of the current generation; null with ESHUTDOWN once the
  // barrier is shut down. Called with lock_ held.
  QEL_Sub_Barrier *current_sub_barrier();

  QEL_Thread_Mutex lock_;
  // Index of the sub-barrier the next arrival joins (0 or 1).
  int current_generation_;
  unsigned int count_;
  QEL_Sub_Barrier sub_barrier_1_;
  QEL_Sub_Barrier sub_barrier_2_;
  // The two sub-barriers by generation; both null once shut down.
  QEL_Sub_Barrier *sub_barrier_[2];
};

// A barrier among the threads of one process, with default lock attributes.
class QEL_Thread_Barrier : public QEL_Barrier {
public:
  explicit QEL_Thread_Barrier(unsigned int count, const char *name = nullptr)
      : QEL_Barrier(count, name) {}
};

#endif
