#ifndef QEL_ASYNCH_PSEUDO_TASK_H
#define QEL_ASYNCH_PSEUDO_TASK_H

// The thread every POSIX proactor owns for what POSIX AIO cannot do
// (accepts and connects): it runs a private select reactor, in which the
// operations register their handles; what becomes ready is completed and
// posted to the proactor like any other completion.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "qel/Reactor.h"
#include "qel/Select_Reactor.h"
#include "qel/Task_T.h"

class QEL_Event_Handler;
class QEL_Handle_Set;

class QEL_Asynch_Pseudo_Task : public QEL_Task<QEL_NULL_SYNCH> {
public:
  QEL_Asynch_Pseudo_Task();
  // Stops the thread.
  ~QEL_Asynch_Pseudo_Task() override;

  // Starts the thread and returns once it runs: 0, or -1 (also when the
  // reactor could not open). A thread still starting takes process-wide
  // locks (its service configuration context); one that runs needs none to
  // stop, so a proactor closed at exit, under those locks, can join it.
  int start();
  // Ends the reactor's loop, joins the thread and closes the reactor: 0.
  int stop();

  // Registers `handler` for `handle` and `mask`, suspended when `suspend`
  // is non-zero: 0, or -1.
  int register_io_handler(int handle, QEL_Event_Handler *handler,
                          unsigned long mask, int suspend = 0);
  // Remove without a handle_close upcall: the reactor's result.
  int remove_io_handler(int handle);
  int remove_io_handler(QEL_Handle_Set &handles);
  int suspend_io_handler(int handle);
  int resume_io_handler(int handle);

  // The thread: real-time signals blocked, the reactor's loop until stop.
  int svc() override;

private:
  std::mutex running_lock_;
  std::condition_variable running_changed_;
  bool running_ = false;
  std::atomic<bool> stopping_{false};
  QEL_Select_Reactor select_reactor_;
  QEL_Reactor reactor_;
};

#endif
