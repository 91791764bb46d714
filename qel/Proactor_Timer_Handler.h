#ifndef QEL_PROACTOR_TIMER_HANDLER_H
#define QEL_PROACTOR_TIMER_HANDLER_H

// The timer thread of a proactor facade: it sleeps until the earliest
// timer of the facade's queue is due, then expires the queue, whose upcall
// functor posts each expired timer to the implementation. Scheduling a
// timer signals the event so that the wait is recomputed.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "qel/Auto_Event.h"
#include "qel/Task_T.h"

class QEL_Proactor;

class QEL_Proactor_Timer_Handler
    : public QEL_Task<QEL_NULL_SYNCH, QEL_System_Time_Policy> {
public:
  // The task runs on the facade's thread manager, so that the facade's
  // close can join it.
  explicit QEL_Proactor_Timer_Handler(QEL_Proactor &proactor);
  // destroy(), then the event goes.
  ~QEL_Proactor_Timer_Handler() override;

  // The timer thread's body: 0 when told to stop, -1 when a wait failed.
  int svc() override;
  // Activates the timer thread and waits until it runs, so that its
  // start-up is done before the facade's constructor returns (the
  // process's exit may come next): 0, or -1.
  int start();
  // Makes the timer thread recompute its wait.
  int signal();
  // Tells the thread to stop and waits for it: 0.
  int destroy();

private:
  QEL_Auto_Event timer_event_;
  QEL_Proactor &proactor_;
  // Set by the destroying thread, read by the timer thread.
  std::atomic<int> shutting_down_{0};
  std::mutex running_lock_;
  std::condition_variable running_changed_;
  bool running_ = false;
};

#endif
