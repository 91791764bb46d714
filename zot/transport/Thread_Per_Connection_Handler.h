#ifndef ZOT_THREAD_PER_CONNECTION_HANDLER_H
#define ZOT_THREAD_PER_CONNECTION_HANDLER_H

// An accepted connection served by a thread of its own instead of the
// reactor ("-ORBConcurrency" "thread-per-connection"): the task's one
// thread reads the connection with blocking reads until it closes, fails
// or the ORB shuts down. The task lives from its activation until that
// thread leaves; the thread's end deletes it, which closes the connection
// and drops the task's transport reference.

#include "qel/Task.h"

class ZOT_Connection_Handler;
class ZOT_ORB_Core;

class ZOT_Thread_Per_Connection_Handler : public QEL_Task_Base {
public:
  // Takes a transport reference; the threads are the ORB core's (the
  // process's without a core).
  ZOT_Thread_Per_Connection_Handler(ZOT_Connection_Handler *ch,
                                    ZOT_ORB_Core *orb_core);
  ~ZOT_Thread_Per_Connection_Handler() override;

  // Opens the connection: the connection handler's open_handler.
  int open(void *arg) override;
  // The thread has ended: deletes the task. 0.
  int close(unsigned long flags) override;
  // Makes the connection's reads block, then serves it until the end.
  int svc() override;

private:
  ZOT_Connection_Handler *const ch_;
};

#endif // ZOT_THREAD_PER_CONNECTION_HANDLER_H
